#!/usr/bin/env bash
# Times fexec starting a command for every file of a part of the tree (about 2,000 files: top
# directories of DATA/tree in name order) against find -exec starting the same
# command once per file. Both run /bin/true with the file's path, so what is measured is the
# walk and the starting of programs. Prints the median wall times and the ratio fexec / find
# (see compare.sh).
#
# usage: bench/exec.sh DATA [RUNS] [FILES]
#   DATA is the data directory of make-dataset; FILES (default 2000) is about how many files.
#   Build first: cmake --workflow --preset release (FEXEC names another fexec program).
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1/tree" ]; then
  echo "usage: $0 DATA [RUNS] [FILES]   (DATA/tree is walked)" >&2
  exit 2
fi
data=$1
runs=${2:-11}
wanted=${3:-2000}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
fexec=$(built_program fexec FEXEC)
cd "$data"

dirs=()
files=0
# Top directories in name order; one that would take the count far past FILES is left out.
while IFS= read -r top; do
  count=$(find "$top" -type f | wc -l)
  [ $((files + count)) -gt $((wanted + wanted / 4)) ] && continue
  dirs+=("$top")
  files=$((files + count))
  [ "$files" -ge "$wanted" ] && break
done < <(find tree -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort)

patterns=""
for top in "${dirs[@]}"; do patterns+=" $(printf '%q' "$top/*")"; done
suite="$(printf '%q' "$fexec") +r -c -t '[/bin/true' '~]'$patterns"
find_cmd="find ${dirs[*]} -type f -exec /bin/true {} \\;"

# Both must start the command for the same files.
started=$(bash -c "$(printf '%q' "$fexec") +r -c -t '[echo' '~]'$patterns" | wc -l)
if [ "$started" != "$files" ]; then
  echo "$0: fexec started $started commands, find found $files files" >&2
  exit 1
fi

echo "walked: ${dirs[*]} ($files files); median of $runs runs each"
"$here/compare.sh" -n "$runs" -c "$files" -- "$suite" "$find_cmd"
