#!/usr/bin/env bash
# Times fcopy and fmove against their Linux peers on the benchmark data set, with
# bench/compare.sh, and ends with one table of the ratios (suite time / peer time, medians):
#   1. a recursive copy of the tree onto the scratch file system: fcopy -c -t +r with the
#      workers the machine gives, with FSUITE_THREADS=1 and, with BASELINE_BIN set, the fcopy
#      of that directory (an earlier build), side by side against cp -r (side_by_side.sh);
#      then fcopy against cp -a and rsync -a, which keep times and modes as fcopy does;
#      and, to show what a second thread can gain here, two cp -r at once against one;
#   2. the same onto a memory file system (/dev/shm);
#   3. one big file (fcopy against cp);
#   4. a sparse file of 4.5 GB holding 1 MB of data (fcopy against cp);
#   5. moving the big file and the tree to another file system, /dev/shm, and the tree back
#      from there (fmove against mv; the tree's moves also with FSUITE_THREADS=1 and the
#      baseline's fmove).
#
# usage: bench/copy.sh DATA [RUNS] [SCRATCH]
#   DATA     the data set: DATA/tree/ and DATA/big/a.bin
#   RUNS     runs of each command (default 5)
#   SCRATCH  where the copies go, on the file system to measure (default: a new directory
#            beside DATA); removed at the end
#   Build first: cmake --workflow --preset release (programs in build/bin); FSUITE_BIN names
#   another directory of programs, BASELINE_BIN an earlier build to compare with. rsync is
#   left out where it is not installed.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ] || [ ! -f "$1/big/a.bin" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/ and big/a.bin)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
bin=$(built_directory fcopy fmove)
scratch=${3:-$(mktemp -d "$(dirname "$data")/copy-bench-XXXXXX")}
mkdir -p "$scratch"
shm=""
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$scratch")" ]; then
  shm=$(mktemp -d /dev/shm/copy-bench-XXXXXX)
fi
trap 'rm -rf "$scratch" ${shm:+"$shm"}' EXIT
baseline=${BASELINE_BIN:-}
[ -z "$baseline" ] || baseline=$(cd "$baseline" && pwd)
have_rsync=$(command -v rsync >/dev/null && echo yes || echo no)

compare="$here/compare.sh"
files=$(find "$data/tree" -type f | wc -l)
big=$(stat -c %s "$data/big/a.bin")
echo "tree: $files files; big file: $big bytes; scratch: $(df --output=fstype "$scratch" | tail -n 1)"
echo "workers: FSUITE_THREADS=${FSUITE_THREADS:-unset}, $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

table=()
# Runs compare.sh with a title for the table; the suite's command comes first.
measure() {
  local title=$1
  shift
  echo "== $title"
  local output
  output=$("$compare" "$@")
  echo "$output"
  echo
  while IFS= read -r line; do
    case "$line" in
      *ratio*) table+=("$(printf '%-34s %-44s %s' "$title" "$(echo "$line" | cut -c1-44 | sed 's/ *$//')" "${line##*ratio suite/peer }")") ;;
    esac
  done <<<"$output"
}

# Runs side_by_side.sh with a title for the table: the peer's command first, then the suite's
# program `$2` (fcopy, fmove) with the arguments `$3` as the machine gives its workers, on
# one thread and, with BASELINE_BIN, the baseline's; the rest are side_by_side.sh's options.
measure_threads() {
  local title=$1 program=$2 args=$3 peer=$4
  shift 4
  local commands=("'$bin/$program' $args" "FSUITE_THREADS=1 '$bin/$program' $args")
  local labels=("workers" "1 thread")
  if [ -n "$baseline" ]; then
    commands+=("'$baseline/$program' $args")
    labels+=("baseline")
  fi
  echo "== $title"
  local output
  output=$("$here/side_by_side.sh" "$@" -- "$peer" "${commands[@]}")
  echo "$output"
  echo
  local n=0
  while IFS= read -r line; do
    case "$line" in
      "  ratio to peer "*)
        table+=("$(printf '%-34s %-44s %s' "$title" "${labels[$n]} against ${peer%% *}" "$(echo "$line" | awk '{print $4}')")")
        n=$((n + 1)) ;;
    esac
  done <<<"$output"
}

tree_peers=("cp -a '$data/tree' '\$T/tree'")
[ "$have_rsync" = yes ] && tree_peers+=("rsync -a '$data/tree/' '\$T/tree/'")

