#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each one for a bounded time, starting from
# a scratch copy of its seed corpus in fuzz/corpus/<target>/.
#   fuzz/run.sh [seconds per target, default 20] [target...]   (default: every target)
# A crash, a sanitizer report, a violated property or an input slower than 30 s fails the run;
# the log and the input that caused it stay in the scratch directory named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/fsuite-fuzz-XXXXXX")
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1
           -artifact_prefix="$work/$target/")
  # Include files and lists of names need lines longer than the longest path to reach the
  # cutting of lines.
  case "$target" in command_line|files_from) options+=(-max_len=10000) ;; esac
  echo "== $target: ${seconds} s"
  if build/fuzz/fuzz/"${target}_fuzz" "${options[@]}" "$work/$target/corpus" \
      >"$work/$target/log" 2>&1; then
    grep -E '^#[0-9]+' "$work/$target/log" | tail -n 1
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$target/log"
  else
    tail -n 40 "$work/$target/log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (logs and inputs in $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzzing: no findings"
