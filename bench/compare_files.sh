#!/usr/bin/env bash
# Times fcomp against cmp and diff on the benchmark data set, with bench/compare.sh:
#   1. two equal 1 GiB files (fcomp -c against cmp);
#   2. two 1 GiB files that differ in the last byte (the same);
#   3. the 20,000-file tree against a copy of itself (fcomp -c +r against diff -rq).
# The files are read once before the runs, so the page cache is warm: the figures measure the
# compare, not the disk. Peak memory is in the "peak" column.
#
# usage: bench/compare_files.sh DATA [RUNS] [SCRATCH]
#   DATA     the benchmark data set (made by make-dataset): DATA/tree/ and
#            DATA/big/{a,b,c}.bin
#   RUNS     runs of each command (default 5)
#   SCRATCH  where the copy of the tree goes (default: a new directory beside DATA); removed
#            at the end
#   Build first: cmake --workflow --preset release (programs in build/bin); FSUITE_BIN names
#   another directory of programs.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ] || [ ! -f "$1/big/c.bin" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/ and big/{a,b,c}.bin)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
bin=$(built_directory fcomp)
scratch=${3:-$(mktemp -d "$(dirname "$data")/compare-bench-XXXXXX")}
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

compare="$here/compare.sh"
big="$data/big"
cp -r "$data/tree" "$scratch/tree"
cat "$big/a.bin" "$big/b.bin" "$big/c.bin" >/dev/null
files=$(find "$data/tree" -type f | wc -l)
echo "big files: $(stat -c %s "$big/a.bin") bytes; tree: $files files"
echo

# The verdicts first: fcomp must find the equal pair equal and the other different.
"$bin/fcomp" -c -t "$big/a.bin" "$big/b.bin" >/dev/null 2>&1
offset=$("$bin/fcomp" -c -t "$big/a.bin" "$big/c.bin" 2>/dev/null)
echo "a.bin against c.bin:$offset"
echo

echo "== two equal 1 GiB files"
"$compare" -n "$runs" -- \
  "'$bin/fcomp' -c '$big/a.bin' '$big/b.bin'" \
  "cmp '$big/a.bin' '$big/b.bin'"
echo

echo "== two 1 GiB files that differ in the last byte"
"$compare" -n "$runs" -- \
  "'$bin/fcomp' -c '$big/a.bin' '$big/c.bin'" \
  "cmp '$big/a.bin' '$big/c.bin'"
echo

echo "== the tree against a copy of itself"
"$compare" -n "$runs" -c "$files" -- \
  "'$bin/fcomp' -c +r '$data/tree/' '$scratch/tree/'" \
  "diff -rq '$data/tree' '$scratch/tree'"
