#!/usr/bin/env bash
# The webpack example built as CI builds it (a minute or two, most of it npm
# and Chromium):
#   1. installs wpack and wpack-serve without tests into a scratch prefix,
#      unless $WPACK_PREFIX names one that has them;
#   2. builds a copy of the app (npm ci, webpack) and packs it for the host
#      with wpack_add_site, runs the walker over FileTab, and checks that
#      nothing was written into the source folder, that no name is longer
#      than 29 characters, and that a second build has nothing to do;
#   3. shows both pages in headless Chromium through wpack-serve and from
#      dist/ (../../testing/browser/compare-sites.sh): equal pixel for pixel,
#      the same requests answered alike, none with 404, the lazily loaded
#      chart drawn;
#   4. builds the app with the names webpack's guide to caching gives and
#      checks that wpack refuses it (../common/check-refused.sh).
# Needs Node.js and npm (the npm registry), and Chromium and python3 for 3.
# Scratch files go to $WPACK_WEBPACK_DIR (default build-webpack/).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
example=$src/example/webpack
work=${WPACK_WEBPACK_DIR:-$src/build-webpack}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

step() { printf '\n---- %s ----\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

generator="Unix Makefiles"
command -v ninja >/dev/null 2>&1 && generator=Ninja

prefix=${WPACK_PREFIX:-}
if [[ -n $prefix ]]; then
  prefix=$(cd "$prefix" && pwd)
else
  step "Install wpack without tests"
  prefix=$work/prefix
  cmake -S "$src" -B "$work/wpack" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DWPACK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/wpack" -j2 >/dev/null
  cmake --install "$work/wpack" >/dev/null
fi
for f in wpack wpack-serve; do
  [[ -x $prefix/bin/$f ]] || fail "not installed: $prefix/bin/$f"
done

step "Host: npm ci, webpack, wpack_add_site, strict C99, the walker"
copies=$work/app-src
project=$copies/webpack
mkdir -p "$project" "$copies/common"
(cd "$example" && tar -cf - --exclude=./node_modules --exclude='./dist*' .) | tar -xf - -C "$project"
cp -R "$example/../common/." "$copies/common/"
sources_before=$(cd "$copies" && find . | sort)
host=$work/host
cmake -S "$project" -B "$host" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" ||
  fail "configuring the webpack example failed"
cmake --build "$host" || fail "building the webpack example failed"
(cd "$host" && ctest --output-on-failure) || fail "the walker failed"
log=$(cmake --build "$host" 2>&1)
grep -qE 'Packing|Building|Linking' <<<"$log" && fail "a build with nothing changed did work: $log"
[[ $(cd "$copies" && find . | sort) == "$sources_before" ]] ||
  fail "the build wrote into the source folder: $(diff <(echo "$sources_before") <(cd "$copies" && find . | sort))"
long=$(cd "$host/dist" && find . -type f | sed 's|^\./||' | awk 'length($0) > 29')
[[ -z $long ]] || fail "webpack.config.js let names longer than 29 characters through: $long"
# Every kind of file the recipe names: scripts, the lazy chunk, the style
# sheet, the font, and both pages.
for kind in 'j/*.js' 'c/*.css' 'a/*.woff2' index.html settings.html; do
  compgen -G "$host/dist/$kind" >/dev/null || fail "no $kind in dist/"
done
[[ $(compgen -G "$host/dist/j/*.js" | wc -l) -ge 3 ]] || fail "no lazily loaded chunk beside the two entries"
echo "$(cd "$host/dist" && find . -type f | wc -l) files, C file $(wc -c <"$host/wpack_sites/ui/ui.c") bytes"

step "Chromium: wpack-serve against dist/"
"$src/testing/browser/compare-sites.sh" --serve "$prefix/bin/wpack-serve" \
  --ready 'data-state="ready"' "$host/dist" "$host/wpack_sites/ui/ui.c" "$work/compare" \
  / /settings.html

step "The names of webpack's guide to caching: wpack exits 2"
defaults=$work/dist-default
(cd "$host/app" && node_modules/.bin/webpack --config default-names.config.js \
  --output-path "$defaults" --stats errors-warnings) || fail "webpack with the default names failed"
"$src/example/common/check-refused.sh" "$prefix/bin/wpack" "$defaults"

step "webpack example passed"
