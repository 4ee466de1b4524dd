#!/usr/bin/env bash
# Times the suite against its Linux peers on a mounted network file system (a loopback sshfs
# from bench/sshfs-mount.sh, a GlusterFS volume from bench/gluster-mount.sh, or any mount),
# side by side (bench/side_by_side.sh: alternating runs, medians), on one part of the data
# set's tree, and ends with one table of the ratios, suite time over peer time:
#
#   fcopy -c -t +r into the mount      against cp -r
#   fmove -c -t +r local -> mount      against mv
#   fcopy -c -t +r out of the mount    against cp -r
#   flist +r                           against find -printf (output into a local file)
#   ffind +r, its own workers          against rg -Fn -a -uuu
#   ffind +r, FSUITE_THREADS=8         against rg -Fn -a -uuu
#   fdel -c +r (the files)             against find -type f -delete
#   fdel -c +r +sID (the whole tree)   against rm -rf
#
# and, where sshfs and sshd are installed, the SFTP requests per file of a copy into a
# loopback sshfs (fcopy -c -t +r against cp -a and cp -r), counted in the log of sshd's SFTP
# server, request by request.
#
# usage: bench/network.sh MOUNT [RUNS] [DATA]
#   MOUNT  the mounted file system; the runs work in a new folder inside it, removed at the end
#   RUNS   runs of each command (default 5)
#   DATA   the data set made by make-dataset (default: the environment variable DATA); the
#          tree copied is DATA/tree/v1 (2,376 files in 123 folders, 14 MB), or
#          DATA/tree/$NETWORK_TREE
#   Build first: cmake --workflow --preset release (FSUITE_BIN names another directory of
#   programs); ripgrep is installed with apt-get where it is missing. Every run that needs a
#   tree on the mount gets a fresh one, copied untimed by several cp at once.
set -euo pipefail

usage() {
  echo "usage: $0 MOUNT [RUNS] [DATA]   (DATA, or \$DATA, holds tree/)" >&2
  exit 2
}
[ $# -ge 1 ] && [ -d "$1" ] || usage
mount_dir=$(cd "$1" && pwd)
runs=${2:-5}
data=${3:-${DATA:-}}
subtree=${NETWORK_TREE:-v1}
[ -n "$data" ] && [ -d "$data/tree/$subtree" ] || usage
data=$(cd "$data" && pwd)
source_tree="$data/tree/$subtree"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/built_program.sh"
bin=$(built_directory fcopy fmove flist ffind fdel)
if ! command -v rg >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q ripgrep >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q ripgrep >/dev/null; }
fi
if ! mountpoint -q "$mount_dir" && [ "$(stat -c %d "$mount_dir")" = "$(stat -c %d "$data")" ]; then
  echo "$0: warning: $mount_dir is on the data set's own file system" >&2
fi

# R: the runs' folder on the mount; L: a local one beside the data set.
remote=$(mktemp -d "$mount_dir/network-bench-XXXXXX")
local_dir=$(mktemp -d "$(dirname "$data")/network-bench-XXXXXX")
requests_dir=""
cleanup() {
  # A folder sshfs still lists from its cache as empty cannot be removed until the cache ages.
  rm -rf "$remote" 2>/dev/null || { sleep 21; rm -rf "$remote"; } || true
  rm -rf "$local_dir"
  if [ -n "$requests_dir" ]; then
    bash "$here/sshfs-mount.sh" stop "$requests_dir/mount" >/dev/null 2>&1 || true
    rm -rf "$requests_dir"
  fi
}
trap cleanup EXIT
R=$(printf '%q' "$remote")
L=$(printf '%q' "$local_dir")
S=$(printf '%q' "$source_tree")
B=$(printf '%q' "$bin")

