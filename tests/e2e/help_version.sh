#!/bin/bash
# --help and --version: the usage text or the banner, exit code 0, nothing loaded or saved,
# whatever else is on the command line; other spellings stay ordinary (bad) words.
set -u
. "$(dirname "$0")/e2e_support.sh"
binary=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
banner=$kelmo_banner
# --help and --version answer before the terminal is taken over, with the same bytes.
info=$banner
usage=$kelmo_usage
loaded=$(printf '\rLoading Kelmo.Ctl...\rLoading Kelmo.Tbl...\rFound 31 fileareas\n.')
loaded=${loaded%.}
# The sample node, so that a run that went on to load and sort would show it.
mkdir "$work/node"
cp -R "$src/examples/node/." "$work/node/"
(cd "$work/node" && find . -type f -exec md5sum {} + | sort) >"$work/before"

check() {  # expected output, arguments...
  local want=$1
  shift
  (cd "$work/node" && "$binary" "$@" </dev/null >"$work/out" 2>&1)
  local code=$?
  printf '%s' "$want" >"$work/want"
  if [ "$code" -ne "${want_code:-0}" ]; then
    echo "FAIL [$*]: exit code $code, expected ${want_code:-0}"
    fail=1
  fi
  if ! cmp -s "$work/want" "$work/out"; then
    echo "FAIL [$*]: output differs (- expected, + got):"
    diff <(od -c "$work/want") <(od -c "$work/out") | head -20
    fail=1
  fi
  (cd "$work/node" && find . -type f -exec md5sum {} + | sort) >"$work/after"
  if ! cmp -s "$work/before" "$work/after"; then
    echo "FAIL [$*]: the node changed:"
    diff "$work/before" "$work/after"
    fail=1
  fi
}

check "$info$usage" --help
check "$info" --version
# The first of the two wins; the rest of the command line is not carried out.
check "$info$usage" -SN --help -L
check "$info" -E --version --help
check "$info$usage" --help --version
# Answered whatever KELMO-ED.CTL holds (on a wide terminal: terminal_tmux.py).
printf 'THIS IS NOT A KEYWORD\n' >"$work/node/KELMO-ED.CTL"
(cd "$work/node" && find . -type f -exec md5sum {} + | sort) >"$work/before"
check "$info" --version
rm -f "$work/node/KELMO-ED.CTL"
(cd "$work/node" && find . -type f -exec md5sum {} + | sort) >"$work/before"
# Only the exact lower-case words: the rest is a bad command, named as typed; nothing is saved.
for word in -h -H --HELP -help --Version --versions --help=all; do
  want_code=99 check "$banner${loaded}Use bad command: $word
Nothing was saved.
" "$word"
done
exit $fail
