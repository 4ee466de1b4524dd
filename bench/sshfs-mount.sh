#!/usr/bin/env bash
# Mounts a loopback sshfs for the network benchmarks and checks, and takes it down again:
#
#   bench/sshfs-mount.sh start DIR [DELAY_MS]
#   bench/sshfs-mount.sh stop DIR
#
# start runs an sshd of its own on a free port of 127.0.0.1, with a host key and a user key
# made for it, and mounts at DIR (made when missing) a folder that sshd serves over SFTP. With
# DELAY_MS above 0 (default 1, a decimal number of milliseconds) the SFTP connection goes
# through net_relay (bench/relay/), which adds that much to every round trip, as a server a
# network away would; with 0 it goes straight to sshd. What start makes lives in the folder
# .NAME.sshfs beside DIR (the keys, sshd's configuration and log, the served folder); stop
# unmounts DIR, stops sshfs, the relay and sshd, and removes that folder with what was served.
#
# SFTP_REQUEST_LOG=FILE makes sshd's SFTP server log every request it answers into FILE
# (bench/network.sh counts them). NET_RELAY names the relay program; by default it is taken
# from the bench build: cmake --preset bench && cmake --build --preset bench --target net_relay.
# Needs root (or a user sshd may log in as), sshfs and openssh-server (.ci/deps.sh installs
# them).
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [DELAY_MS] | stop DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
[ "$action" = start ] || [ "$action" = stop ] || usage
[ "$action" = stop ] || mkdir -p -- "$2"
[ -d "$2" ] || exit 0
mount_dir=$(cd -- "$2" && pwd)
state="$(dirname "$mount_dir")/.$(basename "$mount_dir").sshfs"
here=$(cd "$(dirname "$0")" && pwd)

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

# Only what start made is taken down: with no state beside DIR, nothing is unmounted.
stop() {
  [ -d "$state" ] || return 0
  if mountpoint -q "$mount_dir"; then
    fusermount3 -u "$mount_dir" 2>/dev/null || fusermount -u "$mount_dir" 2>/dev/null ||
      umount -l "$mount_dir"
  fi
  stop_pid_file "$state/sshfs.pid"
  stop_pid_file "$state/relay.pid"
  stop_pid_file "$state/sshd.pid"
  rm -rf "$state"
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

delay=${3:-1}
[[ "$delay" =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
if [ -d "$state" ]; then
  echo "$0: $state exists: stop the mount at $mount_dir first" >&2
  exit 1
fi
if mountpoint -q "$mount_dir"; then
  echo "$0: something is mounted at $mount_dir already" >&2
  exit 1
fi
relay=""
if awk -v d="$delay" 'BEGIN { exit !(d > 0) }'; then
  relay=${NET_RELAY:-$here/../build/bench/bin/net_relay}
  if [ ! -x "$relay" ]; then
    echo "$0: $relay is missing; build it with:" \
      "cmake --preset bench && cmake --build --preset bench --target net_relay" >&2
    exit 2
  fi
fi
sshd=$(command -v sshd || echo /usr/sbin/sshd)
sftp_server=""
for candidate in /usr/lib/openssh/sftp-server /usr/libexec/openssh/sftp-server /usr/libexec/sftp-server; do
  [ -x "$candidate" ] && { sftp_server=$candidate; break; }
done
if [ ! -x "$sshd" ] || [ -z "$sftp_server" ] || ! command -v sshfs >/dev/null; then
  echo "$0: needs sshd, its sftp-server and sshfs: apt-get install openssh-server sshfs" >&2
  exit 2
fi

mkdir -m 700 "$state"
trap 'status=$?; [ $status -eq 0 ] || { echo "$0: start failed; sshd log:" >&2; cat "$state/sshd.log" "$state/sshfs.log" >&2 2>/dev/null; stop; }' EXIT
mkdir "$state/served"
ssh-keygen -q -t ed25519 -N '' -C sshfs-host -f "$state/host_key"
ssh-keygen -q -t ed25519 -N '' -C sshfs-user -f "$state/user_key"
cp "$state/user_key.pub" "$state/authorized_keys"

# A port of 127.0.0.1 nothing listens on.
used=$(ss -Htln 2>/dev/null | awk '{ n = split($4, part, ":"); print part[n] }')
port=""
for _ in $(seq 100); do
  candidate=$((20000 + RANDOM % 40000))
  grep -qx "$candidate" <<<"$used" || { port=$candidate; break; }
done
[ -n "$port" ] || { echo "$0: no free port found" >&2; exit 1; }

# The SFTP server runs through the user's shell, which sends its log where it is asked to.
subsystem=$sftp_server
if [ -n "${SFTP_REQUEST_LOG:-}" ]; then
  touch "$SFTP_REQUEST_LOG"
  subsystem="$sftp_server -e -l DEBUG3 2>>$(printf '%q' "$(cd "$(dirname "$SFTP_REQUEST_LOG")" && pwd)/$(basename "$SFTP_REQUEST_LOG")")"
fi
cat >"$state/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $state/host_key
PidFile $state/sshd.pid
AuthorizedKeysFile $state/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
Subsystem sftp $subsystem
EOF
mkdir -p /run/sshd
"$sshd" -f "$state/sshd_config" -E "$state/sshd.log"
for _ in $(seq 50); do
  [ -s "$state/sshd.pid" ] && break
  sleep 0.1
done
[ -s "$state/sshd.pid" ] || { echo "$0: sshd did not start" >&2; exit 1; }

connect_port=$port
if [ -n "$relay" ]; then
  setsid "$relay" -d "$delay" "$port" >"$state/relay.port" 2>"$state/relay.log" </dev/null &
  echo $! >"$state/relay.pid"
  for _ in $(seq 50); do
    [ -s "$state/relay.port" ] && break
    sleep 0.1
  done
  connect_port=$(cat "$state/relay.port")
  [ -n "$connect_port" ] || { echo "$0: the relay did not start" >&2; exit 1; }
fi

# sshfs stays in the foreground of a process of its own, so that stop knows which to end.
setsid sshfs -f -F /dev/null \
  -o port="$connect_port",IdentityFile="$state/user_key",IdentitiesOnly=yes,BatchMode=yes \
  -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR \
  "$(id -un)@127.0.0.1:$state/served" "$mount_dir" >"$state/sshfs.log" 2>&1 </dev/null &
echo $! >"$state/sshfs.pid"
for _ in $(seq 100); do
  mountpoint -q "$mount_dir" && break
  kill -0 "$(cat "$state/sshfs.pid")" 2>/dev/null || break
  sleep 0.1
done
mountpoint -q "$mount_dir" || { echo "$0: sshfs did not mount $mount_dir" >&2; exit 1; }
trap - EXIT
echo "sshfs at $mount_dir: sshd on port $port${relay:+, through the relay on port $connect_port adding $delay ms a round trip}"
