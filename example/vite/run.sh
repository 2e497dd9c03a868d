#!/usr/bin/env bash
# The Vite example built every way (CI runs it; a few minutes, most of it npm
# and Chromium):
#   1. installs wpack and wpack-serve without tests into a scratch prefix;
#   2. packs vite-plugin-wpack with npm pack, builds a copy of the app (npm
#      ci, the plugin from that tarball, vite build, which runs wpack and
#      wpack-serve --check) and packs it for the host (wpack_add_site checks
#      it too, in every build), runs the walker over FileTab, and checks that
#      nothing was written into the source folder, that a second build has
#      nothing to do, and that a changed source file is built and packed
#      again;
#   3. links the site into a Cortex-M4 firmware image when arm-none-eabi-gcc
#      is there;
#   4. shows the site in headless Chromium through wpack-serve and from dist/
#      (../../testing/browser/compare-sites.sh): all three views equal pixel
#      for pixel, the same requests answered alike, none with 404;
#   5. builds the app with Vite's default file names and checks that the
#      plugin fails the build with wpack's notices, and that wpack refuses it:
#      exit code 2, a notice for every name it had to cut, and once the line
#      that says what to do.
# Needs Node.js and npm (the npm registry), and Chromium and python3 for 4.
# Scratch files go to $WPACK_VITE_DIR (default build-vite/).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
example=$src/example/vite
work=${WPACK_VITE_DIR:-$src/build-vite}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

step() { printf '\n---- %s ----\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

generator="Unix Makefiles"
command -v ninja >/dev/null 2>&1 && generator=Ninja

step "Install wpack without tests"
prefix=$work/prefix
cmake -S "$src" -B "$work/wpack" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DWPACK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/wpack" -j2 >/dev/null
cmake --install "$work/wpack" >/dev/null
for f in wpack wpack-serve; do
  [[ -x $prefix/bin/$f ]] || fail "not installed: bin/$f"
done

step "vite-plugin-wpack: npm pack"
plugin=$(cd "$work" && npm pack "$src/npm/vite-plugin-wpack" --silent) || fail "npm pack of the plugin failed"
plugin=$work/$plugin
[[ -f $plugin ]] || fail "npm pack made no $plugin"
echo "$plugin"

step "Host: npm ci, the plugin, vite build, wpack, strict C99, the walker"
# A copy of the app and of what the examples share (without what a local npm
# or vite run left there), so that a source file can be changed.
copies=$work/app-src
project=$copies/vite
mkdir -p "$project" "$copies/common"
(cd "$example" && tar -cf - --exclude=./node_modules --exclude='./dist*' .) | tar -xf - -C "$project"
cp -R "$example/../common/." "$copies/common/"
sources_before=$(cd "$copies" && find . | sort)
host=$work/host
cmake -S "$project" -B "$host" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVITE_PLUGIN_WPACK="$plugin" || fail "configuring the Vite example failed"
log=$(cmake --build "$host" 2>&1) || { echo "$log"; fail "building the Vite example failed"; }
grep -q 'Checking web site ui' <<<"$log" || fail "the build did not check the pages: $log"
tail -n 1 "$host/wpack_sites/ui/ui.check.txt"
(cd "$host" && ctest --output-on-failure) || fail "the walker failed"
log=$(cmake --build "$host" 2>&1)
grep -qE 'Packing|Building|Linking' <<<"$log" && fail "a build with nothing changed did work: $log"
[[ $(cd "$copies" && find . | sort) == "$sources_before" ]] ||
  fail "the build wrote into the source folder: $(diff <(echo "$sources_before") <(cd "$copies" && find . | sort))"
[[ -s $host/app/web.c ]] || fail "the plugin wrote no web.c"
old_files=$(cd "$host/dist" && find . -type f | sort)
sed -i 's/Preact, uPlot, Inter/Preact, uPlot and Inter/' "$project/src/about.jsx"
log=$(cmake --build "$host" 2>&1) || { echo "$log"; fail "the build after a change failed"; }
grep -q 'Packing web site ui' <<<"$log" || fail "a changed source did not repack the site: $log"
[[ $(cd "$host/dist" && find . -type f | sort) != "$old_files" ]] || fail "a changed source left dist/ as it was"
(cd "$host" && ctest --output-on-failure) || fail "the walker failed after a change"
long=$(cd "$host/dist" && find . -type f | sed 's|^\./||' | awk 'length($0) > 29')
[[ -z $long ]] || fail "vite.config.js let names longer than 29 characters through: $long"
echo "$(cd "$host/dist" && find . -type f | wc -l) files, C file $(wc -c <"$host/wpack_sites/ui/ui.c") bytes"

if command -v arm-none-eabi-gcc >/dev/null 2>&1; then
  step "Cortex-M4 firmware image"
  m4=$work/cortex-m4
  cmake -S "$project" -B "$m4" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DVITE_PLUGIN_WPACK="$plugin" -DCMAKE_TOOLCHAIN_FILE="$src/example/firmware/cortex-m4.cmake" >/dev/null ||
    fail "configuring the Cortex-M4 build failed"
  cmake --build "$m4" || fail "the Cortex-M4 build failed"
  arm-none-eabi-readelf -h "$m4/ui_firmware.elf" | grep -q 'Machine: *ARM' ||
    fail "ui_firmware.elf is not for ARM"
  arm-none-eabi-nm "$m4/ui_firmware.elf" | grep -q ' R FileTab$' || fail "FileTab is not in the image"
  [[ -s $m4/ui_firmware.bin ]] || fail "no ui_firmware.bin"
  arm-none-eabi-size "$m4/ui_firmware.elf"
else
  echo "NOTE: arm-none-eabi-gcc not found; the firmware image is left out"
fi

step "Chromium: wpack-serve against dist/"
"$src/testing/browser/compare-sites.sh" --serve "$prefix/bin/wpack-serve" \
  --ready 'data-state="ready"' "$host/dist" "$host/wpack_sites/ui/ui.c" "$work/compare" \
  / /#network /#about

step "Vite's default names: the plugin fails the build, wpack exits 2"
defaults=$work/dist-default
rc=0
(cd "$host/app" && WPACK=$prefix/bin/wpack node_modules/.bin/vite build --config default-names.config.js \
  --outDir "$defaults" --emptyOutDir --logLevel warn) >"$work/default-build.log" 2>&1 || rc=$?
[[ $rc != 0 ]] || fail "vite build with default names passed: $(cat "$work/default-build.log")"
grep -q 'vite-plugin-wpack: wpack on .*dist-default exited with code 2:' "$work/default-build.log" ||
  fail "the plugin did not fail the build with wpack's exit code: $(cat "$work/default-build.log")"
grep -q '^Web name cut to 29 characters: .* is served as ' "$work/default-build.log" ||
  fail "the failed build does not show wpack's notices: $(cat "$work/default-build.log")"
"$example/../common/check-refused.sh" "$prefix/bin/wpack" "$defaults"

step "Vite example passed"
