# bash completion for wpack-serve                            -*- shell-script -*-
# Installed as share/bash-completion/completions/wpack-serve. Completes the
# options, C files (.c in any letter case, and folders on the way to them),
# a folder after --watch, a program after --wpack, and nothing after --port,
# --bind, --proxy, --max-bytes or --dynamic.

_wpack_serve() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local IFS=$'\n'

  case $prev in
    --port | --bind | --proxy | --max-bytes | --dynamic)
      COMPREPLY=()
      return ;;
    --watch)
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    --wpack)
      COMPREPLY=($(compgen -c -- "$cur") $(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    --help | -h | --version)
      COMPREPLY=()
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(IFS=' '; compgen -W "--port --bind --watch --wpack --proxy --list --check --allow-external --max-bytes --dynamic --help --version" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -X '!*.[cC]' -- "$cur") $(compgen -d -- "$cur"))
  compopt -o filenames 2>/dev/null
  return 0
}
complete -F _wpack_serve wpack-serve