files=$(find "$source_tree" -type f | wc -l)
folders=$(find "$source_tree" -type d | wc -l)
bytes=$(du -s --apparent-size -B1 "$source_tree" | cut -f1)
fstype=$(findmnt -n -o FSTYPE -T "$mount_dir" || stat -f -c %T "$mount_dir")
echo "tree: $files files in $folders folders, $bytes bytes ($subtree); mount: $mount_dir ($fstype)"
echo "workers: FSUITE_THREADS=${FSUITE_THREADS:-unset}, $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# `fill DEST` copies the tree to DEST (which must not exist) with several cp at once, so that
# a fresh tree on a slow mount costs seconds rather than a minute.
fill="fill() { mkdir \"\$1\" && find $S -mindepth 1 -maxdepth 1 -type f -exec cp -p -t \"\$1\" {} + &&
  find $S -mindepth 1 -maxdepth 1 -type d -print0 | xargs -0 -r -P 8 -I{} cp -rp {} \"\$1\"/; }"
# `fresh NAME` gives the runs' folder on the mount a fresh tree NAME; what an earlier run left
# there is renamed aside, as sshfs may still list the folders it kept as empty from its cache.
fresh="$fill; fresh() ( cd $R && { [ ! -e \"\$1\" ] || mv \"\$1\" \".stale.\$(date +%s%N)\"; } && fill \"\$1\" )"
eval "$fresh"

table=()
# One case: its name in the table, then side_by_side.sh's options, --, the peer and the
# suite's commands; the labels of the suite's commands come in `labels`.
run_case() {
  local name=$1
  shift
  echo "== $name"
  local output
  output=$("$here/side_by_side.sh" "$@")
  echo "$output"
  echo
  local n=0
  while IFS= read -r line; do
    case "$line" in
      "  ratio to peer "*)
        table+=("$(printf '%-44s %s' "${labels[$n]}" "$(echo "$line" | awk '{ print $4 }')")")
        n=$((n + 1)) ;;
    esac
  done <<<"$output"
}

labels=("fcopy -c -t +r into the mount / cp -r")
run_case "copy into the mount" -n "$runs" -p "rm -rf $R/tree" -c "$files" -- \
  "cp -r $S $R/tree" "$B/fcopy -c -t +r $S/ $R/tree/"
"$bin/fcopy" -c -t +r "$source_tree/" "$remote/check/"
diff -r -q "$source_tree" "$remote/check" >/dev/null || { echo "$0: fcopy's copy into the mount differs" >&2; exit 1; }
rm -rf "$remote/check" "$remote/tree"

labels=("fmove local -> mount / mv")
run_case "move from the local disk into the mount" -n "$runs" \
  -p "rm -rf $R/tree $L/tree && cp -r $S $L/tree" -c "$files" -- \
  "mv $L/tree $R/tree" "$B/fmove -c -t +r $L/tree/ $R/tree/"
rm -rf "$remote/tree" "$local_dir/tree"

fill "$remote/source"
labels=("fcopy out of the mount / cp -r")
run_case "copy out of the mount" -n "$runs" -p "rm -rf $L/out" -c "$files" -- \
  "cp -r $R/source $L/out" "$B/fcopy -c -t +r $R/source/ $L/out/"
rm -rf "$local_dir/out"

# The listing and the searches write into a local file, as a user's redirection would.
out="$L/output"
labels=("flist +r / find -printf")
run_case "listing of the tree on the mount" -n "$runs" -c "$files" -- \
  "cd $R && find source -printf '%s %TY-%Tm-%Td %TH:%TM %p\n' >$out" "cd $R && $B/flist +r source/ >$out"
labels=("ffind +r (its workers) / rg -Fn -a -uuu" "ffind +r, FSUITE_THREADS=8 / rg")
run_case "search of every file of the tree on the mount" -n "$runs" -c "$files" -- \
  "cd $R && rg -Fn -a -uuu needle source >$out" "cd $R && $B/ffind +r '[needle]' 'source/' >$out" \
  "cd $R && FSUITE_THREADS=8 $B/ffind +r '[needle]' 'source/' >$out"
