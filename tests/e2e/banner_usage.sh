#!/bin/bash
# No arguments: banner, the maker's notice, an empty line and the usage text; exit code 0.
set -u
. "$(dirname "$0")/e2e_support.sh"
binary=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
expected="$dir/expected"
printf '%s%s' "$kelmo_banner" "$kelmo_usage" >"$expected"
mkdir "$dir/node"
(cd "$dir/node" && "$binary" </dev/null >"$dir/out" 2>&1)
code=$?
fail=0
if [ "$code" -ne 0 ]; then
  echo "exit code $code, expected 0"
  fail=1
fi
if ! cmp -s "$expected" "$dir/out"; then
  echo "output differs:"
  diff <(od -c "$expected") <(od -c "$dir/out") | head -40
  fail=1
fi
if [ -n "$(ls -A "$dir/node")" ]; then
  echo "files were created: $(ls -A "$dir/node")"
  fail=1
fi
exit $fail
