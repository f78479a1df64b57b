#!/bin/bash
# `make deb`: the package's contents, fields and lintian verdict; then, as root, dpkg -i on this
# machine, the installed program and manual page, and dpkg -r leaving nothing behind.
set -u
src=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
. "$(dirname "$0")/e2e_support.sh"
require_tools make cmake dpkg-deb dpkg-shlibdeps lintian man readelf
# Skipped without root, but failing in CI.
[ "$(id -u)" -eq 0 ] || skip_or_fail "installing the package needs root"
# Never replace or remove what a sysop installed on this machine.
if dpkg-query -W -f='${Status}\n' kelmo-ed 2>/dev/null | grep -qv 'not-installed'; then
  skip_or_fail "kelmo-ed is installed on this machine (dpkg); the test would replace it"
fi
work=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && dpkg --purge kelmo-ed >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
build="$work/build dir"  # a blank: every path of the recipes must be quoted
touch "$work/marker"

# 1. Build it, out of the source tree.
if ! (umask 077 && make -C "$src" deb BUILD_DIR="$build" JOBS=4 >"$work/deb.log" 2>&1); then
  tail -30 "$work/deb.log"
  bad "make deb failed"
  exit 1
fi
changed=$(find "$src" \( -path "$src/.git" -o -path "$(dirname "$1")" \) -prune -o \
  -newer "$work/marker" -print)
[ -z "$changed" ] || bad "make deb wrote into the source tree: $changed"
version=$("$build/kelmo-ed" --version | sed -n 's/.*Kelmo-ED  *v\.\([^ ]*\) .*/\1/p')
arch=$(dpkg --print-architecture)
deb="$build/deb/kelmo-ed_${version}-1_${arch}.deb"
[ -n "$version" ] && [ -f "$deb" ] || { bad "no package $deb"; ls "$build/deb"; exit 1; }

# 2. Its fields.
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line.
names() { field "$1" | tr ',|' '\n\n' | awk '{ print $1 }'; }
[ "$(field Package)" = kelmo-ed ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || bad "Version: $(field Version), the program says $version"
[ "$(field Architecture)" = "$arch" ] || bad "Architecture: $(field Architecture)"
for lib in libarchive13 libc6 libstdc++6; do
  names Depends | grep -qxF "$lib" || bad "Depends lacks $lib: $(field Depends)"
done
for unpacker in unzip arj lhasa unrar-free; do
  names Recommends | grep -qxF "$unpacker" || bad "Recommends lacks $unpacker"
done

# 3. Its contents: every file with its mode and owner, and nothing else.
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' "$work/contents" | sort >"$work/files"
{
  echo "-rwxr-xr-x root/root usr/bin/kelmo-ed"
  echo "-rw-r--r-- root/root usr/share/man/man1/kelmo-ed.1.gz"
  echo "-rw-r--r-- root/root usr/share/bash-completion/completions/kelmo-ed"
  echo "-rw-r--r-- root/root usr/share/lintian/overrides/kelmo-ed"
  for f in README.md copyright changelog.Debian.gz; do
    echo "-rw-r--r-- root/root usr/share/doc/kelmo-ed/$f"
  done
  for f in "$src"/docs/*.md; do echo "-rw-r--r-- root/root usr/share/doc/kelmo-ed/docs/${f##*/}"; done
  (cd "$src/examples" && find node -type f ! -name .keep) |
    while IFS= read -r f; do echo "-rw-r--r-- root/root usr/share/kelmo-ed/examples/$f"; done
} | sort >"$work/expected"
if ! cmp -s "$work/expected" "$work/files"; then
  bad "package contents differ (- expected, + packaged):"
  diff "$work/expected" "$work/files" | grep '^[<>]'
fi
odd=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$work/contents")
[ -z "$odd" ] || bad "directories not 0755 root: $odd"
# Installed-Size is what dpkg itself counts: kibibytes per file, rounded up, one per directory.
kib=$(awk '$6 != "./" { k += ($1 ~ /^d/) ? 1 : int(($3 + 1023) / 1024) } END { print k }' \
  "$work/contents")
[ "$(field Installed-Size)" = "$kib" ] || bad "Installed-Size $(field Installed-Size), contents $kib"

# The program stripped, the manual page and changelog compressed without a time stamp.
mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
readelf -S "$work/x/usr/bin/kelmo-ed" | grep -q '\.symtab\|\.debug' && bad "the program is not stripped"
for gz in usr/share/man/man1/kelmo-ed.1.gz usr/share/doc/kelmo-ed/changelog.Debian.gz; do
  [ "$(od -An -tx1 -j4 -N4 "$work/x/$gz" | tr -d ' ')" = 00000000 ] || bad "$gz has a time stamp"
  gzip -t "$work/x/$gz" || bad "$gz is not gzip"
