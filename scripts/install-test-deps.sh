#!/usr/bin/env bash
# Installs the Debian packages the tests need when they are missing (apt, as root).
# The list of checks is scripts/test-deps.txt: one "kind what package" line per need.
#   install-test-deps.sh [list [what]]   another list (make run: scripts/run-deps.txt)
set -u
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/test-deps.txt}
what=${2:-test dependencies}
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
while read -r kind what pkg; do
  case "$kind" in
    ''|'#'*) continue ;;
    cmd) have_cmd "$what" || need+=("$pkg") ;;
    pkg) have_pkg "$what" || need+=("$pkg") ;;
    file) compgen -G "$what" >/dev/null || need+=("$pkg") ;;
    py) /usr/bin/python3 -c "import $what" >/dev/null 2>&1 || need+=("$pkg") ;;
  esac
done < "$list"
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
readarray -t need < <(printf '%s\n' "${need[@]}" | sort -u)
echo "Installing $what: ${need[*]}"
if [ "$(id -u)" -eq 0 ] && have_cmd apt-get; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1; } ||
    echo "warning: could not install: ${need[*]}" >&2
else
  echo "warning: missing ${need[*]}; install them (as root: apt-get install ${need[*]})" >&2
fi
exit 0
