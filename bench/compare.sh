#!/usr/bin/env bash
# Runs a command of the suite and its Linux peers side by side, alternating, and prints the
# median wall time and peak memory of each and the ratio suite/peer.
#
#   compare.sh [-n RUNS] [-p PREPARE] [-c COUNT] -- 'SUITE COMMAND' 'PEER COMMAND' ['PEER COMMAND'...]
#
# PREPARE (optional) runs before every single run, untimed (e.g. removing a copy's output).
# COUNT (optional) is how many items (entries, files) one run handles; each line then also
# gives the items per second. Commands run through bash -c with output discarded; wall times
# are taken to the microsecond, so that runs of a few milliseconds still compare.
set -euo pipefail
runs=7
prepare=":"
count=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -p) prepare=$2; shift 2 ;;
    -c) count=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: compare.sh [-n RUNS] [-p PREPARE] [-c COUNT] -- SUITE PEER..." >&2; exit 2; }

commands=("$@")
declare -A times mems
sample_file=$(mktemp)
trap 'rm -f "$sample_file"' EXIT
for ((r = 0; r < runs; r++)); do
  for i in "${!commands[@]}"; do
    bash -c "$prepare" >/dev/null 2>&1
    start=${EPOCHREALTIME/[.,]/}
    /usr/bin/time -o "$sample_file" -f '%M' bash -c "${commands[$i]}" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/[.,]/}
    times[$i]+="$((end - start)) "
    mems[$i]+="$(tail -n 1 "$sample_file") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# Median wall time of command $1 in seconds.
median_seconds() { echo "${times[$1]}" | median | awk '{ printf "%.6f", $1 / 1e6 }'; }

suite_time=$(median_seconds 0)
for i in "${!commands[@]}"; do
  t=$(median_seconds "$i")
  m=$(echo "${mems[$i]}" | median)
  line=$(printf '%-60s median %8.4f s  peak %7d KB' "${commands[$i]:0:60}" "$t" "$m")
  if [ -n "$count" ]; then
    line+=$(awk -v n="$count" -v t="$t" 'BEGIN { if (t > 0) printf "  %10.0f /s", n / t; else printf "  %10s /s", "n/a" }')
  fi
  if [ "$i" -ne 0 ]; then
    line+=$(awk -v a="$suite_time" -v b="$t" 'BEGIN { if (b > 0) printf "  ratio suite/peer %.2f", a / b; else print "  ratio suite/peer n/a" }')
  fi
  echo "$line"
done
