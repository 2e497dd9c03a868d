#!/usr/bin/env bash
# Shows one site in headless Chromium twice, once as the device will serve it
# (wpack-serve reading the C file wpack wrote) and once from its original
# files (python3 -m http.server), and checks that the two look and behave
# alike:
#   - every page's screenshots are equal pixel for pixel (pngcmp.py);
#   - both servers were asked for the same paths and gave the same status to
#     each, and wpack-serve answered none with 404; a favicon, which
#     Chromium fetches or not as its timing goes, is left out of that and
#     must get the same status from both when it was asked for
#     (compare_requests.py);
#   - the first page's DOM holds READY_TEXT once the page has settled (its
#     lazily loaded module ran, its fonts are loaded), from both servers, so
#     the comparison is not of two pages that both failed alike.
#
#   compare-sites.sh [--serve WPACK_SERVE] [--ready READY_TEXT] SITE_DIR FILE.c WORK_DIR PAGE...
#
# PAGE is a path with an optional #fragment ("/", "/#network"). Screenshots,
# browser profiles and the two request logs go to WORK_DIR. Chromium runs
# headless with a fixed window and a virtual time budget: the page's clock
# only runs out once no request is pending, so lazy modules and web fonts are
# in before the picture is taken.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

serve=wpack-serve
ready=
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --serve) serve=$2; shift 2 ;;
    --ready) ready=$2; shift 2 ;;
    *) echo "compare-sites.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ $# -ge 4 ]] || { sed -n '2,22p' "$0" >&2; exit 2; }
site=$1 c_file=$2 work=$3
shift 3
pages=("$@")

fail() { echo "FAIL: $*" >&2; exit 1; }

browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[[ -n $browser ]] || fail "no chromium on PATH"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT

# Waits until <file> has a line matching <regex>; prints the first match.
wait_for_line() {
  local file=$1 regex=$2 pid=$3 what=$4 i
  for ((i = 0; i < 200; i++)); do
    if grep -Eom1 "$regex" "$file" 2>/dev/null; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$file" "$file.err" >&2 2>/dev/null; fail "$what ended before it served"; }
    sleep 0.05
  done
  fail "$what printed no address within 10 s"
}

"$serve" --port 0 "$c_file" >"$work/wpack-serve.log" 2>"$work/wpack-serve.log.err" &
pids+=($!)
serve_url=$(wait_for_line "$work/wpack-serve.log" 'http://[^ ]+/$' "$!" wpack-serve)
head -n1 "$work/wpack-serve.log"
files=$(find "$site" -type f ! -name '.*' | wc -l)
grep -q "^Serving $files files " "$work/wpack-serve.log" ||
  fail "wpack-serve does not serve the $files files of $site: $(head -n1 "$work/wpack-serve.log")"

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" \
  >"$work/http-server.out" 2>"$work/http-server.log" &
pids+=($!)
port=$(wait_for_line "$work/http-server.out" 'port [0-9]+' "$!" "python3 -m http.server")
files_url="http://127.0.0.1:${port#port }/"

chrome() {
  local profile=$1
  shift
  rm -rf "$profile"
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --window-size=800,600 --hide-scrollbars \
    --force-device-scale-factor=1 --virtual-time-budget=15000 "$@" 2>>"$work/chromium.log"
}

n=0
for page in "${pages[@]}"; do
  n=$((n + 1))
  for side in serve files; do
    if [[ $side == serve ]]; then base=$serve_url; else base=$files_url; fi
    chrome "$work/profile" --screenshot="$work/$side-$n.png" "${base%/}$page" >/dev/null || true
    [[ -s $work/$side-$n.png ]] ||
      fail "no screenshot of $page from $side; Chromium said: $(tail -n 20 "$work/chromium.log")"
  done
  info=$(python3 "$here/pngcmp.py" --info "$work/serve-$n.png")
  [[ $info =~ \ ([0-9]+)\ colours$ && ${BASH_REMATCH[1]} -gt 2 ]] ||
    fail "the screenshot of $page is blank ($info)"
  python3 "$here/pngcmp.py" "$work/serve-$n.png" "$work/files-$n.png" ||
    fail "$page differs between wpack-serve ($work/serve-$n.png) and the files ($work/files-$n.png)"
done

# Asked of both servers, so that their request logs stay comparable.
if [[ -n $ready ]]; then
  for base in "$serve_url" "$files_url"; do
    dom=$(chrome "$work/profile" --dump-dom "${base%/}${pages[0]}" || true)
    grep -qF -- "$ready" <<<"$dom" ||
      fail "${base%/}${pages[0]} never showed $ready: $(head -c 2000 <<<"$dom")"
  done
fi

# Compared while both servers run: a favicon Chromium asked for is asked of
# both again.
python3 "$here/compare_requests.py" "$work" "$site" "$serve_url" "$files_url"
stop_servers
trap - EXIT
echo "${#pages[@]} pages equal pixel for pixel"
