#!/usr/bin/env bash
# Times flist's default listing of a whole tree (time and size of every file, recursively)
# against find -printf writing the same fields and against ls -lR, first with the output
# discarded, then with the output written to a file, where the programs' buffering counts.
# Prints the median wall times and the ratios flist / peer (see compare.sh).
#
# usage: bench/list.sh DATA [RUNS]
#   DATA is the data directory; the tree listed is DATA/tree.
#   Build first: cmake --workflow --preset release (FLIST names another flist program).
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS]   (DATA/tree is listed)" >&2
  exit 2
fi
data=$1
runs=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
flist=$(built_program flist FLIST)
cd "$data"

# Every program writes to this file in turn in the second round.
out=$(mktemp)
trap 'rm -f "$out"' EXIT

suite="$(printf '%q' "$flist") +r tree/"
find_cmd="find tree -printf '%s %TY-%Tm-%Td %TH:%TM %p\n'"
ls_cmd="ls -lR tree"

# The listing must hold every file find sees (the closing lines come on top), and reading
# the tree once puts it in the cache for every timed run.
listed=$(bash -c "$suite" | grep -c '^[A-Z][a-z], ' || true)
files=$(find tree -type f | wc -l)
if [ "$listed" != "$files" ]; then
  echo "$0: flist listed $listed files, find found $files" >&2
  exit 1
fi
bash -c "$find_cmd" >/dev/null
bash -c "$ls_cmd" >/dev/null

echo "tree: $files files; median of $runs runs each"
echo "-- output to /dev/null"
"$here/compare.sh" -n "$runs" -- "$suite >/dev/null" "$find_cmd >/dev/null" "$ls_cmd >/dev/null"
echo "-- output to a file"
q=$(printf '%q' "$out")
"$here/compare.sh" -n "$runs" -- "$suite >$q" "$find_cmd >$q" "$ls_cmd >$q"
