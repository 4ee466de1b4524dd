#!/usr/bin/env bash
# Times a recursive walk of one chain of nested directories at several depths (100, 500,
# 1.000 and 1.500 levels, one file in each), flist +r against find(1) listing the same
# tree, and prints the median wall times, the ratio flist / find at each depth and the
# ratio of each depth's flist time to the time at 500 levels: a walk whose cost grows
# linearly with the depth stays near 3 at 1.500 levels.
#
# usage: bench/depth.sh [RUNS] [DEPTH...]
#   Build first: cmake --workflow --preset release (FLIST names another flist program).
set -euo pipefail

runs=${1:-9}
shift || true
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(100 500 1000 1500)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
flist=$(built_program flist FLIST)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A chain of DEPTH directories named "d" below tree/, each holding f.txt: the path of the
# deepest file stays far below the path limit (2 bytes a level).
make_chain() {
  local depth=$1 path=tree$1
  mkdir "$path"
  for ((level = 0; level < depth; level++)); do
    path+=/d
    mkdir "$path"
    : >"$path/f.txt"
  done
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Median wall time in seconds of `bash -c COMMAND` over the runs, output discarded.
time_of() {
  local command=$1 start end
  for ((r = 0; r < runs; r++)); do
    start=${EPOCHREALTIME/[.,]/}
    bash -c "$command" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/[.,]/}
    echo $((end - start))
  done | median | awk '{ printf "%.6f", $1 / 1e6 }'
}

declare -A flist_time find_time
for depth in "${depths[@]}"; do
  make_chain "$depth"
  suite="$(printf '%q' "$flist") +r tree$depth/"
  find_cmd="find tree$depth -printf '%s %TY-%Tm-%Td %TH:%TM %p\n'"
  # The listing must hold every file find sees, and the first walk puts the tree in the cache.
  listed=$(bash -c "$suite" 2>/dev/null | grep -c 'f\.txt *$' || true)
  if [ "$listed" != "$depth" ]; then
    echo "$0: flist listed $listed files at depth $depth, find $depth" >&2
    exit 1
  fi
  bash -c "$find_cmd" >/dev/null
  flist_time[$depth]=$(time_of "$suite")
  find_time[$depth]=$(time_of "$find_cmd")
done

base=${flist_time[500]:-${flist_time[${depths[0]}]}}
echo "one chain of directories, a file in each; median of $runs runs each"
printf '%8s  %12s  %12s  %16s  %18s\n' levels "flist s" "find s" "ratio flist/find" "flist / flist@500"
for depth in "${depths[@]}"; do
  awk -v d="$depth" -v s="${flist_time[$depth]}" -v f="${find_time[$depth]}" -v b="$base" \
    'BEGIN { printf "%8d  %12.4f  %12.4f  %16.2f  %18.2f\n", d, s, f, (f > 0 ? s / f : 0), (b > 0 ? s / b : 0) }'
done
