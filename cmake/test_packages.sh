#!/usr/bin/env bash
# Builds the .deb (build-deb/) and the Windows zip (build-win-package/) with
# CPack and checks what they hold; lintian must pass the .deb without errors.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# ---- .deb --------------------------------------------------------------------
[[ -f build-deb/CMakeCache.txt ]] && generator_deb=() || generator_deb=("${generator[@]}")
cmake -S . -B build-deb "${generator_deb[@]}" -DCMAKE_BUILD_TYPE=Release -DWPACK_BUILD_TESTS=OFF >/dev/null
cmake --build build-deb -j2 >/dev/null
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/wpack ./usr/bin/wpack-serve ./usr/share/man/man1/wpack.1.gz \
  ./usr/share/man/man1/wpack-serve.1.gz ./usr/share/bash-completion/completions/wpack-serve ./usr/share/doc/wpack/copyright \
  ./usr/share/doc/wpack/changelog.Debian.gz ./usr/share/bash-completion/completions/wpack \
  ./usr/share/cmake/wpack/wpack-config.cmake ./usr/share/cmake/wpack/WpackAddSite.cmake \
  ./usr/share/wpack/host/VT700_Config.h; do
  grep -qx -- "$f" <<<"$contents" || fail "$deb lacks $f"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$deb has no computed Depends"
lintian --fail-on error "$deb" || fail "lintian reports errors on $deb"
echo "ok: $deb"

# ---- Windows zip -------------------------------------------------------------
[[ -f build-win-package/CMakeCache.txt ]] && generator_win=() || generator_win=("${generator[@]}")
cmake -S . -B build-win-package "${generator_win[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DWPACK_BUILD_TESTS=OFF >/dev/null
cmake --build build-win-package -j2 >/dev/null
rm -f build-win-package/*.zip
(cd build-win-package && cpack -G ZIP >/dev/null)
zip=$(ls build-win-package/*.zip)
listing=$(unzip -Z1 "$zip")
top=$(head -1 <<<"$listing" | cut -d/ -f1)
for f in bin/wpack.exe bin/wpack-serve.exe README.md LICENSE wpack.txt wpack-serve.txt share/cmake/wpack/wpack-config.cmake \
  share/cmake/wpack/wpack-targets.cmake share/wpack/host/VT700_Config.h; do
  grep -qx -- "$top/$f" <<<"$listing" || fail "$zip lacks $f"
done
unzip -p "$zip" "$top/wpack.txt" | grep -q 'EXIT STATUS' || fail "$zip: wpack.txt is not the man page"
unzip -p "$zip" "$top/wpack-serve.txt" | grep -q 'EXIT STATUS' || fail "$zip: wpack-serve.txt is not the man page"
# The unpacked zip is a prefix that find_package takes.
consumer=build-win-package/consumer
rm -rf "$consumer" && mkdir -p "$consumer/src"
unzip -q "$zip" -d "$consumer"
cat > "$consumer/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(wpack 1.0 REQUIRED)
get_target_property(location wpack::wpack LOCATION)
message(STATUS "wpack: ${location}")
get_target_property(location wpack::serve LOCATION)
message(STATUS "wpack-serve: ${location}")
CMAKE
found=$(cmake -S "$consumer/src" -B "$consumer/b" -DCMAKE_PREFIX_PATH="$PWD/$consumer/$top" | grep 'wpack: ')
[[ $found == *"$top/bin/wpack.exe" ]] || fail "find_package on the unpacked zip gave: $found"
found=$(cmake -S "$consumer/src" -B "$consumer/b" -DCMAKE_PREFIX_PATH="$PWD/$consumer/$top" | grep 'wpack-serve: ')
[[ $found == *"$top/bin/wpack-serve.exe" ]] || fail "find_package on the unpacked zip gave no wpack::serve: $found"
echo "ok: $zip"
