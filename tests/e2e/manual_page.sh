#!/bin/bash
# The manual page: clean for mandoc's lint (style included), and it names what the program takes
# and the archives it reads.
set -u
. "$(dirname "$0")/e2e_support.sh"
require_tools mandoc
page="$2/docs/kelmo-ed.1"
fail=0
lint=$(mandoc -Tlint -Wstyle "$page" 2>&1)
if [ -n "$lint" ]; then
  echo "FAIL: mandoc -Tlint:"
  printf '%s\n' "$lint"
  fail=1
fi
text=$(MANWIDTH=80 mandoc -Tutf8 "$page" | col -b)
for word in -E -UA -UN -SN -SC -SA -SP -SG -SU -L -A -R --help --version \
  "RAR 5" 7z Tar Tgz Txz Tbz Tzs ZIP64 "Nothing was saved." "kept only their first word"; do
  grep -qF -- "$word" <<<"$text" || { echo "FAIL: the page does not mention $word"; fail=1; }
done
# Every option of the usage text is in the page.
usage=$("$1" --help | grep -oE -- '-(-[a-z]+|[A-Z])' | sort -u)
for option in $usage; do
  grep -qF -- "$option" <<<"$text" || { echo "FAIL: $option of the usage text is not in the page"; fail=1; }
done
exit $fail
