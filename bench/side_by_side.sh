#!/usr/bin/env bash
# Runs one or more commands of the suite and one Linux peer side by side with compare.sh
# (alternating runs, medians) and prints, after compare.sh's lines, the ratio of each suite
# command to the peer: below 1.00 the suite is faster.
#
#   side_by_side.sh [-n RUNS] [-p PREPARE] [-c COUNT] -- 'PEER COMMAND' 'SUITE COMMAND' ['SUITE COMMAND'...]
#
# The options are compare.sh's. The peer comes first so that compare.sh's own ratio column
# reads peer/suite; the lines "ratio to peer" below it read suite/peer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ $# -ge 2 ] || { echo "usage: side_by_side.sh [compare options] -- PEER SUITE..." >&2; exit 2; }

output=$("$here/compare.sh" "${options[@]}" -- "$@")
echo "$output"
# The median wall time is the field after "median" on each line, in the order of the commands.
echo "$output" | awk '
  { for (i = 1; i < NF; i++) if ($i == "median") t[NR] = $(i + 1); m[NR] = $0 }
  END {
    for (n = 2; n <= NR; n++) {
      label = substr(m[n], 1, 60); sub(/ +$/, "", label)
      if (t[1] > 0) printf "  ratio to peer %.2f   %s\n", t[n] / t[1], label
    }
  }'
