#!/usr/bin/env bash
# No function over 80 lines: clang-tidy's readability-function-size on every .cpp of src/,
# compiled as the test build compiles it (its compile_commands.json).
#   function_size.sh [BUILD_DIR [ROOT]]   BUILD_DIR defaults to ROOT/build-test, ROOT to the
#                                          tree this script lives in
# Prints each finding once (file:line: function and its length) and exits 1 when there is any.
set -euo pipefail
root=$(cd "${2:-$(dirname "$0")/..}" && pwd)
build=$(cd "${1:-$root/build-test}" 2>/dev/null && pwd) || {
  echo "function_size: no build directory ${1:-$root/build-test}" >&2
  exit 2
}
db=$build/compile_commands.json
jobs=${JOBS:-6}
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "function_size: clang-tidy is missing (apt-get install clang-tidy)" >&2
  exit 2
fi
if [ ! -f "$db" ]; then
  echo "function_size: no $db (configure the test build first)" >&2
  exit 2
fi
config='{Checks: "-*,readability-function-size",
  CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}]}'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Headers are checked where they are included; the test build compiles with gcc-only flags.
find "$root/src" -name '*.cpp' -print0 | sort -z |
  xargs -0 -r -n 4 -P "$jobs" clang-tidy --quiet -p "$build" --config="$config" \
    --header-filter="^($root/src|$build/layers)/" --extra-arg=-Wno-unknown-warning-option \
    >"$out" 2>"$err" && rc=0 || rc=$?
# Each warning with the length from the note after it; headers seen through a floor's view of
# src/ are named by their place in src/.
findings=$(awk '/(warning|error): /{if (w) print w; w=$0; next}
  / note: [0-9]+ lines/{if (w) {sub(/.*note: /, ""); print w " (" $0 ")"; w=""}}
  END{if (w) print w}' "$out" | sed -e "s|^$build/layers/[a-z]*/|src/|" -e "s|^$root/||" |
  sort -u)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  echo "function_size: $(printf '%s\n' "$findings" | wc -l) finding(s)" >&2
  exit 1
fi
# A file clang-tidy could not read or compile is a failure too, never a silent pass.
if [ "$rc" -ne 0 ]; then
  cat "$err" >&2
  echo "function_size: clang-tidy failed (status $rc)" >&2
  exit 1
fi
