#!/usr/bin/env bash
# Runs a command of the suite and its Linux peers side by side, alternating, and prints the
# median wall time and peak memory of each and the ratio suite/peer.
#
#   compare.sh [-n RUNS] [-p PREPARE] -- 'SUITE COMMAND' 'PEER COMMAND' ['PEER COMMAND'...]
#
# PREPARE (optional) runs before every single run, untimed (e.g. removing a copy's output).
# Commands run through bash -c with output discarded.
set -euo pipefail
runs=7
prepare=":"
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -p) prepare=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: compare.sh [-n RUNS] [-p PREPARE] -- SUITE PEER..." >&2; exit 2; }

commands=("$@")
declare -A times mems
sample_file=$(mktemp)
trap 'rm -f "$sample_file"' EXIT
for ((r = 0; r < runs; r++)); do
  for i in "${!commands[@]}"; do
    bash -c "$prepare" >/dev/null 2>&1
    /usr/bin/time -o "$sample_file" -f '%e %M' bash -c "${commands[$i]}" >/dev/null 2>&1 || true
    sample=$(tail -n 1 "$sample_file")
    times[$i]+="${sample%% *} "
    mems[$i]+="${sample##* } "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

suite_time=$(echo "${times[0]}" | median)
for i in "${!commands[@]}"; do
  t=$(echo "${times[$i]}" | median)
  m=$(echo "${mems[$i]}" | median)
  if [ "$i" -eq 0 ]; then
    printf '%-60s median %7.3f s  peak %7d KB\n' "${commands[$i]:0:60}" "$t" "$m"
  else
    ratio=$(awk -v a="$suite_time" -v b="$t" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
    printf '%-60s median %7.3f s  peak %7d KB  ratio suite/peer %s\n' "${commands[$i]:0:60}" "$t" "$m" "$ratio"
  fi
done
