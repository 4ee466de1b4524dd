#!/usr/bin/env bash
# Times a recursive walk for '*.txt' that reads each selected entry's status, the suite's
# walker (walk_bench) against find(1) doing the same job, on one tree, and prints the
# medians, the entries per second and the ratio suite / find.
#
# usage: bench/walk.sh TREE [RUNS]
#   Build first: cmake --preset bench && cmake --build --preset bench
#   WALK_BENCH names another walk_bench program.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 TREE [RUNS]" >&2
  exit 2
fi
tree=$1
runs=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
bench=${WALK_BENCH:-$here/../build/bench/bin/walk_bench}
if [ ! -x "$bench" ]; then
  echo "$0: $bench is missing; build the preset 'bench' first" >&2
  exit 2
fi

run_suite() { "$bench" "$tree" '*.txt' >/dev/null 2>&1; }
run_find() { find "$tree" -name '*.txt' -printf '%s %T@ %p\n' >/dev/null; }

# Wall time of one run in nanoseconds.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Both read the tree once first, so every timed run finds it in the cache.
run_suite
run_find

suite_times=()
find_times=()
for _ in $(seq "$runs"); do
  suite_times+=("$(nanoseconds run_suite)")
  find_times+=("$(nanoseconds run_find)")
done
suite=$(printf '%s\n' "${suite_times[@]}" | median)
found=$(printf '%s\n' "${find_times[@]}" | median)

# The suite's patterns ignore case, so the walker must select what find -iname finds.
selected=$("$bench" "$tree" '*.txt' 2>/dev/null | wc -l)
expected=$(find "$tree" -iname '*.txt' | wc -l)
entries=$(find "$tree" -mindepth 1 | wc -l)
if [ "$selected" != "$expected" ]; then
  echo "$0: the walker selected $selected entries, find $expected" >&2
  exit 1
fi

awk -v s="$suite" -v f="$found" -v n="$entries" -v k="$selected" -v r="$runs" 'BEGIN {
  printf "tree: %d entries, %d selected by *.txt (any case); median of %d runs each\n", n, k, r
  printf "suite walk_bench: %8.4f s  %10.0f entries/s  %10.0f selected/s\n", s / 1e9, n / (s / 1e9), k / (s / 1e9)
  printf "find -printf:     %8.4f s  %10.0f entries/s  %10.0f selected/s\n", f / 1e9, n / (f / 1e9), k / (f / 1e9)
  printf "ratio suite / find: %.3f\n", s / f
}'
