#!/usr/bin/env bash
# Builds the Debian package from the Release program with dpkg-deb alone:
#   build-deb.sh BUILD_DIR
# stages `make install PREFIX=/usr` in BUILD_DIR/deb/root and writes
# BUILD_DIR/deb/kelmo-ed_<version>-<revision>_<arch>.deb. Settings from the environment:
# DEB_MAINTAINER (the Maintainer field and the changelog's signer), DEB_REVISION (default 1),
# SOURCE_DATE_EPOCH (the changelog date and file times; default: the last commit's time).
set -eu
die() { echo "build-deb: $*" >&2; exit 1; }
[ $# -eq 1 ] && [ -n "$1" ] || die "usage: build-deb.sh BUILD_DIR"
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
[ "$build" != / ] || die "the build directory is /"
out="$build/deb"
stage="$out/root"
maintainer=${DEB_MAINTAINER:-Kelmo-ED developers <kelmo-ed@example.org>}
revision=${DEB_REVISION:-1}
# Each is one line of the control file; a line break would add fields of its own.
case "$maintainer$revision" in *$'\n'* | *$'\r'*) die "DEB_MAINTAINER or DEB_REVISION holds a line break" ;; esac
case "$revision" in '' | *[!0-9A-Za-z.+~]*) die "DEB_REVISION may hold only 0-9 A-Z a-z . + ~" ;; esac
for tool in dpkg-deb dpkg gzip strip md5sum flock; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is needed (apt-get install dpkg-dev binutils)"
done
unset DESTDIR PREFIX BINDIR DATAROOTDIR MANDIR DOCDIR EXAMPLESDIR COMPLETIONSDIR

mkdir -p "$out"
# Two runs at once on one build directory would pack each other's half-built stage.
exec 9>"$out/.lock"
flock 9 || die "cannot lock $out"

# A fresh stage every time: nothing of an earlier run may slip into the package. rm does not
# follow a link planted in place of the directory.
rm -rf "$stage"
mkdir "$stage"
"${MAKE:-make}" -C "$src" install DESTDIR="$stage" PREFIX=/usr BUILD_DIR="$build" \
  BINDIR=/usr/bin DATAROOTDIR=/usr/share MANDIR=/usr/share/man DOCDIR=/usr/share/doc/kelmo-ed \
  EXAMPLESDIR=/usr/share/kelmo-ed/examples \
  COMPLETIONSDIR=/usr/share/bash-completion/completions >/dev/null

# The version is the program's own, as --version states it ("Kelmo-ED  v.3.3  ...").
version=$("$stage/usr/bin/kelmo-ed" --version </dev/null | sed -n 's/.*Kelmo-ED  *v\.\([0-9][0-9A-Za-z.+~]*\) .*/\1/p')
[ -n "$version" ] || die "no version in the output of kelmo-ed --version"
version="$version-$revision"
arch=$(dpkg --print-architecture)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

doc="$stage/usr/share/doc/kelmo-ed"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/kelmo-ed"
gzip -9nf "$stage/usr/share/man/man1/kelmo-ed.1"
# The years of copyright are those of the source tree's history.
first=$(git -C "$src" log --reverse --format=%cd --date=format:%Y 2>/dev/null | head -1)
years=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" +%Y)
[ -n "$first" ] && [ "$first" != "$years" ] && years="$first-$years"
sed "s|@YEARS@|$years|" "$src/packaging/copyright" >"$doc/copyright"
install -d -m 755 "$stage/usr/share/lintian/overrides"
install -m 644 "$src/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/kelmo-ed"
{
  printf 'kelmo-ed (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Kelmo-ED %s, packaged from its source tree with make deb.\n\n' "${version%-*}"
  printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.Debian.gz"

# The libraries the program links, as package dependencies.
shlibs() {
  local dir="$out/shlibdeps"
  rm -rf "$dir" && mkdir -p "$dir/debian"
  printf 'Source: kelmo-ed\n\nPackage: kelmo-ed\nArchitecture: any\n' >"$dir/debian/control"
  (cd "$dir" && dpkg-shlibdeps -O -e"$stage/usr/bin/kelmo-ed" 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
  rm -rf "$dir"
}
# Without dpkg-dev: the packages that hold the libraries, without versions.
shlibs_by_owner() {
  local lib path
  objdump -p "$stage/usr/bin/kelmo-ed" | awk '$1 == "NEEDED" { print $2 }' | while read -r lib; do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
    [ -n "$path" ] || die "library $lib not found"
    dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1
  done | sort -u | paste -sd, | sed 's/,/, /g'
}
if command -v dpkg-shlibdeps >/dev/null 2>&1; then depends=$(shlibs); else depends=$(shlibs_by_owner); fi
[ -n "$depends" ] || die "could not work out the package's dependencies"

# Fixed modes whatever the umask; the program alone is executable.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/kelmo-ed"

# Installed-Size as dpkg counts it: kibibytes of each file rounded up, one for each directory.
installed_size=$(find "$stage" -path "$stage/DEBIAN" -prune -o -mindepth 1 \
  \( -type f -printf '%s\n' -o -printf '1024\n' \) | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')

mkdir -m 0755 "$stage/DEBIAN"
sedtext() { printf '%s' "$1" | sed 's/[|&\\]/\\&/g'; }
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@SIZE@|$installed_size|" \
  -e "s|@DEPENDS@|$(sedtext "$depends")|" -e "s|@MAINTAINER@|$(sedtext "$maintainer")|" \
  "$src/packaging/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
# One time for every file, so that the same tree packs the same way.
find "$stage" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

package="$out/kelmo-ed_${version}_${arch}.deb"
rm -f "$package"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" >/dev/null
echo "$package"
