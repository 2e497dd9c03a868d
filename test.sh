#!/usr/bin/env bash
# Builds wpack (Release, warnings as errors) and runs all its tests.
#
#   ./test.sh                  build in build/ and run the tests
#   WPACK_BUILD_DIR=dir ./test.sh -DOPTION=value ...
#                              another build directory; the arguments go to
#                              cmake after the defaults, so they win
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${WPACK_BUILD_DIR:-build}
generator=()
# A directory configured before keeps its generator; cmake refuses another.
if [[ ! -f "$build_dir/CMakeCache.txt" ]] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi

# Tests on explicitly: a directory configured without them (./example.sh
# does so) would otherwise pass with nothing run.
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DWPACK_WERROR=ON \
  -DWPACK_BUILD_TESTS=ON "$@"
cmake --build "$build_dir" -j2
cd "$build_dir"
ctest --output-on-failure -j2 --no-tests=error </dev/null
