#!/bin/bash
# make run's tools: the list names every program the sample node's defaults run, and a run that
# cannot install names what is missing and still succeeds.
set -u
. "$(dirname "$0")/e2e_support.sh"
src=$2
list="$src/scripts/run-deps.txt"
fail=0
# The default unpackers and viewer, as the control file's defaults name them.
for tool in $(grep -oE 'MakeCommand\("[a-z0-9-]+"' "$src/src/console/control_file.cpp" | cut -d'"' -f2) less; do
  [ "$tool" = ha ] && continue  # no Debian package; the sample node has no HA archive
  grep -qE "^cmd $tool " "$list" || { echo "FAIL: $tool is not in run-deps.txt"; fail=1; }
done
# Not root (a stand-in id), a tool that does not exist: it is named, the run goes on.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho 1000\n' >"$work/id"
chmod +x "$work/id"
printf 'cmd kelmo-no-such-tool kelmo-no-such-package\ncmd sh dash\n' >"$work/list"
out=$(PATH="$work:$PATH" bash "$src/scripts/install-test-deps.sh" "$work/list" "the sample node's tools" 2>&1)
code=$?
[ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; fail=1; }
grep -q "missing kelmo-no-such-package" <<<"$out" || { echo "FAIL: the missing tool is not named: $out"; fail=1; }
grep -q "dash" <<<"$out" && { echo "FAIL: a tool that is there is named: $out"; fail=1; }
exit $fail
