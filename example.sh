#!/usr/bin/env bash
# Builds wpack and converts the example site in example/site. The generated C
# file and the listing are left in build/example for you to open.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWPACK_BUILD_TESTS=OFF > /dev/null
cmake --build build -j2 --target wpack > /dev/null
rm -rf build/example
mkdir -p build/example
cp -r example/site/. example/site.cmd build/example/
cd build/example
../wpack @site.cmd
echo
echo "Generated: build/example/SITE.C   Listing: build/example/SITE.WPL"
