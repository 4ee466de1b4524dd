#!/usr/bin/env bash
# Times a recursive walk for '*.txt' that reads each selected entry's status, the suite's
# walker (walk_bench) against find(1) doing the same job, on one tree, and prints the
# medians, the entries per second and the ratio suite / find (see compare.sh).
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

suite="$(printf '%q' "$bench") $(printf '%q' "$tree") '*.txt'"
find_cmd="find $(printf '%q' "$tree") -name '*.txt' -printf '%s %T@ %p\n'"

# The suite's patterns ignore case, so the walker must select what find -iname finds; these
# walks also put the tree in the cache for every timed run.
selected=$(bash -c "$suite" 2>/dev/null | wc -l)
expected=$(find "$tree" -iname '*.txt' | wc -l)
entries=$(find "$tree" -mindepth 1 | wc -l)
if [ "$selected" != "$expected" ]; then
  echo "$0: the walker selected $selected entries, find $expected" >&2
  exit 1
fi
bash -c "$find_cmd" >/dev/null

echo "tree: $entries entries, $selected selected by *.txt (any case); median of $runs runs each, entries/s"
"$here/compare.sh" -n "$runs" -c "$entries" -- "$suite" "$find_cmd"
