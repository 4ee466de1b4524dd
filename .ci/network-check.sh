#!/usr/bin/env bash
# Runs every program of the suite twice with the same command lines on the same small tree:
# once in a local folder, once on a loopback sshfs (bench/sshfs-mount.sh, no added delay), and
# fails on any difference between the two: the exit status, the output (each side's folder
# names replaced by the same placeholder, the disk figures of the closing line masked), and
# what each run left on disk (every entry, every file's bytes, size and modification time to
# the second, as SFTP keeps it). What the sshfs side left is read in the folder sshd serves,
# not through the mount, whose cache may show a folder as it was. Removing a whole tree
# (fdel +sID) must leave nothing on either side.
#
# usage: .ci/network-check.sh   (as root, with sshfs and openssh-server installed: .ci/deps.sh)
#   The programs come from FSUITE_BIN, else the test build (build/test/bin), else the release
#   build (build/bin). Ends with 0 when every case agrees and 1 naming the cases that do not.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$(pwd)

bin=${FSUITE_BIN:-}
if [ -z "$bin" ]; then
  for candidate in build/test/bin build/bin; do
    [ -x "$candidate/fcopy" ] && { bin=$candidate; break; }
  done
fi
for program in fcopy fmove fdel flist ffind fcomp fexec; do
  if [ -z "$bin" ] || [ ! -x "$bin/$program" ]; then
    echo "network-check: the programs are missing; build with: cmake --workflow --preset test" >&2
    exit 2
  fi