rm -rf "$remote/source" "$local_dir/output"

# What fdel leaves of the tree at `$1`: nothing, or the count of files and of folders.
left() {
  if [ -e "$1" ]; then
    echo "$(find "$1" -type f | wc -l) files, $(find "$1" -type d | wc -l) folders (the tree's own included)"
  else
    echo "nothing"
  fi
}
labels=("fdel -c +r / find -type f -delete")
run_case "deletion of the files of the tree on the mount" -n "$runs" \
  -p "$fresh; fresh tree" -c "$files" -- \
  "cd $R && find tree -type f -delete" "cd $R && $B/fdel -c +r tree/"
fresh tree
(cd "$remote" && "$bin/fdel" -c -t +r tree/ >/dev/null) || echo "fdel -c -t +r tree/ ended with $?"
echo "left by fdel -c +r: $(find "$remote/tree" -type f | wc -l) files"
echo

labels=("fdel +sID whole tree / rm -rf")
run_case "deletion of the whole tree on the mount" -n "$runs" \
  -p "$fresh; fresh tree" -c "$files" -- \
  "cd $R && rm -rf tree" "cd $R && $B/fdel -c +r +sID tree/ tree/"
fresh tree
(cd "$remote" && "$bin/fdel" -c -t +r +sID tree/ tree/ >/dev/null) || echo "fdel -c -t +r +sID tree/ tree/ ended with $?"
# sshfs lists a folder it has read from its cache for 20 seconds: the count waits that out.
[[ "$fstype" != *sshfs* ]] || sleep 21
echo "left by fdel +sID: $(left "$remote/tree")"
echo

# SFTP requests per file of a copy into a loopback sshfs without added delay: sshd's SFTP
# server logs each request it answers and each answer with the request's number; the distinct
# numbers are the requests. Answers to the last requests (a file's closing) may trail the
# program's end, so the log is read a moment later.
if command -v sshfs >/dev/null && [ -x /usr/sbin/sshd ]; then
  requests_dir=$(mktemp -d "$(dirname "$data")/network-requests-XXXXXX")
  log="$requests_dir/sftp.log"
  if SFTP_REQUEST_LOG=$log bash "$here/sshfs-mount.sh" start "$requests_dir/mount" 0 >/dev/null; then
    m="$requests_dir/mount"
    echo "== SFTP requests per file of a copy of the tree into a loopback sshfs"
    count_requests() {
      rm -rf "$m/tree"
      sleep 1
      : >"$log"
      bash -c "$1" >/dev/null 2>&1 || true
      sleep 1
      local total kinds
      total=$(sed -n 's/.*request \([0-9]*\): .*/\1/p' "$log" | sort -u | wc -l)
      kinds=$(sed -n 's/.*request \([0-9]*\): \([a-z-]*\).*/\1 \2/p' "$log" | awk '$2 != "sent"' |
        sort -u -k1,1n | awk -v files="$files" -v total="$total" '{ n[$2]++ }
          END { printf "%6.1f per file:", total / files;
                for (k in n) if (n[k] / files >= 0.05) printf " %s %.1f", k, n[k] / files; }')
      printf '%-30s %s\n' "$2" "$kinds"
      table+=("$(printf '%-44s %s' "SFTP requests per file, $2" "${kinds%% per file*}")")
    }
    count_requests "$B/fcopy -c -t +r $S/ $(printf '%q' "$m")/tree/" "fcopy -c -t +r"
    count_requests "cp -a $S $(printf '%q' "$m")/tree" "cp -a"
    count_requests "cp -r $S $(printf '%q' "$m")/tree" "cp -r"
    rm -rf "$m/tree"
    echo
  else
    echo "== SFTP requests per file: the loopback sshfs did not start"
  fi
fi

echo "== ratios, suite / peer on $fstype (medians of $runs runs; below 1.00 the suite is faster)"
printf '%s\n' "${table[@]}"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