for target in "$scratch" ${shm:+"$shm"}; do
  kind=$(df --output=fstype "$target" | tail -n 1 | tr -d ' ')
  peers=()
  for peer in "${tree_peers[@]}"; do peers+=("${peer//\$T/$target}"); done
  measure_threads "tree onto $kind" fcopy "-c -t +r '$data/tree/' '$target/tree/'" \
    "cp -r '$data/tree' '$target/tree'" -n "$runs" -p "rm -rf '$target/tree'"
  measure "tree onto $kind" -n "$runs" -p "rm -rf '$target/tree'" -- \
    "'$bin/fcopy' -c -t +r '$data/tree/' '$target/tree/'" "${peers[@]}"
done
# What a second thread can gain on this machine and file system: two cp -r of the tree at
# once against one. A copy with two threads is at best this ratio over two of one copy's time.
measure "two cp -r at once, against one" -n "$runs" -p "rm -rf '$scratch/tree' '$scratch/tree2'" -- \
  "cp -r '$data/tree' '$scratch/tree' & cp -r '$data/tree' '$scratch/tree2'; wait" \
  "cp -r '$data/tree' '$scratch/tree'"
rm -rf "$scratch/tree2"
# Both copies must hold the same files with the same contents.
"$bin/fcopy" -c -t +r "$data/tree/" "$scratch/check/"
diff -r -q "$data/tree" "$scratch/check" >/dev/null || { echo "$0: the tree copy differs" >&2; exit 1; }
rm -rf "$scratch/check" "$scratch/tree"

# Each run starts with the last copy written back and its blocks freed: otherwise a run pays
# for the writeback of the gigabyte the run before it left dirty, and the medians swing fourfold.
measure "one big file" -n "$runs" -p "rm -f '$scratch/big.bin' && sync -f '$scratch'" -- \
  "'$bin/fcopy' -c -t '$data/big/a.bin' '$scratch/big.bin'" \
  "cp '$data/big/a.bin' '$scratch/big.bin'"
rm -f "$scratch/big.bin"

# 4.5 GB, of which 1 MB at the start and 1 MB at the end are data.
sparse="$scratch/sparse.src"
head -c 1048576 "$data/big/a.bin" >"$sparse"
truncate -s $(( (9 << 30) / 2 - 1048576 )) "$sparse"
head -c 1048576 "$data/big/a.bin" >>"$sparse"
measure "sparse file of 4.5 GB" -n "$runs" -p "rm -f '$scratch/sparse.bin'" -- \
  "'$bin/fcopy' -c -t '$sparse' '$scratch/sparse.bin'" \
  "cp '$sparse' '$scratch/sparse.bin'"
"$bin/fcopy" -c -t "$sparse" "$scratch/sparse.bin"
echo "blocks of the sparse source $(stat -c %b "$sparse"), of fcopy's copy $(stat -c %b "$scratch/sparse.bin")"
rm -f "$sparse" "$scratch/sparse.bin"
echo

if [ -n "$shm" ]; then
  measure "move of the big file to tmpfs" -n "$runs" \
    -p "rm -f '$shm/big.bin' && cp '$data/big/a.bin' '$scratch/move.bin'" -- \
    "'$bin/fmove' -c -t '$scratch/move.bin' '$shm/big.bin'" \
    "mv '$scratch/move.bin' '$shm/big.bin'"
  measure_threads "move of the tree to tmpfs" fmove "-c -t +r '$scratch/tree/' '$shm/tree/'" \
    "mv '$scratch/tree' '$shm/tree'" -n "$runs" \
    -p "rm -rf '$shm/tree' '$scratch/tree' && cp -a '$data/tree' '$scratch/tree'"
  # Onto the disk file system the moved files are flushed before their sources go.
  measure "move of the tree from tmpfs" -n "$runs" \
    -p "rm -rf '$shm/tree' '$scratch/tree' && cp -a '$data/tree' '$shm/tree'" -- \
    "'$bin/fmove' -c -t +r '$shm/tree/' '$scratch/tree/'" \
    "mv '$shm/tree' '$scratch/tree'"
else
  echo "== moves across file systems skipped: /dev/shm is missing or on the scratch file system"
fi

echo "== ratios, suite / peer (medians of $runs runs; below 1: the suite is faster)"
printf '%s\n' "${table[@]}"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
