#!/usr/bin/env bash
# Builds the release as a user installs it and checks what reaches the user: the manual pages
# pass mandoc's lint without a warning, the Debian package passes lintian without an error or
# a warning, holds the programs, the compressed pages, the bash completion, the copyright file
# and the changelog, and declares utf8proc, and the programs and a page unpacked from it work.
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

# lintian: no error and no warning (its notes for information only are shown, not counted).
lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -E '^(E|W): ' "$work/lintian" >/dev/null; then
  echo "lintian reports errors or warnings" >&2
  exit 1
fi

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents"
for file in ./usr/share/man/man7/fsuite.7.gz ./usr/share/doc/fsuite/README.md \
            ./usr/share/doc/fsuite/copyright ./usr/share/doc/fsuite/changelog.gz \
            ./usr/share/bash-completion/completions/fsuite; do
  grep -qx -- "$file" "$work/contents" || { echo "package lacks $file" >&2; exit 1; }
done
for tool in build/bin/*; do
  name=$(basename "$tool")
  for file in "./usr/bin/$name" "./usr/share/man/man1/$name.1.gz" \
              "./usr/share/bash-completion/completions/$name"; do
    grep -qx -- "$file" "$work/contents" || { echo "package lacks $file" >&2; exit 1; }
  done
done
dpkg-deb -f "$deb" Depends | grep -q 'libutf8proc' ||
  { echo "package does not declare utf8proc" >&2; exit 1; }

dpkg -x "$deb" "$work/root"
for tool in build/bin/*; do
  name=$(basename "$tool")
  shown=$("$work/root/usr/bin/$name" --version)
  [ "$shown" = "$name (fsuite) $version" ] || { echo "unpacked $name says '$shown'" >&2; exit 1; }
done
# The unpacked flist at work: it lists the unpacked programs.
listed=$("$work/root/usr/bin/flist" -t -j "$work/root/usr/bin/f*")
[ "$(wc -l <<< "$listed")" -eq "$(ls build/bin | wc -l)" ] ||
  { echo "unpacked flist lists:" >&2; echo "$listed" >&2; exit 1; }
MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l "$work/root/usr/share/man/man1/flist.1.gz" > "$work/page"
grep -q 'flist - list the files' "$work/page" ||
  { echo "man -l shows no flist page:" >&2; head -20 "$work/page" >&2; exit 1; }
echo "package check passed: lintian clean, $(ls build/bin | wc -l) programs, $shown"
