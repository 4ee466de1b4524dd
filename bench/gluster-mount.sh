#!/usr/bin/env bash
# Mounts a one-node GlusterFS volume of two bricks for the network benchmarks, and takes it
# down again:
#
#   bench/gluster-mount.sh start DIR
#   bench/gluster-mount.sh stop DIR
#
# start makes a network namespace of its own (fsbench-gluster, joined to this one by a veth
# pair on 10.213.7.0/30), runs glusterd inside it with a working folder of its own, makes the
# volume fsbench of two bricks (distributed) and mounts it at DIR (made when missing) through
# FUSE, the client talking to the bricks over the veth pair. What start makes lives in the
# folder .NAME.gluster beside DIR (the bricks, glusterd's state and the logs); stop unmounts
# DIR, stops the volume, the brick processes and glusterd, removes the namespace and that
# folder with the bricks. One such volume at a time; no other glusterd may run.
# Needs root and glusterfs-server, glusterfs-client and iproute2.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
[ "$action" = start ] || [ "$action" = stop ] || usage
[ "$action" = stop ] || mkdir -p -- "$2"
[ -d "$2" ] || exit 0
mount_dir=$(cd -- "$2" && pwd)
state="$(dirname "$mount_dir")/.$(basename "$mount_dir").gluster"
namespace=fsbench-gluster
host_link=fsbg-host
address=10.213.7.2
volume=fsbench

# Ends the process whose number is in file `$1`, if it still runs, and waits for it.
stop_pid_file() {
  [ -f "$1" ] || return 0
  local pid
  pid=$(cat "$1")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# The command line tool talks to glusterd through its local socket: over TCP it may only read.
cli() { timeout 60 gluster --mode=script "$@"; }

# Only what start made is taken down: with no state beside DIR, nothing is unmounted.
stop() {
  [ -d "$state" ] || return 0
  if mountpoint -q "$mount_dir"; then
    umount "$mount_dir" 2>/dev/null || umount -l "$mount_dir"
  fi
  if [ -f "$state/glusterd.pid" ] && kill -0 "$(cat "$state/glusterd.pid")" 2>/dev/null; then
    cli volume stop "$volume" force >/dev/null 2>&1 || true
    cli volume delete "$volume" >/dev/null 2>&1 || true
  fi
  # The brick processes write their numbers below glusterd's working folder and /run/gluster.
  local pid_file
  while IFS= read -r pid_file; do
    stop_pid_file "$pid_file"
  done < <(find "$state/work" /run/gluster/vols/"$volume" -name '*.pid' 2>/dev/null)
  stop_pid_file "$state/glusterd.pid"
  ip netns del "$namespace" 2>/dev/null || true
  rm -rf "$state"
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

for program in glusterd gluster mount.glusterfs ip; do
  command -v "$program" >/dev/null || {
    echo "$0: $program is missing: apt-get install glusterfs-server glusterfs-client iproute2" >&2
    exit 2
  }
done
if [ -d "$state" ]; then
  echo "$0: $state exists: stop the mount at $mount_dir first" >&2
  exit 1
fi
if pidof glusterd >/dev/null; then
  echo "$0: a glusterd runs already (pid $(pidof glusterd)); this script runs only its own" >&2
  exit 1
fi
if ip netns list | grep -qw "$namespace"; then
  echo "$0: the network namespace $namespace exists: stop the other volume first" >&2
  exit 1
fi

mkdir -m 700 "$state"
trap 'status=$?; [ $status -eq 0 ] || { echo "$0: start failed; the end of glusterd log:" >&2; tail -n 20 "$state/glusterd.log" >&2 2>/dev/null; stop; }' EXIT
mkdir "$state/work" "$state/brick1" "$state/brick2" "$state/logs"
sed -e "s|option working-directory .*|option working-directory $state/work|" \
  /etc/glusterfs/glusterd.vol >"$state/glusterd.vol"

ip netns add "$namespace"
ip link add "$host_link" type veth peer name fsbg-volume
ip link set fsbg-volume netns "$namespace"
ip addr add 10.213.7.1/30 dev "$host_link"
ip link set "$host_link" up
ip netns exec "$namespace" ip addr add "$address/30" dev fsbg-volume
ip netns exec "$namespace" ip link set fsbg-volume up
ip netns exec "$namespace" ip link set lo up

ip netns exec "$namespace" glusterd -f "$state/glusterd.vol" -p "$state/glusterd.pid" \
  --log-file="$state/glusterd.log" --log-level=WARNING
ready=no
for _ in $(seq 100); do
  if cli volume list >/dev/null 2>&1; then ready=yes; break; fi
  sleep 0.2
done
[ "$ready" = yes ] || { echo "$0: glusterd does not answer on $address" >&2; exit 1; }

cli volume create "$volume" transport tcp "$address:$state/brick1" "$address:$state/brick2" force >/dev/null
cli volume start "$volume" >/dev/null
mount -t glusterfs -o log-file="$state/logs/mount.log" "$address:/$volume" "$mount_dir"
mountpoint -q "$mount_dir" || { echo "$0: the volume is not mounted at $mount_dir" >&2; exit 1; }
trap - EXIT
echo "GlusterFS volume $volume (two bricks) at $mount_dir, served in the network namespace $namespace"
