#!/bin/bash
# `make install` and `make uninstall` from the source tree into a scratch root: the files and
# their modes under a strict umask, the installed program and manual page, a clean tree.
set -u
src=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
. "$(dirname "$0")/e2e_support.sh"
require_tools make cmake man
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A blank in DESTDIR: every path of the recipes must be quoted.
dest="$work/dest dir"
build="$work/build"
# The outer make's job server does not reach this far.
unset MAKEFLAGS MFLAGS MAKELEVEL
touch "$work/marker"

# 1. Install with a umask that would leave files unreadable to others.
if ! (umask 077 && make -C "$src" install DESTDIR="$dest" PREFIX=/usr BUILD_DIR="$build" JOBS=4 \
  >"$work/install.log" 2>&1); then
  tail -30 "$work/install.log"
  bad "make install failed"
  exit 1
fi

# Installing builds nothing but the Release program, in the build directory given.
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || bad "not a Release build"
grep -q '^KELMO_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" || bad "the tests were configured"
# Nothing was written into the source tree (the tests' own build directory aside).
changed=$(find "$src" \( -path "$src/.git" -o -path "$(dirname "$1")" \) -prune -o \
  -newer "$work/marker" -print)
[ -z "$changed" ] || bad "make install wrote into the source tree: $changed"

# Every file installed, its mode, its content; and nothing else.
root="$dest/usr"
expected="$work/expected"
{
  echo "0755 bin/kelmo-ed"
  echo "0644 share/man/man1/kelmo-ed.1"
  echo "0644 share/doc/kelmo-ed/README.md"
  echo "0644 share/bash-completion/completions/kelmo-ed"
  for f in "$src"/docs/*.md; do echo "0644 share/doc/kelmo-ed/docs/${f##*/}"; done
  (cd "$src/examples" && find node -type f ! -name .keep) |
    while IFS= read -r f; do echo "0644 share/kelmo-ed/examples/$f"; done
} | sort >"$expected"
(cd "$root" && find . -type f -printf '%#m %P\n') | sort >"$work/files"
if ! cmp -s "$expected" "$work/files"; then
  bad "installed files differ (- expected, + installed):"
  diff "$expected" "$work/files" | grep '^[<>]'
fi
odd=$(cd "$dest" && find . \( -type d ! -perm 0755 \) -o \( ! -type d ! -type f \))
[ -z "$odd" ] || bad "directories not 0755, or neither file nor directory: $odd"
[ "$(ls -A "$dest")" = "usr" ] || bad "something was installed outside the prefix: $(ls -A "$dest")"
cmp -s "$src/README.md" "$root/share/doc/kelmo-ed/README.md" || bad "README.md differs"
(cd "$src/examples" && find node -type f ! -name .keep) | while IFS= read -r f; do
  cmp -s "$src/examples/$f" "$root/share/kelmo-ed/examples/$f" || echo "$f"
done >"$work/example-diffs"
[ -s "$work/example-diffs" ] && bad "sample node files differ: $(cat "$work/example-diffs")"
for d in netmail flags; do
  [ -d "$root/share/kelmo-ed/examples/node/$d" ] || bad "the sample node's $d directory is missing"
done

# 2. The installed program answers --version in a directory without a node.
mkdir "$work/empty"
out=$(cd "$work/empty" && "$root/bin/kelmo-ed" --version </dev/null 2>&1)
code=$?
[ "$code" -eq 0 ] || bad "--version: exit code $code"
want=$(printf '\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\nCopyright (C) the Kelmo-ED developers')
[ "$out" = "$want" ] || bad "--version printed: $(printf '%s' "$out" | od -c | head -5)"
[ -z "$(ls -A "$work/empty")" ] || bad "--version created files"

# 3. The manual page: no warnings from man and groff, and the directories it was installed with.
page="$root/share/man/man1/kelmo-ed.1"
MANWIDTH=80 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" || bad "man failed"
[ -s "$work/man.err" ] && bad "man warns: $(cat "$work/man.err")"
grep -q 'kelmo-ed  *-  *manager  *and  *editor' "$work/man.out" || bad "the page shows no NAME line"
grep -q '/usr/share/doc/kelmo-ed' "$work/man.out" || bad "the page does not name the doc directory"
grep -q '/usr/share/kelmo-ed/examples/node' "$work/man.out" || bad "the page does not name the sample"
grep -q '/usr/share/bash-completion/completions/kelmo-ed' "$work/man.out" ||
  bad "the page does not name the completion"
grep -q '/usr/local' "$work/man.out" && bad "the page still names /usr/local"
for word in -E -UA -UN -SN -L -A -R --help --version Kelmo.Ctl Kelmo.Tbl Kelmo.Bak 'Kelmo.\$\$\$' \
  KELMO-ED.CTL national.set FILES.BBS DESCRIPT.ION TMPDIR ESCDELAY KELMO_CODEPAGE PATH '\<NC\>' \
  VIEWER MOUSE Ctrl-F 'THE PROPERTY EDITOR' 'THE DIRECTORY BROWSER' 'THE ARCHIVE VIEWER' \
  'EXIT STATUS' '^ *50 ' '^ *99 ' '^ *111 ' '^ *220 '; do
  grep -q -e "$word" "$work/man.out" || bad "the page does not mention $word"
done

# 4. Uninstall takes back what install put there and leaves what is not ours.
mkdir -p "$root/share/kelmo-ed/examples"
echo mine >"$root/share/kelmo-ed/examples/mine.txt"
if ! make -C "$src" uninstall DESTDIR="$dest" PREFIX=/usr >"$work/uninstall.log" 2>&1; then
  tail -20 "$work/uninstall.log"
  bad "make uninstall failed"
fi
left=$(cd "$dest" && find . -type f)
[ "$left" = "./usr/share/kelmo-ed/examples/mine.txt" ] || bad "after uninstall: $left"
[ -e "$root/share/doc/kelmo-ed" ] && bad "the doc directory is left"
[ -d "$root/bin" ] || bad "uninstall removed the bin directory"
exit $fail