done
bin=$(cd "$bin" && pwd)
[ -e /dev/fuse ] || { echo "network-check: /dev/fuse is missing: no FUSE mount can be made here" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  bash "$repository/bench/sshfs-mount.sh" stop "$work/mount" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The two sides' names have the same length, so that output padded to a name's width matches.
mkdir "$work/local" "$work/stage-L" "$work/stage-M"
bash bench/sshfs-mount.sh start "$work/mount" 0
served="$work/.mount.sshfs/served"

# The tree: files of several sizes (empty, one byte, 3 MB over many SFTP reads and writes),
# a dot-file, names with blanks and UTF-8, an empty folder and folders four levels deep,
# every file with its own time in whole seconds.
fixture="$work/fixture/src"
mkdir -p "$fixture/a/b/c/d" "$fixture/docs" "$fixture/empty folder" "$fixture/Übersicht"
printf 'one needle here\nnone there\nneedle again, needle\n' >"$fixture/readme.txt"
: >"$fixture/empty"
printf x >"$fixture/one"
printf 'hidden needle\n' >"$fixture/.hidden"
head -c 3145728 /dev/urandom >"$fixture/big.bin"
printf 'deep needle\n' >"$fixture/a/b/c/d/deep.txt"
printf 'upper case\n' >"$fixture/a/X.TXT"
head -c 70000 /dev/urandom >"$fixture/a/b/y.dat"
printf 'größe needle\n' >"$fixture/Übersicht/Bär größe.txt"
printf 'blank\n' >"$fixture/docs/name with blanks.txt"
for n in $(seq 1 12); do
  seq "$n" $((n * 40)) >"$fixture/docs/part$n.txt"
done
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  touch -m -d "@$((1600000000 + n * 86461))" "$file"
done < <(find "$fixture" -type f -print0 | LC_ALL=C sort -z)

# What a folder holds: each entry's kind and name, and for a file its size, modification
# time in seconds and digest.
manifest() {
  [ -d "$1" ] || { echo "(missing)"; return; }
  (cd "$1" && find . -mindepth 1 -printf '%y %P\t%s %T@\n' | while IFS=$'\t' read -r entry rest; do
    if [ "${entry:0:1}" = f ]; then
      echo "$entry ${rest%%.*} $(md5sum <"${entry:2}" | cut -d' ' -f1)"
    else
      echo "$entry"
    fi
  done | LC_ALL=C sort)
}

# The output with the side's folders named alike and the closing line's disk figures masked.
normalise() {
  sed -e "s|$work/local|ROOT|g; s|$work/mount|ROOT|g; s|$work/stage-[LM]|STAGE|g" \
      -e '/disk usage/s/[0-9][0-9.,%]*/N/g'
}

failures=()
# One case: its name, a setup (run in the side's folder, with STAGE and FIXTURE set), the
# command line, run in the same way on both sides, and the status the local run must end with,
# so that a command line both sides refuse alike does not pass.
run_case() {
  local name=$1 setup=$2 command=$3 expected=$4 side
  for side in local mount; do
    local root="$work/$side/$name" stage="$work/stage-L/$name"
    [ "$side" = mount ] && stage="$work/stage-M/$name"
    mkdir "$root" "$stage"
    (cd "$root" && STAGE=$stage FIXTURE=$work/fixture bash -c "$setup") </dev/null
    local status=0
    (cd "$root" && STAGE=$stage FIXTURE=$work/fixture B=$bin timeout 300 bash -c "$command") \
      </dev/null >"$work/$name.$side.out" 2>"$work/$name.$side.err" || status=$?
    echo "status $status" >"$work/$name.$side.result"
    normalise <"$work/$name.$side.out" >>"$work/$name.$side.result"
    echo "-- standard error" >>"$work/$name.$side.result"
    normalise <"$work/$name.$side.err" >>"$work/$name.$side.result"
    local truth=$root
    [ "$side" = mount ] && truth="$served/$name"
    { echo "-- left in the folder"; manifest "$truth"; echo "-- left in the stage"; manifest "$stage"; } \
      >>"$work/$name.$side.result"
  done
  local verdict=same
  if ! diff -u --label "$name, local folder" --label "$name, sshfs" \
      "$work/$name.local.result" "$work/$name.mount.result" >"$work/$name.diff"; then
    verdict=DIFFERENT
  fi
  local status
  status=$(head -n 1 "$work/$name.local.result")
  echo "$(printf '%-14s' "$name") $verdict, $status: $command"
  if [ "$verdict" != same ]; then
    cat "$work/$name.diff"
    failures+=("$name")
  fi
  if [ "$status" != "status $expected" ]; then
    echo "the local run of $name ended with $status, not $expected:"
    cat "$work/$name.local.err"
    failures+=("$name ended with ${status#status }")
  fi
}

copy_in='cp -a "$FIXTURE/src" src'
stage_in='cp -a "$FIXTURE/src" "$STAGE/src"'
run_case list "$copy_in" '"$B/flist" +r src/ && "$B/flist" -j +r '\''src/*.txt'\' 0
run_case copy-into : '"$B/fcopy" -c -t +r "$FIXTURE/src/" copy/' 0
run_case copy-over "$copy_in" '"$B/fcopy" -c -t +r "$FIXTURE/src/" src/' 0
run_case copy-within "$copy_in" '"$B/fcopy" -c -t +r src/ again/' 0
run_case move-into "$stage_in" '"$B/fmove" -c -t +r "$STAGE/src/" moved/' 0
run_case move-out "$copy_in" '"$B/fmove" -c -t +r src/ "$STAGE/out/"' 0
run_case move-within "$copy_in" '"$B/fmove" -c -t +r src/ moved/' 0
run_case delete-files "$copy_in" '"$B/fdel" -c -t +r src/' 0
run_case delete-tree "$copy_in" '"$B/fdel" -c -t +r +sID src/ src/' 0
run_case find "$copy_in" '"$B/ffind" +r '\''[needle]'\'' '\''src/'\'' && "$B/ffind" -t +r '\''[needle'\'' '\''größe]'\'' '\''src/*.txt'\' 0
run_case compare "$copy_in && printf y >>src/a/X.TXT && touch -m -d @1700000000 src/a/X.TXT" '"$B/fcomp" -c -t +r src/ "$FIXTURE/src/"' 0
run_case exec "$copy_in" '"$B/fexec" +r -c -t '\''[md5sum'\'' '\''~]'\'' '\''src/'\' 0

# A removed tree leaves nothing: its own folder goes with the last folder in it.
for side in local mount; do
  truth="$work/local/delete-tree/src"
  [ "$side" = mount ] && truth="$served/delete-tree/src"
  if [ -e "$truth" ]; then
    echo "delete-tree on the $side side left $(find "$truth" | wc -l) entries: $(cd "$truth" && find . -mindepth 1 -printf '%P ' | head -c 300)"
    failures+=("delete-tree left entries on the $side side")
  fi
done

if [ ${#failures[@]} -gt 0 ]; then
  echo "network-check: FAILED: sshfs and the local folder differ in: ${failures[*]}" >&2
  exit 1
fi
echo "network-check: every program gave the same results on sshfs as on a local folder"
