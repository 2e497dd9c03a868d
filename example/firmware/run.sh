#!/usr/bin/env bash
# Integration test of wpack in firmware builds (CI runs it; about 5 minutes):
#   1. installs wpack without GoogleTest into a scratch prefix;
#   2. builds this example through find_package with Ninja and with Unix
#      Makefiles, runs the walker, and checks that a touched file repacks only
#      the site, a changed file recompiles only the site, a new file in the
#      folder is found, and a build with nothing changed does nothing;
#   3. checks that a failing wpack fails the build with its messages, under
#      the name of the wpack_add_site call;
#   4. checks the pages in every build: a file left out that a page needs, a
#      form's handler, a script from outside and a site over its budget fail
#      the build and every build after it, and pass once mended or named
#      (DYNAMIC, ALLOW_EXTERNAL, MAX_SIZE, NO_CHECK); site_serve and site_watch on a busy
#      port names WPACK_SERVE_PORT;
#   5. builds the sites for a Cortex-M4 when arm-none-eabi-gcc is there;
#   6. builds the example with wpack as add_subdirectory, FetchContent and
#      ExternalProject.
# Scratch files go to $WPACK_INTEGRATION_DIR (default build-integration/).
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${WPACK_INTEGRATION_DIR:-$src/build-integration}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

