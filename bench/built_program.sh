# Sourced by the benchmark scripts: `built_program NAME VARIABLE` prints the absolute path of
# the program NAME, taken from the environment variable VARIABLE when it is set and from the
# release build beside these scripts otherwise; a program that is not there ends the script
# with status 2 and the command that builds it.
built_program() {
  local program=${!2:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../build/bin/$1}
  if [ ! -x "$program" ]; then
    echo "$0: $program is missing; build with: cmake --workflow --preset release" >&2
    exit 2
  fi
  echo "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
}

# `built_directory PROGRAM...` prints the absolute path of the directory of the suite's
# programs, taken from the environment variable FSUITE_BIN when it is set and from the release
# build beside these scripts otherwise; when one of the PROGRAMs is not there the script ends
# with status 2 and the command that builds it.
built_directory() {
  local directory=${FSUITE_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../build/bin}
  local program
  for program in "$@"; do
    if [ ! -x "$directory/$program" ]; then
      echo "$0: $directory/$program is missing; build with: cmake --workflow --preset release" >&2
      exit 2
    fi
  done
  (cd "$directory" && pwd)
}
