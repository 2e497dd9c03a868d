#!/usr/bin/env bash
# Builds wpack and converts the example site in example/site. The generated C
# file and the listing are left in build-example/site for you to open.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DWPACK_BUILD_TESTS=OFF > /dev/null
cmake --build build-example -j2 --target wpack > /dev/null
rm -rf build-example/site
mkdir -p build-example/site
cp -r example/site/. example/site.cmd build-example/site/
cd build-example/site
../wpack @site.cmd
echo
echo "Generated: build-example/site/site.c   Listing: build-example/site/site.WPL"