step() { printf '\n---- %s ----\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

generators=()
command -v ninja >/dev/null 2>&1 && generators+=(Ninja)
command -v make >/dev/null 2>&1 && generators+=("Unix Makefiles")
main_generator=${generators[0]}

step "Install without GoogleTest"
prefix=$work/prefix
cmake -S "$src" -B "$work/wpack" -G "$main_generator" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
grep -q '^WPACK_BUILD_TESTS:BOOL=OFF' "$work/wpack/CMakeCache.txt" ||
  fail "tests are on by default without GoogleTest"
cmake --build "$work/wpack" -j2 >/dev/null
cmake --install "$work/wpack" >/dev/null
for f in bin/wpack bin/wpack-serve share/man/man1/wpack.1.gz share/man/man1/wpack-serve.1.gz \
  share/bash-completion/completions/wpack share/bash-completion/completions/wpack-serve \
  share/cmake/wpack/wpack-config.cmake share/cmake/wpack/wpack-config-version.cmake \
  share/wpack/host/VT700_Config.h share/doc/wpack/copyright; do
  [[ -f $prefix/$f ]] || fail "not installed: $f"
done

# The project and its builds go to folders whose names hold a blank, so every
# path wpack_add_site writes must be quoted to work. (Not a quote: Ninja's
# depfile reader ends a path at one.)
project="$work/fw dev"
cp -r "$src/example/firmware" "$project"
sources_before=$(cd "$project" && find . | sort)

# Runs a build; $log holds what it printed, $work_done the lines of real work.
build() {
  log=$(cmake --build "$1" 2>&1) || { echo "$log"; fail "build of $1 failed"; }
  work_done=$(grep -E 'Packing web site|Building C|Linking|Re-running CMake' <<<"$log" || true)
}
expect_work() {
  local what=$1 want=$2
  [[ $(sed -E 's/^\[[^]]*\] *//' <<<"$work_done") == "$want" ]] ||
    fail "$what: expected
$want
got
$work_done"
}
walk() { (cd "$1" && ctest --output-on-failure >/dev/null) || fail "walker failed in $1"; }

for generator in "${generators[@]}"; do
  step "Package, $generator"
  b="$work/build ${generator// /-}"
  cmake -S "$project" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DWPACK_SERVE_PORT=0 >/dev/null
  build "$b"
  grep -q 'WPACK COMPLETE' <<<"$log" && fail "a successful wpack run is not quiet"
  walk "$b"
  # site_serve serves the built site until it is stopped.
  serve_log=$(timeout 10 cmake --build "$b" --target site_serve 2>&1 || true)
  grep -q 'Serving 5 files (.* of .*/site\.c at http://127\.0\.0\.1:[0-9]*/' <<<"$serve_log" ||
    fail "site_serve did not serve the site: $serve_log"
  # site_watch serves the site's folder live (EXCLUDE does not reach it:
  # the backup is packed too) until Ctrl-C, which reaches all it started.
  setsid cmake --build "$b" --target site_watch >"$work/watch.log" 2>&1 &
  watch_pid=$!
  for ((i = 0; i < 100; i++)); do grep -q '^Serving ' "$work/watch.log" && break; sleep 0.1; done
  kill -INT -- -"$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  grep -Eq "^Serving 6 files \(.* of $project/site at http://127\.0\.0\.1:([0-9]+)/ \(live: http://127\.0\.0\.1:[0-9]+/__wpack/live\)$" "$work/watch.log" ||
    fail "site_watch did not serve the site's folder: $(cat "$work/watch.log")"
  if watch_log=$(cmake --build "$b" --target admin_site_watch 2>&1); then
    fail "admin_site_watch served a site of FILES"
  fi
  grep -q 'admin_site_watch needs a folder' <<<"$watch_log" ||
    fail "admin_site_watch does not say why: $watch_log"
  [[ -s $b/wpack_sites/site/site.wpl ]] || fail "LISTING kept no listing"
  site_object=$(grep -E 'Building C.* CMakeFiles/site\.dir/' <<<"$log" | sed -E 's/^\[[^]]*\] *//')

  build "$b"
  expect_work "nothing changed" ""
  touch "$project/site/js/app.js"
  build "$b"
  expect_work "touched, same bytes" "Packing web site site"
  build "$b"
  expect_work "nothing changed after a touch" ""

  printf '/* changed */\n' >> "$project/site/js/app.js"
  build "$b"
  lib=$(grep -E 'Linking C static library .*libsite' <<<"$log" | sed -E 's/^\[[^]]*\] *//')
  expect_work "one file changed" "Packing web site site
$site_object
$lib
Linking C executable walker"
  walk "$b"

  # A new file in the folder is found by the next build.
  printf 'var extra = 1;\n' > "$project/site/js/extra.js"
  build "$b"
  grep -q 'Packing web site site' <<<"$log" || fail "a new file did not repack the site"
  ctest_args=(site:api/status.cgi "site:css/$(ls "$project/site/css")" site:img/logo.gif
    site:index.html site:js/app.js site:js/extra.js admin:index.html "admin:js/$(ls "$project/admin/js")")
  "$b/walker" "${ctest_args[@]}" >/dev/null || fail "the new file is not in the site"
  rm "$project/site/js/extra.js"
  build "$b"
  walk "$b"

  # A new wpack repacks both sites.
  touch "$prefix/bin/wpack"
  build "$b"
  [[ $(grep -c 'Packing web site' <<<"$log") == 2 ]] || fail "a new wpack did not repack both sites"
done

[[ $(cd "$project" && find . | sort) == "$sources_before" ]] ||
  fail "the build wrote into the source tree: $(diff <(echo "$sources_before") <(cd "$project" && find . | sort))"

step "A failing wpack fails the build"
bad=$work/bad
mkdir -p "$bad/www"
truncate -s 17M "$bad/www/huge.bin"
printf 'small\n' > "$bad/www/small.txt"
cat > "$bad/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(bad C)
find_package(wpack 1.0 REQUIRED)
wpack_add_site(bad_site DIRECTORY www)
CMAKE
cmake -S "$bad" -B "$bad/b" -G "$main_generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
if log=$(cmake --build "$bad/b" 2>&1); then fail "the build passed although wpack failed"; fi
# wpack's report under the user's call; not the banner, not the command
# file's names, not the module's script.
grep -qF "$bad/CMakeLists.txt:4: wpack_add_site(bad_site): wpack failed (exit code 3)" <<<"$log" ||
  fail "the failure does not name the call: $log"
grep -qx '\*\*\* ERROR F220: FILE SYSTEM SIZE LIMIT EXECEEDED' <<<"$log" || fail "wpack's message is not shown: $log"
grep -qx '    FILE: huge.bin' <<<"$log" || fail "wpack's message lacks the file: $log"
grep -qE "WPACK FILE CONVERTER|'small.txt'|wpack_site_run\.cmake:[0-9]" <<<"$log" &&
  fail "the failure shows the banner, the command file or the module's script: $log"
[[ ! -e $bad/b/wpack_sites/bad_site/bad_site.c ]] || fail "a failed run left a C file"

step "The check of the pages, in every build"
# The firmware site with a form whose handler the device's program answers
# and a script from outside, packed with the options of SITE_OPTIONS.
checked=$work/checked
mkdir -p "$checked"
cp -r "$src/example/firmware/site" "$checked/www"
sed -i 's|</body>|<form action="api/set.cgi"></form>\n<script src="https://cdn.example/chart.js"></script></body>|' \
  "$checked/www/index.html"
cat > "$checked/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(checked C)
find_package(wpack 1.0 REQUIRED)
set(SITE_EXCLUDE "" CACHE STRING "")
set(SITE_OPTIONS "" CACHE STRING "")
# wpack_add_site(site DIRECTORY elsewhere): a comment, not the call
wpack_add_site(
  site DIRECTORY www EXCLUDE "*.bak" ${SITE_EXCLUDE} ${SITE_OPTIONS})
target_link_libraries(site PRIVATE wpack::host_config)
CMAKE
call="$checked/CMakeLists.txt:7: wpack_add_site(site): the check of the packed site failed"
mended="DYNAMIC;api/*.cgi;ALLOW_EXTERNAL"
# check_build <folder> <pass|fail> <what it shows>... -- <cmake -D settings>:
# configures with the settings, builds twice, and expects both builds to
# pass or both to fail, each failure showing every line given.
check_build() {
  local b=$1 want=$2 round
  shift 2
  local lines=()
  while [[ $1 != -- ]]; do lines+=("$1"); shift; done
  shift
  cmake -S "$checked" -B "$b" "$@" >/dev/null || fail "configuring with $* failed"
  for round in first second; do
    if log=$(cmake --build "$b" 2>&1); then
      [[ $want == pass ]] || fail "the $round build with $* passed: $log"
    else
      [[ $want == fail ]] || fail "the $round build with $* failed: $log"
      local line
      for line in "$call" "${lines[@]}"; do
        grep -qF -- "$line" <<<"$log" || fail "the $round build with $* does not show $line: $log"
      done
    fi
  done
}
for generator in "${generators[@]}"; do
  b="$work/checked ${generator// /-}"
  cmake -S "$checked" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  check_build "$b" fail \
    'index.html:7: no file answers "api/set.cgi"' \
    'index.html:8: "https://cdn.example/chart.js" is loaded from outside the device' -- -DSITE_OPTIONS=
  check_build "$b" pass -- "-DSITE_OPTIONS=$mended"
  grep -q '^Checked [0-9]* files: ' "$b/wpack_sites/site/site.check.txt" || fail "no report of the check kept"
  check_build "$b" fail 'index.html:7: no file answers "img/logo.gif"' -- '-DSITE_EXCLUDE=*.gif'
  check_build "$b" pass -- '-DSITE_EXCLUDE=*.gif' -DSITE_OPTIONS=NO_CHECK
  check_build "$b" pass -- -DSITE_EXCLUDE= "-DSITE_OPTIONS=$mended"
  check_build "$b" fail 'over the budget: ' ' bytes > 512 bytes' -- "-DSITE_OPTIONS=$mended;MAX_SIZE;512"
  check_build "$b" pass -- "-DSITE_OPTIONS=$mended;MAX_SIZE;1K"
done

# site_serve and site_watch on a port another server holds.
"$prefix/bin/wpack-serve" --port 0 "$b/wpack_sites/site/site.c" >"$work/holder.log" 2>&1 &
holder=$!
for ((i = 0; i < 100; i++)); do
  port=$(grep -om1 'http://127\.0\.0\.1:[0-9]*/' "$work/holder.log" | sed -E 's|.*:([0-9]+)/|\1|' || true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { kill "$holder"; fail "wpack-serve printed no address: $(cat "$work/holder.log")"; }
cmake -S "$checked" -B "$b" "-DWPACK_SERVE_PORT=$port" >/dev/null
for job in site_serve site_watch; do
  if log=$(timeout 20 cmake --build "$b" --target $job 2>&1); then
    kill "$holder"; fail "$job passed on a busy port: $log"
  fi
  grep -qF "$checked/CMakeLists.txt:7: $job: wpack-serve could not serve on port $port" <<<"$log" &&
    grep -q 'WPACK_SERVE_PORT' <<<"$log" || { kill "$holder"; fail "$job on a busy port does not name WPACK_SERVE_PORT: $log"; }
done
kill "$holder"; wait "$holder" 2>/dev/null || true

if command -v arm-none-eabi-gcc >/dev/null 2>&1; then
  step "Cortex-M4"
  b=$work/cortex-m4
  cmake -S "$project" -B "$b" -G "$main_generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$project/cortex-m4.cmake" >/dev/null
  cmake --build "$b" >/dev/null || fail "Cortex-M4 build failed"
  arm-none-eabi-readelf -h "$b/libsite.a" | grep -q 'Machine: *ARM' || fail "libsite.a is not for ARM"
  symbols=$(arm-none-eabi-nm "$b/libadmin_site.a")
  grep -q ' R admin_FileTab$' <<<"$symbols" || fail "admin_FileTab missing: $symbols"
  grep -q ' r index_html$' <<<"$symbols" || fail "the admin arrays are not internal: $symbols"
else
  echo "NOTE: arm-none-eabi-gcc not found; Cortex-M4 build left out"
fi

step "add_subdirectory"
b=$work/subdirectory
cmake -S "$project" -B "$b" -G "$main_generator" -DWPACK_FROM=subdirectory -DWPACK_SOURCE="$src" >/dev/null
cmake --build "$b" -j2 >/dev/null || fail "add_subdirectory build failed"
walk "$b"

step "FetchContent"
# The build folders at the top of the tree left out, not the tree itself
# when its own name begins with "build".
tar -czf "$work/wpack-src.tar.gz" -C "$(dirname "$src")" --exclude-vcs \
  --exclude="$(basename "$src")/build*" --exclude='.git' "$(basename "$src")"
b=$work/fetchcontent
cmake -S "$project" -B "$b" -G "$main_generator" -DWPACK_FROM=fetchcontent \
  -DWPACK_URL="file://$work/wpack-src.tar.gz" >/dev/null
cmake --build "$b" -j2 >/dev/null || fail "FetchContent build failed"
walk "$b"

step "ExternalProject"
b=$work/external
cmake -S "$project/superbuild" -B "$b" -G "$main_generator" -DWPACK_SOURCE="$src" >/dev/null
cmake --build "$b" -j2 >/dev/null || fail "ExternalProject build failed"
walk "$b/firmware"

step "Integration passed"
