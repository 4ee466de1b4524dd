#!/usr/bin/env bash
# Times ffind against grep -Fn and ripgrep (rg -Fn -a -uuu, which, like ffind, searches
# binary and hidden files) on three searches: one word in the 200 MiB corpus, one word in
# every file of the tree, and two words at once in the corpus. Every program writes its
# output into a file: grep stops at its first match when its output is /dev/null. The page
# cache is warmed first, and ffind's line numbers are checked against the data set's record.
# Prints the median wall times, peak memory and the ratio of each run to ripgrep's
# (side_by_side.sh): ffind with its workers as the machine gives them, ffind on one thread
# (FSUITE_THREADS=1), with BASELINE_FFIND set an earlier ffind, and grep. Ends with the system
# calls per file of the tree search (strace), where strace is installed.
#
# usage: bench/find.sh DATA [RUNS]
#   DATA is the data directory made by make-dataset (DATA/text/corpus.txt, DATA/tree).
#   Build first: cmake --workflow --preset release (FFIND names another ffind program,
#   BASELINE_FFIND an earlier build's to compare with).
#   ripgrep is installed with apt-get where it is missing.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -f "$1/text/corpus.txt" ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS]   (DATA/text/corpus.txt and DATA/tree are searched)" >&2
  exit 2
fi
data=$1
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
ffind=$(built_program ffind FFIND)
baseline=${BASELINE_FFIND:-}
[ -z "$baseline" ] || baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
if ! command -v rg >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q ripgrep >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q ripgrep >/dev/null; }
fi
cd "$data"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
q=$(printf '%q' "$out")
f=$(printf '%q' "$ffind")
b=$(printf '%q' "$baseline")

# PATH:LINE for every line of ffind's hit lines of needle, each line once, as grep counts them.
hit_lines() {
  awk -F'[(]needle[)]' '{ n = split($2, at, ", "); last = "";
    for (i = 2; i <= n; i++) if (at[i] != last) { print $1 ":" at[i]; last = at[i] } }'
}

# Warms the cache and checks the lines found against the record of the data set.
"$ffind" -t '[needle]' text/corpus.txt | hit_lines | sed 's/^[^:]*://' >"$out"
if ! cmp -s "$out" expected/corpus-needles.txt; then
  echo "$0: ffind's lines of needle in the corpus differ from expected/corpus-needles.txt" >&2
  exit 1
fi
"$ffind" -t +r '[needle]' 'tree/' | hit_lines | LC_ALL=C sort >"$out"
if ! LC_ALL=C sort expected/tree-needles.txt | cmp -s - "$out"; then
  echo "$0: ffind's lines of needle in the tree differ from expected/tree-needles.txt" >&2
  exit 1
fi
cat text/corpus.txt >/dev/null
grep -Fnra needle tree >/dev/null

# The ffind commands of one search: as the machine gives its workers, on one thread, and
# the baseline's; `$1` is ffind's arguments.
ffind_runs() {
  printf '%s\n' "$f $1 >$q"
  printf '%s\n' "FSUITE_THREADS=1 $f $1 >$q"
  if [ -n "$baseline" ]; then printf '%s\n' "$b $1 >$q"; fi
}

# One search: ripgrep (the peer), the ffind runs, then grep for comparison.
search() {
  local ripgrep=$1 args=$2 grep_command=$3
  local commands=()
  mapfile -t commands < <(ffind_runs "$args")
  "$here/side_by_side.sh" -n "$runs" -- "$ripgrep >$q" "${commands[@]}" "$grep_command >$q"
}

echo "workers: FSUITE_THREADS=${FSUITE_THREADS:-unset}, $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "-- one word in the corpus (200 MiB), median of $runs runs each, output into a file"
search "rg -Fn -a -uuu needle text/corpus.txt" "'[needle]' text/corpus.txt" \
  "grep -Fn needle text/corpus.txt"
echo "-- one word in every file of the tree"
search "rg -Fn -a -uuu needle tree" "+r '[needle]' 'tree/'" "grep -Fnra needle tree"
echo "-- two words at once in the corpus"
search "rg -Fn -a -uuu -e needle -e Übersicht text/corpus.txt" "'[needle' 'Übersicht]' text/corpus.txt" \
  "grep -Fn -e needle -e Übersicht text/corpus.txt"

# The system calls per file of the tree search (strace -f -c, where strace is installed): the
# calls each program makes for the files it reads, threads included.
if command -v strace >/dev/null; then
  files=$(find tree -type f | wc -l)
  calls_per_file() {
    strace -f -c -o "$out" "$@" >/dev/null 2>&1 || true
    awk -v files="$files" '$NF == "total" { printf "%8d calls  %5.2f per file", $4, $4 / files }' "$out"
  }
  echo "-- system calls of the tree search, $files files"
  printf '%s  rg -Fn -a -uuu needle tree\n' "$(calls_per_file rg -Fn -a -uuu needle tree)"
  printf '%s  ffind +r (its workers)\n' "$(calls_per_file "$ffind" +r '[needle]' 'tree/')"
  printf '%s  ffind +r, FSUITE_THREADS=1\n' \
    "$(FSUITE_THREADS=1 calls_per_file "$ffind" +r '[needle]' 'tree/')"
  if [ -n "$baseline" ]; then
    printf '%s  baseline ffind +r\n' "$(calls_per_file "$baseline" +r '[needle]' 'tree/')"
  fi
fi
