#!/usr/bin/env bash
# Times fcopy and fmove against cp and mv on the benchmark data set, with bench/compare.sh:
#   1. a recursive copy of the tree (fcopy -c -t +r against cp -r, and cp -rp, which also
#      keeps times and modes as fcopy does);
#   2. one big file (fcopy against cp);
#   3. moving the big file to another file system, /dev/shm (fmove against mv).
#
# usage: bench/copy.sh DATA [RUNS] [SCRATCH]
#   DATA     the data set: DATA/tree/ and DATA/big/a.bin
#   RUNS     runs of each command (default 5)
#   SCRATCH  where the copies go, on the file system to measure (default: a new directory
#            beside DATA); removed at the end
#   Build first: cmake --workflow --preset release (programs in build/bin); FSUITE_BIN names
#   another directory of programs.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ] || [ ! -f "$1/big/a.bin" ]; then
  echo "usage: $0 DATA [RUNS] [SCRATCH]   (DATA holds tree/ and big/a.bin)" >&2
  exit 2
fi
data=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
bin=${FSUITE_BIN:-$here/../build/bin}
for program in fcopy fmove; do
  if [ ! -x "$bin/$program" ]; then
    echo "$0: $bin/$program is missing; run cmake --workflow --preset release first" >&2
    exit 2
  fi
done
scratch=${3:-$(mktemp -d "$(dirname "$data")/copy-bench-XXXXXX")}
mkdir -p "$scratch"
shm=""
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$scratch")" ]; then
  shm=$(mktemp -d /dev/shm/copy-bench-XXXXXX)
fi
trap 'rm -rf "$scratch" ${shm:+"$shm"}' EXIT

compare="$here/compare.sh"
files=$(find "$data/tree" -type f | wc -l)
big=$(stat -c %s "$data/big/a.bin")
echo "tree: $files files; big file: $big bytes; scratch: $(df --output=fstype "$scratch" | tail -n 1)"
echo

echo "== tree, recursive copy"
"$compare" -n "$runs" -p "rm -rf '$scratch/tree'" -- \
  "'$bin/fcopy' -c -t +r '$data/tree/' '$scratch/tree/'" \
  "cp -r '$data/tree' '$scratch/tree'" \
  "cp -rp '$data/tree' '$scratch/tree'"
# Both copies must hold the same files with the same contents.
"$bin/fcopy" -c -t +r "$data/tree/" "$scratch/check/"
diff -r -q "$data/tree" "$scratch/check" >/dev/null || { echo "$0: the tree copy differs" >&2; exit 1; }
rm -rf "$scratch/check"
echo

echo "== one big file"
"$compare" -n "$runs" -p "rm -f '$scratch/big.bin'" -- \
  "'$bin/fcopy' -c -t '$data/big/a.bin' '$scratch/big.bin'" \
  "cp '$data/big/a.bin' '$scratch/big.bin'"
rm -f "$scratch/big.bin"
echo

if [ -n "$shm" ]; then
  echo "== move of the big file to /dev/shm"
  "$compare" -n "$runs" -p "rm -f '$shm/big.bin' && cp '$data/big/a.bin' '$scratch/move.bin'" -- \
    "'$bin/fmove' -c -t '$scratch/move.bin' '$shm/big.bin'" \
    "mv '$scratch/move.bin' '$shm/big.bin'"
else
  echo "== move across file systems skipped: /dev/shm is missing or on the scratch file system"
fi
