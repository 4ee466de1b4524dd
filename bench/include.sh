#!/usr/bin/env bash
# Times the reading of a large include file: flist reads every line of a list of SIZE MB
# (default 100) as names and then leaves through its help, so that no name is looked up;
# wc -l, which only counts the lines, is the peer. Prints the median wall times, the peak
# memory and the ratio flist / wc (see compare.sh).
#
# usage: bench/include.sh [SIZE_MB] [RUNS]
#   Build first: cmake --workflow --preset release (FLIST names another flist program).
set -euo pipefail

size_mb=${1:-100}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
flist=$(built_program flist FLIST)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Paths of the usual shape, about 40 bytes a line.
awk -v bytes=$((size_mb * 1024 * 1024)) 'BEGIN {
  n = 0
  for (i = 0; n < bytes; i++) {
    line = sprintf("project/src/module%03d/file_%07d.txt", i % 997, i)
    print line; n += length(line) + 1
  }
}' > "$work/list"
echo "include file: $(wc -c < "$work/list") bytes, $(wc -l < "$work/list") lines"

# ESC leaves the help at once; "/?" after the include file keeps every name unlooked-up.
"$here/compare.sh" -n "$runs" -- \
  "printf '\\033' | $(printf '%q' "$flist") @$work/list /?" \
  "wc -l $work/list"