done
zcat "$work/x/usr/share/doc/kelmo-ed/changelog.Debian.gz" | head -1 |
  grep -q "^kelmo-ed ($version-1) " || bad "the changelog does not start with this version"
grep -q '^Copyright [0-9]' "$work/x/usr/share/doc/kelmo-ed/copyright" || bad "copyright notice"

# 4. lintian: no errors (warnings are shown).
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 || bad "lintian failed"
grep -v 'running with root privileges' "$work/lintian.out"
grep -q '^E: ' "$work/lintian.out" && bad "lintian reports errors"

# 5. Install it. Nothing of the package may be on the machine before: dpkg would take over a
# file that `make install PREFIX=/usr` left, and dpkg -r would then delete the sysop's copy.
awk '{ sub(/^\.\/?/, "/", $6); print $6 }' "$work/contents" | sed 's|/$||; s|^$|/|' >"$work/paths"
while IFS= read -r p; do
  [ -e "$p" ] && [ ! -d "$p" ] && skip_or_fail "$p exists; the test would replace it"
done <"$work/paths"
# What is there of the package's paths and of anything named after it, before and after.
snapshot() {
  while IFS= read -r p; do [ -e "$p" ] && stat -c '%A %U %G %n' "$p"; done <"$work/paths"
  # dpkg never writes to /usr/local, where `make install` may be at work meanwhile.
  find /usr /etc /var/lib/dpkg -xdev -path /usr/local -prune -o -iname '*kelmo*' \
    -printf '%M %u %g %p\n' 2>/dev/null
}
snapshot | sort >"$work/before"
dpkg_locked() { # dpkg as apt runs it elsewhere on a shared machine may hold the lock a while
  local i
  for i in $(seq 60); do
    "$@" >"$work/dpkg.out" 2>&1 && return 0
    grep -qi 'lock' "$work/dpkg.out" || return 1
    sleep 2
  done
  return 1
}
if ! dpkg_locked dpkg -i "$deb"; then
  cat "$work/dpkg.out"
  bad "dpkg -i failed"
  exit 1
fi
installed=1
dpkg-query -W -f='${Status}' kelmo-ed | grep -q 'install ok installed' || bad "not installed"
dpkg -L kelmo-ed | grep -qx /usr/bin/kelmo-ed || bad "dpkg -L does not list /usr/bin/kelmo-ed"

# 6. The installed program, manual page and completion.
mkdir "$work/empty"
out=$(cd "$work/empty" && PATH=/usr/bin:/bin kelmo-ed --version </dev/null 2>&1)
[ "$out" = "$(printf '%s' "$kelmo_banner" | head -2)" ] || bad "kelmo-ed --version printed: $out"
[ -z "$(ls -A "$work/empty")" ] || bad "--version created files"
man -aw kelmo-ed 2>&1 | grep -qx /usr/share/man/man1/kelmo-ed.1.gz || bad "man -w: $(man -aw kelmo-ed 2>&1)"
MANWIDTH=80 man --warnings /usr/share/man/man1/kelmo-ed.1.gz >"$work/man.out" 2>"$work/man.err" ||
  bad "man failed"
[ -s "$work/man.err" ] && bad "man warns: $(cat "$work/man.err")"
grep -q '/usr/share/doc/kelmo-ed' "$work/man.out" || bad "the page does not name /usr/share/doc"
grep -q '/usr/local' "$work/man.out" && bad "the page names /usr/local"
bash -c '. /usr/share/bash-completion/completions/kelmo-ed && complete -p kelmo-ed' >/dev/null 2>&1 ||
  bad "the installed completion does not load"

# 7. Remove it: nothing of it is left, and what was there before is as it was.
if ! dpkg_locked dpkg -r kelmo-ed; then
  cat "$work/dpkg.out"
  bad "dpkg -r failed"
  exit 1
fi
installed=0
dpkg-query -W -f='${Status}\n' kelmo-ed 2>/dev/null | grep -qv 'not-installed' &&
  bad "dpkg still knows kelmo-ed: $(dpkg-query -W -f='${Status}' kelmo-ed)"
snapshot | sort >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  bad "dpkg -r left the machine different (- before, + after):"
  diff "$work/before" "$work/after" | grep '^[<>]'
fi
exit $fail
