#!/usr/bin/env bash
# Checks that wpack refuses a bundler's build whose names are too long for
# the device: exit code 2, a notice for every name longer than 29 characters
# that names the file and what it is served as, and once, right after the
# first of them, the line that says what to do.
#
#   check-refused.sh WPACK DIST_DIR
#
# wpack runs beside DIST_DIR (its output and messages go there as
# DIST_DIR.c, .out and .err).
set -euo pipefail
wpack=$1 dist=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

folder=$(basename "$dist")
err=$dist.err
rc=0
(cd "$(dirname "$dist")" && "$wpack" "$folder" TO "$folder.c" NOPRINT) >"$dist.out" 2>"$err" || rc=$?
cat "$err"
[[ $rc == 2 ]] || fail "wpack exited $rc on names it had to cut, expected 2"
long=$(cd "$dist" && find . -type f | sed 's|^\./||' | awk 'length($0) > 29' | sort)
[[ -n $long ]] || fail "the names of $dist all fit: nothing to check"
cut_notices=$(grep '^Web name cut to 29 characters: ' "$err" || true)
[[ $(grep -c . <<<"$cut_notices") == $(wc -l <<<"$long") ]] ||
  fail "$(grep -c . <<<"$cut_notices") notices of cut names for $(wc -l <<<"$long") names longer than 29 characters"
# Each notice names the file (its path as typed, below the folder) and the
# web name it is served as.
while IFS= read -r name; do
  line=$(grep -F "$name is served as \"${name:0:29}\"" <<<"$cut_notices" || true)
  [[ $line =~ ^Web\ name\ cut\ to\ 29\ characters:\ (.*/)?${name//./\\.}\ is\ served\ as\ \"${name:0:29}\"$ ]] ||
    fail "no notice that $name is served as \"${name:0:29}\""
done <<<"$long"
[[ $(grep -c 'see "From a bundler" in wpack.s README.md' "$err") == 1 ]] ||
  fail "not once the line that says what to do"
[[ $(grep -A1 -m1 '^Web name cut' "$err" | tail -n1) == *'"From a bundler"'* ]] ||
  fail "the line that says what to do does not follow the first cut name"
echo "$(wc -l <<<"$long") cut names, each with its notice, and what to do; exit code 2"
