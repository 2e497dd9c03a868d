#!/usr/bin/env bash
# The live page of wpack-serve --watch in headless Chromium. A small site of
# its own reports from inside the frame what the browser shows (its heading's
# colour and text, and the bar of the live page around it) by asking for
# /report/KEY/VALUE, which wpack-serve answers 404 and logs; the script edits
# the site and waits for each report:
#   - the live page shows the site;
#   - a changed style sheet and a changed text of the page are seen in the
#     frame without a reload by hand;
#   - a removed file answers 404 after the next pack;
#   - the bytes served for every row equal those of a C file wpack wrote;
#   - a pack that fails (a file that cannot be read) keeps the last good site
#     and shows wpack's message in the bar.
#
#   watch.sh WPACK WPACK_SERVE [WORK_DIR]
#
# Permissions hold for an ordinary user only: run as root, the server runs as
# nobody (setpriv), from a folder below /tmp that nobody may read. WORK_DIR
# (default build-browser/watch) keeps the logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 2 ]] || { echo "usage: watch.sh WPACK WPACK_SERVE [WORK_DIR]" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }
wpack=$(realpath "$1") serve=$(realpath "$2")
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[[ -n $browser ]] || fail "no chromium on PATH"

work=${3:-$here/../../build-browser/watch}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop EXIT

cp "$wpack" "$scratch/wpack"
cp "$serve" "$scratch/wpack-serve"
site=$scratch/site
mkdir -p "$site/css"
cat >"$site/index.html" <<'HTML'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>live</title><link rel="stylesheet" href="css/look.css"></head>
<body><h1 id="heading">first text</h1><script src="report.js"></script></body>
</html>
HTML
printf 'h1 { color: rgb(255, 0, 0); }\n' >"$site/css/look.css"
cat >"$site/report.js" <<'JS'
"use strict";
// Says what the browser shows, each thing once a change.
const told = {};
function tell(key, value) {
  if (told[key] === value) return;
  told[key] = value;
  fetch("/report/" + key + "/" + encodeURIComponent(value)).catch(() => {});
}
setInterval(() => {
  const heading = document.getElementById("heading");
  tell("color", getComputedStyle(heading).color);
  tell("text", heading.textContent);
  const bar = parent.document.getElementById("wpack-bar");
  if (bar) tell("bar", bar.textContent);
}, 100);
JS
chmod -R a+rX "$site"

as_user=()
sandbox=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  sandbox=(--no-sandbox)
fi
"${as_user[@]}" "$scratch/wpack-serve" --watch "$site" --wpack "$scratch/wpack" --port 0 \
  >"$work/serve.log" 2>"$work/serve.err" &
pids+=($!)
for ((i = 0; i < 100; i++)); do grep -q '^Serving ' "$work/serve.log" && break; sleep 0.1; done
root=$(grep -om1 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.log" | head -1)
[[ -n $root ]] || fail "wpack-serve --watch did not serve: $(cat "$work/serve.log" "$work/serve.err")"
grep -q "^Serving 3 files (.*) of $site at ${root} (live: ${root}__wpack/live)$" "$work/serve.log" ||
  fail "unexpected first line: $(head -1 "$work/serve.log")"

# Every row as a C file that wpack writes of the same folder has it.
(cd "$work" && "$wpack" "$site" TO ref.c NOPRINT >/dev/null)
"$serve" --port 0 "$work/ref.c" >"$work/ref.log" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do grep -q '^Serving ' "$work/ref.log" && break; sleep 0.1; done
ref_root=$(grep -om1 'http://127\.0\.0\.1:[0-9]*/' "$work/ref.log" | head -1)
[[ -n $ref_root ]] || fail "the reference server did not serve"
rows=$("$serve" --list "$work/ref.c" | awk '$2 != "total" { print $3 }')
[[ $(wc -l <<<"$rows") -eq 3 ]] || fail "unexpected rows: $rows"
for name in $rows; do
  cmp -s <(curl -sf "$root$name") <(curl -sf "$ref_root$name") ||
    fail "/$name is not served with the C file's bytes"
done

"$browser" --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --window-size=800,600 \
  --remote-debugging-port=0 "${root}__wpack/live" >/dev/null 2>"$work/chromium.log" &
pids+=($!)

# Waits until the page has reported KEY with a value that holds TEXT.
expect_report() {
  local key=$1 text=$2 what=$3 i
  for ((i = 0; i < 300; i++)); do
    if python3 - "$work/serve.log" "$key" "$text" <<'PY'
import sys, urllib.parse
log, key, text = sys.argv[1:]
prefix = f"/report/{key}/"
for line in open(log, encoding="utf-8", errors="replace"):
    parts = line.split(" ")
    if len(parts) > 2 and parts[2].startswith(prefix) and text in urllib.parse.unquote(parts[2][len(prefix):]):
        sys.exit(0)
sys.exit(1)
PY
    then
      return 0
    fi
    sleep 0.1
  done
  fail "$what: the page never reported $key with \"$text\" (serve.log, serve.err and chromium.log in $work)"
}

expect_report color 'rgb(255, 0, 0)' "the live page shows the site"
expect_report text 'first text' "the live page shows the site"
expect_report bar 'Packed 3 files' "the bar shows the pack"

printf 'h1 { color: rgb(0, 0, 255); }\n' >"$site/css/look.css"
expect_report color 'rgb(0, 0, 255)' "a changed style sheet"
sed -i 's/first text/second text/' "$site/index.html"
expect_report text 'second text' "a changed text"

rm "$site/css/look.css"
expect_report color 'rgb(0, 0, 0)' "a removed style sheet"
status=$(curl -s -o /dev/null -w '%{http_code}' "${root}css/look.css")
[[ $status == 404 ]] || fail "a removed file answers $status"

chmod 000 "$site/report.js"
expect_report bar 'ERROR F210' "a pack that fails"
expect_report bar 'the pack failed' "a pack that fails"
curl -sf "$root" | grep -q 'second text' || fail "the last good site is not served after a failed pack"
curl -sf "${root}report.js" >/dev/null || fail "the last good site lost report.js"

echo "the live page showed every change; a failed pack kept the last good site"
