#!/bin/bash
# The bash completion of the options: every option, either case where the program takes
# either, and file names glued to -UA, -UN, -L and -A, quoted for the shell.
set -u
src=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch hub.lst hubs.lst 'my list.lst' notes.txt
mkdir 'hub dir'
# shellcheck source=/dev/null
. "$src/packaging/kelmo-ed.bash-completion"

complete -p kelmo-ed 2>/dev/null | grep -q -- '-F _kelmo_ed kelmo-ed$' ||
  bad "the completion is not registered for kelmo-ed"

# What completing the last word of a command line offers, sorted, one per line.
offers() {
  COMP_WORDS=(kelmo-ed "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kelmo_ed kelmo-ed "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -gt 0 ] && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

all='--help --version -A -E -L -R -SA -SC -SG -SN -SP -SU -UA -UN'
# The words typed, comma-separated (the last one is completed) | what must be offered.
while IFS='|' read -r typed want; do
  IFS=',' read -r -a words <<<"$typed"
  [ -z "$typed" ] || [ "${typed: -1}" = ',' ] && words+=('')
  got=$(offers "${words[@]}" | paste -sd' ')
  [ "$got" = "$want" ] || bad "after '$typed': offered '$got', want '$want'"
done <<EOF2
|$all
-|$all
-S|-SA -SC -SG -SN -SP -SU
-s|-SA -SC -SG -SN -SP -SU
-U|-UA -UN
-r|-R
-e|-E
--|--help --version
--v|--version
--V|
--HELP|
-x|
-SN,-|$all
-SN,|$all
-UAhu|-UAhub.lst -UAhub\ dir/ -UAhubs.lst
-uahub.|-uahub.lst
-UNmy|-UNmy\ list.lst
-UNmy\ l|-UNmy\ list.lst
-UAnothing|
-Lnot|-Lnotes.txt
-anotes|-anotes.txt
EOF2

# A bare -L or -A is complete as it is (the report's name may be left out) or takes a name.
got=$(offers -L | paste -sd' ')
[ "$got" = "-L -Lhub.lst -Lhub\\ dir/ -Lhubs.lst -Lmy\\ list.lst -Lnotes.txt" ] ||
  bad "after '-L': offered '$got'"
# A hostile file name is offered quoted, never run.
touch '$(touch pwned)' 'a;b'
got=$(offers '-UA$' | paste -sd' ')
[ "$got" = '-UA\$\(touch\ pwned\)' ] || bad "after '-UA\$': offered '$got'"
got=$(offers '-UAa' | paste -sd' ')
[ "$got" = '-UAa\;b' ] || bad "after '-UAa': offered '$got'"
[ -e pwned ] && bad "a file name was run"
exit $fail
