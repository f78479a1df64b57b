#!/bin/bash
# No arguments: banner, the maker's notice, an empty line and the usage text; exit code 0.
set -u
binary=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
expected="$dir/expected"
printf '\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\n' >"$expected"
printf 'Copyright (C) the Kelmo-ED developers\n\n' >>"$expected"
cat >>"$expected" <<'USAGE'
Kelmo-ED [-E] [-U{AN}arealist.lst] [-S[cnpg]] [-A[name]] [-L[name]] [-R]
  -E editor
  -U update comment area from arealist.lst
     a - change comment to all areas
     n - update nothing comment
  -S sort Kelmo.Tbl
     a - by AKA
     c - by comment
     n - by name
     p - by path
     g - by groups
     u - by uplinks
  -L out fileecho list
  -A out uplink/downlink list
  -R out uplink fileecho-request list
USAGE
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
