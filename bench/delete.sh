#!/usr/bin/env bash
# Times fdel against find and rm on fresh copies of the benchmark tree, side by side
# (bench/side_by_side.sh: alternating runs, medians, the ratio of each fdel run to the peer):
#   1. the files only (fdel -c +r against find -type f -delete) in SCRATCH (by default beside
#      DATA, so on DATA's file system); the directories stay;
#   2. the same in a directory on tmpfs (/dev/shm);
#   3. the whole tree on tmpfs (fdel -c +r +sID with the tree named twice: the first argument
#      deletes the files, the second removes the directories the first one emptied) against
#      rm -rf. The removal climbs up to the tree's own directory, which goes too once it is
#      empty.
# Each fdel runs with the workers it takes by itself (several on a disk, its own thread alone
# on a file system in memory), and again with FSUITE_THREADS=1 (one thread); with
# BASELINE_BIN set, the fdel of that directory (an earlier build) runs beside them. After each
# part the script says what fdel left behind, and at the end it prints the ratios of all three
# cases in one table.
#
# usage: bench/delete.sh DATA [RUNS] [SCRATCH]
#   DATA     the benchmark data set (made by make-dataset): DATA/tree/
#   RUNS     runs of each command (default 5)
#   SCRATCH  where the copies of part 1 go, on the file system to measure (default: a new
#            directory beside DATA); removed at the end
#   Build first: cmake --workflow --preset release (programs in build/bin); FSUITE_BIN names
#   another directory of programs, BASELINE_BIN an earlier build to compare with.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
bin=$(built_directory fdel)
baseline=${BASELINE_BIN:-}
scratch=${3:-$(mktemp -d "$(dirname "$data")/delete-bench-XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
memory=$(mktemp -d /dev/shm/delete-bench-XXXXXX)
trap 'rm -rf "$scratch" "$memory"' EXIT

side_by_side="$here/side_by_side.sh"
files=$(find "$data/tree" -type f | wc -l)
directories=$(find "$data/tree" -mindepth 1 -type d | wc -l)
echo "tree: $files files in $directories directories below it"
echo "workers: FSUITE_THREADS=${FSUITE_THREADS:-unset}, $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The fdel commands of one case: as the machine gives its workers, on one thread, and the
# baseline's. `$1` is the directory to work in, the rest fdel's arguments.
fdel_runs() {
  local where=$1
  shift
  local args="$*"
  printf '%s\n' "cd '$where' && '$bin/fdel' $args"
  printf '%s\n' "cd '$where' && FSUITE_THREADS=1 '$bin/fdel' $args"
  if [ -n "$baseline" ]; then printf '%s\n' "cd '$where' && '$baseline/fdel' $args"; fi
}

# The summary table: one row per case, the ratios to the peer of fdel with its own workers,
# on one thread and of the baseline.
table=()

# One case in directory `$1`, the peer command `$2`, fdel's arguments `$3`; `$4` names the
# case in the table and `$5` is its goal.
run_case() {
  local where=$1 peer=$2 args=$3 name=$4 goal=$5
  # Every run works on a fresh copy; the copy is made untimed, and its pages are written out
  # so that the deletion does not pay for the copy's writing.
  local fresh="rm -rf '$where/tree' && cp -r '$data/tree' '$where/tree' && sync -f '$where'"
  local commands=() output ratios
  mapfile -t commands < <(fdel_runs "$where" "$args")
  output=$("$side_by_side" -n "$runs" -p "$fresh" -c "$files" -- "cd '$where' && $peer" "${commands[@]}")
  echo "$output"
  ratios=$(echo "$output" | awk '$1 == "ratio" && $3 == "peer" { printf "%10s", $4 }')
  table+=("$(printf '%-42s %5s %s' "$name" "$goal" "$ratios")")
  eval "$fresh"
}

left_files() { echo "left by fdel: $(find "$1/tree" -type f | wc -l) files"; }

for part in "files only, $(df --output=fstype "$scratch" | tail -n 1):$scratch" "files only, tmpfs:$memory"; do
  where=${part#*:}
  echo "== ${part%%:*}"
  goal=1.00
  [ "$where" = "$scratch" ] && goal=0.50
  run_case "$where" "find tree -type f -delete" "-c +r tree/" \
    "${part%%:*} (find -type f -delete)" "$goal"
  (cd "$where" && "$bin/fdel" -c -t +r tree/)
  left_files "$where"
  echo
done

echo "== the tree with its directories, tmpfs"
run_case "$memory" "rm -rf tree" "-c +r +sID tree/ tree/" "the whole tree, tmpfs (rm -rf)" 1.00
(cd "$memory" && "$bin/fdel" -c -t +r +sID tree/ tree/)
if [ -e "$memory/tree" ]; then
  echo "left by fdel: $(find "$memory/tree" | wc -l) entries, the tree's own directory included"
else
  echo "left by fdel: nothing"
fi

echo
echo "== ratios to the peer (median fdel time / median peer time; below 1.00 fdel is faster)"
header=$(printf '%10s%10s' "workers" "1 thread")
[ -n "$baseline" ] && header="$header$(printf '%10s' "baseline")"
printf '%-42s %5s %s\n' "case" "goal" "$header"
printf '%s\n' "${table[@]}"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
