# bash completion for wpack                                  -*- shell-script -*-
# Installed as share/bash-completion/completions/wpack. Completes file names
# (also after "@" for a command file and inside a comma-separated list),
# folders after ROOT, and the control words once an input has been typed.

_wpack() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local IFS=$'\n'

  # @command-file: only as the first argument.
  if [[ $COMP_CWORD -eq 1 && $cur == @* ]]; then
    COMPREPLY=($(compgen -f -P @ -- "${cur#@}"))
    compopt -o filenames 2>/dev/null
    return
  fi

  case ${prev^^} in
    TO)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    ROOT | RO)
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
  esac

  # file{,file}: complete the name after the last comma.
  local head="" tail=$cur
  if [[ $cur == *,* ]]; then
    head=${cur%,*},
    tail=${cur##*,}
  fi
  COMPREPLY=($(compgen -f -P "$head" -- "$tail"))

  if [[ $COMP_CWORD -gt 1 && -z $head ]]; then
    local words="TO PRINT PR NOPRINT NOPR PAGEWIDTH( PW( PAGELENGTH( PL( ROOT RO FILESYSTEM( FS( DISABLEWARNING( DW("
    local word
    for word in $(IFS=' '; compgen -W "$words" -- "${cur^^}"); do
      COMPREPLY+=("$word")
    done
  fi
  compopt -o filenames 2>/dev/null
  [[ ${COMPREPLY[*]} == *\( ]] && compopt -o nospace 2>/dev/null
  return 0
}
complete -F _wpack wpack
