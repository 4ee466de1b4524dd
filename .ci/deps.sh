#!/usr/bin/env bash
# Installs what building, testing and packaging the suite need on Debian 12, and only what is
# missing: nothing is fetched on a machine that has it all. Run as root or with sudo at hand.
set -euo pipefail

packages=(
  g++ cmake pkg-config libutf8proc-dev        # the programs
  scdoc mandoc man-db dpkg-dev lintian        # manual pages, their lint, the Debian package
  bash-completion                             # the completion test
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  clang libclang-rt-14-dev                    # fuzz targets (libFuzzer)
  sshfs openssh-server openssh-client iproute2  # the network check (a loopback sshfs)
  trash-cli                                   # the trash tests read and restore with the desktop's tools
  nlohmann-json3-dev                          # the tests read JSON Lines with a JSON parser
)

need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps.sh: run as root to install: ${need[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
