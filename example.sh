#!/usr/bin/env bash
# Builds wpack into build-example/ and converts the example site the way the
# quick start does, with its folder as the one input:
#     cd build-example && ./wpack site TO site.c
# The generated C file and the listing are left in build-example/ for you to
# open. (example/site.cmd names the same files in a command file.)
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DWPACK_BUILD_TESTS=OFF > /dev/null
cmake --build build-example -j2 --target wpack > /dev/null
cd build-example
rm -rf site site.c site.WPL
cp -r ../example/site site
echo "+ ./wpack site TO site.c   (in build-example/)"
./wpack site TO site.c
echo
echo "Program: build-example/wpack   Generated: build-example/site.c   Listing: build-example/site.WPL"
