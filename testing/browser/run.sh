#!/usr/bin/env bash
# The browser test of a small hand-written site (site/: CSS, JavaScript
# modules, SVG images, a web font, a lazily loaded module, a name with a blank
# and a query string): wpack packs it, wpack-serve --check finds every page's
# references answered, and compare-sites.sh checks that wpack-serve shows it
# in Chromium exactly as its own files do; then watch.sh checks the live page
# of wpack-serve --watch.
#
#   run.sh WPACK WPACK_SERVE [WORK_DIR]
#
# The font is DejaVu Serif from Debian's fonts-dejavu-core, copied in under
# a family name of the site's own. WORK_DIR defaults to build-browser/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 2 ]] || { echo "usage: run.sh WPACK WPACK_SERVE [WORK_DIR]" >&2; exit 2; }
wpack=$(realpath "$1") serve=$(realpath "$2")
work=${3:-$here/../../build-browser}
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
[[ -f $font ]] || { echo "FAIL: $font is missing (Debian's fonts-dejavu-core)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/site/fonts"
work=$(cd "$work" && pwd)
cp -r "$here/site/." "$work/site/"
cp "$font" "$work/site/fonts/serif.ttf"
(cd "$work" && "$wpack" site TO site.c NOPRINT)
# Every reference of its pages is answered on the device.
"$serve" --check "$work/site.c"
"$here/compare-sites.sh" --serve "$serve" --ready 'data-ready="yes"' \
  "$work/site" "$work/site.c" "$work/compare" /
# The live page of wpack-serve --watch, on a site of its own.
"$here/watch.sh" "$wpack" "$serve" "$work/watch"
