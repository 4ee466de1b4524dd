#!/usr/bin/env bash
# Times fdel against find and rm on fresh copies of the benchmark tree, with bench/compare.sh:
#   1. the files only (fdel -c +r against find -type f -delete); the directories stay;
#   2. the whole tree (fdel -c +r +sID with the tree named twice: the first argument deletes
#      the files, the second removes the directories the first one emptied) against rm -rf.
#      The removal climbs up to the tree's own directory, which goes too once it is empty.
# After each part the script says what fdel left behind.
#
# usage: bench/delete.sh DATA [RUNS] [SCRATCH]
#   DATA     the benchmark data set (made by make-dataset): DATA/tree/
#   RUNS     runs of each command (default 5)
#   SCRATCH  where the copies to delete go, on the file system to measure (default: a new
#            directory beside DATA); removed at the end
#   Build first: cmake --workflow --preset release (programs in build/bin); FSUITE_BIN names
#   another directory of programs.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
bin=${FSUITE_BIN:-$here/../build/bin}
if [ ! -x "$bin/fdel" ]; then
  echo "$0: $bin/fdel is missing; run cmake --workflow --preset release first" >&2
  exit 2
fi
scratch=${3:-$(mktemp -d "$(dirname "$data")/delete-bench-XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
trap 'rm -rf "$scratch"' EXIT

compare="$here/compare.sh"
files=$(find "$data/tree" -type f | wc -l)
directories=$(find "$data/tree" -mindepth 1 -type d | wc -l)
echo "tree: $files files in $directories directories below it; scratch: $(df --output=fstype "$scratch" | tail -n 1)"
echo

# Every run works on a fresh copy; the copy is made untimed, and its pages are written out so
# that the deletion does not pay for the copy's writing.
fresh="rm -rf '$scratch/tree' && cp -r '$data/tree' '$scratch/tree' && sync -f '$scratch'"
# Paths relative to the scratch directory: a directory removal climbs no further than the
# name given.
cd_scratch="cd '$scratch' &&"

echo "== files only"
"$compare" -n "$runs" -p "$fresh" -c "$files" -- \
  "$cd_scratch '$bin/fdel' -c +r tree/" \
  "$cd_scratch find tree -type f -delete"
eval "$fresh"
(cd "$scratch" && "$bin/fdel" -c -t +r tree/)
echo "left by fdel: $(find "$scratch/tree" -type f | wc -l) files"
echo

echo "== the tree with its directories"
"$compare" -n "$runs" -p "$fresh" -c "$files" -- \
  "$cd_scratch '$bin/fdel' -c +r +sID tree/ tree/" \
  "$cd_scratch rm -rf tree"
eval "$fresh"
(cd "$scratch" && "$bin/fdel" -c -t +r +sID tree/ tree/)
if [ -e "$scratch/tree" ]; then
  echo "left by fdel: $(find "$scratch/tree" | wc -l) entries, the tree's own directory included"
else
  echo "left by fdel: nothing"
fi
