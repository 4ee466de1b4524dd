#!/usr/bin/env bash
# Builds the release as a user installs it and checks what reaches the user: the manual pages
# pass mandoc's lint without a warning, the Debian package holds the programs, the pages and
# the README and declares utf8proc, and the program and a page unpacked from it work.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset release
mandoc -T lint -W warning build/man/*.1 build/man/*.7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# man may read the page as another user when run as root.
chmod 755 "$work"

(cd build && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents"
for file in ./usr/bin/fmove ./usr/bin/fcopy ./usr/bin/flist ./usr/share/man/man1/flist.1 \
            ./usr/share/man/man7/fsuite.7 ./usr/share/doc/fsuite/README.md; do
  grep -qx -- "$file" "$work/contents" || { echo "package lacks $file" >&2; exit 1; }
done
for tool in build/bin/*; do
  name=$(basename "$tool")
  grep -qx -- "./usr/bin/$name" "$work/contents" || { echo "package lacks $name" >&2; exit 1; }
  grep -qx -- "./usr/share/man/man1/$name.1" "$work/contents" ||
    { echo "package lacks the manual page of $name" >&2; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libutf8proc' ||
  { echo "package does not declare utf8proc" >&2; exit 1; }

dpkg -x "$deb" "$work/root"
shown=$("$work/root/usr/bin/flist" --version)
[ "$shown" = "flist (fsuite) $version" ] || { echo "unpacked flist says '$shown'" >&2; exit 1; }
MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l "$work/root/usr/share/man/man1/flist.1" > "$work/page"
grep -q 'flist - list the files' "$work/page" ||
  { echo "man -l shows no flist page:" >&2; head -20 "$work/page" >&2; exit 1; }
echo "package check passed: $shown"
