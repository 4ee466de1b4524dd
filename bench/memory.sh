#!/usr/bin/env bash
# Peak memory of ffind, fcopy and fdel over a tree of many files: the benchmark tree (20,000 files)
# and a generated tree of FILES small files (default 1,000,000) in directories of 1,000 files
# each, on tmpfs. The per-file work is queued in a bounded pool, so the peak should not grow
# with the number of files. Prints the peak resident set of each run (/usr/bin/time %M) and
# its wall time.
#
# usage: bench/memory.sh DATA [FILES]
#   DATA is the data directory made by make-dataset (DATA/tree).
#   Build first: cmake --workflow --preset release (FSUITE_BIN names another directory).
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [FILES]   (DATA holds tree/)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
count=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
bin=$(built_directory ffind fdel fcopy)
scratch=$(mktemp -d /dev/shm/memory-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
sample=$scratch/time.txt

# Runs a command in the scratch directory and prints its peak memory and wall time.
measure() {
  local label=$1
  shift
  (cd "$scratch" && /usr/bin/time -o "$sample" -f '%M %e' "$@" >/dev/null 2>&1) || true
  read -r kb seconds <"$sample"
  printf '%-44s peak %8d KB  %8.2f s\n' "$label" "$kb" "$seconds"
}

echo "workers: FSUITE_THREADS=${FSUITE_THREADS:-unset}, $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
cp -r "$data/tree" "$scratch/tree"
files=$(find "$scratch/tree" -type f | wc -l)
measure "ffind +r over $files files" "$bin/ffind" +r '[needle]' tree/
measure "fcopy -c -t +r of $files files" "$bin/fcopy" -c -t +r tree/ copy/
rm -rf "$scratch/copy"
measure "fdel -c +r of $files files" "$bin/fdel" -c +r tree/
rm -rf "$scratch/tree"

# The generated tree: directories of 1,000 files of a few bytes each.
python3 - "$scratch/many" "$count" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    if n % 1000 == 0:
        directory = os.path.join(root, "d%04d" % (n // 1000))
        os.makedirs(directory)
    with open(os.path.join(directory, "f%06d.txt" % n), "w") as f:
        f.write("a needle %d\n" % n)
EOF
measure "ffind +r over $count files" "$bin/ffind" +r '[needle]' many/
measure "fcopy -c -t +r of $count files" "$bin/fcopy" -c -t +r many/ copy/
rm -rf "$scratch/copy"
measure "fdel -c +r of $count files" "$bin/fdel" -c +r many/
