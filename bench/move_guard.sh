#!/usr/bin/env bash
# What fmove's guard costs (a name the run has moved a file into is never replaced by a later
# source of the run): times fmove with the guard against fmove built without it, with
# bench/compare.sh, and prints the ratios (with / without, medians; the goal is 1.05 or less):
#   1. a recursive move of the data set's tree within one file system (renames);
#   2. the same onto a memory file system (/dev/shm), where the moved files are copied;
#   3. the same within the memory file system, where no disk is waited for.
# Then built_names_bench gives the memory the guard holds per moved file for 1,000,000 files.
#
# usage: bench/move_guard.sh DATA [RUNS] [SCRATCH]
#   DATA     the data set: DATA/tree/
#   RUNS     runs of each command (default 7)
#   SCRATCH  where the moves go (default: a new directory beside DATA); removed at the end
#   The programs with the guard come from the preset 'bench' (build/bench), those without it
#   from the same build configured with -DFSUITE_MOVE_GUARD=OFF (build/bench-without-guard);
#   both are built (or brought up to date) here first.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
with=$source_dir/build/bench/bin
without=$source_dir/build/bench-without-guard/bin

# Both builds are brought up to date with the sources (nothing to do when they are).
[ -f "$source_dir/build/bench/CMakeCache.txt" ] || (cd "$source_dir" && cmake --preset bench >/dev/null)
cmake --build "$source_dir/build/bench" --target fmove built_names_bench -j 2 >/dev/null
if [ ! -f "$source_dir/build/bench-without-guard/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$source_dir/build/bench-without-guard" -DCMAKE_BUILD_TYPE=Release \
    -DFSUITE_TESTS=OFF -DFSUITE_MAN=OFF -DFSUITE_MOVE_GUARD=OFF >/dev/null
fi
cmake --build "$source_dir/build/bench-without-guard" --target fmove -j 2 >/dev/null

scratch=${3:-$(mktemp -d "$(dirname "$data")/move-guard-bench-XXXXXX")}
mkdir -p "$scratch"
shm=""
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$scratch")" ]; then
  shm=$(mktemp -d /dev/shm/move-guard-bench-XXXXXX)
fi
trap 'rm -rf "$scratch" ${shm:+"$shm"}' EXIT

files=$(find "$data/tree" -type f | wc -l)
echo "tree: $files files; scratch: $(df --output=fstype "$scratch" | tail -n 1 | tr -d ' ')"
echo

# Both builds must move the whole tree; a template that builds one name per directory must
# be refused by the build with the guard only (status 4: the files after the first stay).
for build in "$with" "$without"; do
  cp -a "$data/tree" "$scratch/tree"
  "$build/fmove" -c -t +r "$scratch/tree/" "$scratch/moved/"
  [ "$(find "$scratch/tree" -type f | wc -l)" = 0 ] &&
    [ "$(find "$scratch/moved" -type f | wc -l)" = "$files" ] ||
    { echo "$0: $build/fmove left files behind" >&2; exit 1; }
  rm -rf "$scratch/tree" "$scratch/moved"
  cp -a "$data/tree" "$scratch/tree"
  status=0
  "$build/fmove" -c -t -b -a +r "$scratch/tree/*" "$scratch/moved/one" 2>/dev/null || status=$?
  expected=$([ "$build" = "$with" ] && echo 4 || echo 0)
  [ "$status" = "$expected" ] ||
    { echo "$0: $build/fmove onto one name ended with $status, not $expected" >&2; exit 1; }
  rm -rf "$scratch/tree" "$scratch/moved"
done

table=()
# Times the command with the guard against the same command without it.
measure() {
  local title=$1 prepare=$2 arguments=$3
  echo "== $title"
  local output
  output=$("$here/compare.sh" -n "$runs" -c "$files" -p "$prepare" -- \
    "'$with/fmove' $arguments" "'$without/fmove' $arguments")
  echo "$output"
  echo
  table+=("$(printf '%-44s %s' "$title" "${output##*ratio suite/peer }")")
}

# Each run starts on a fresh copy of the tree, written out first so that no flush of it
# falls into the timed run.
fresh="rm -rf '$scratch/tree' '$scratch/moved' ${shm:+'$shm/tree' '$shm/moved'} && cp -a '$data/tree' '$scratch/tree' && sync"
measure "tree moved within one file system" "$fresh" \
  "-c -t +r '$scratch/tree/' '$scratch/moved/'"
if [ -n "$shm" ]; then
  measure "tree moved onto tmpfs" "$fresh" "-c -t +r '$scratch/tree/' '$shm/moved/'"
  # Within a memory file system no disk is waited for: the guard's own work shows most.
  measure "tree moved within tmpfs" "$fresh && cp -a '$data/tree' '$shm/tree'" \
    "-c -t +r '$shm/tree/' '$shm/moved/'"
fi

echo "== ratios, with the guard / without it (medians of $runs runs; goal: 1.05 or less)"
printf '%s\n' "${table[@]}"
echo

echo "== memory of the guard for 1,000,000 moved files"
mkdir "$scratch/names"
"$with/built_names_bench" "$scratch/names" 1000000
