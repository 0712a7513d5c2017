#!/usr/bin/env bash
# Installs the Debian packages that one kind of work needs, through apt-get,
# with sudo when not root. Each make target asks for the groups it uses, so
# that building keplout pulls in three packages and not the test, benchmark
# and fuzzing tools.
#
#   scripts/install-deps.sh [GROUP...]     install the groups (default: build)
#   scripts/install-deps.sh --list [GROUP...]
#                                          print the groups' packages, one a line
#
# Groups:
#   build    compile and link keplout, libkeplout and the Python module (make,
#            make run, make install)
#   package  build the Debian package (make package)
#   test     the unit, end-to-end, pseudo-terminal and consumer tests (make test)
#   bench    the benchmarks (make bench)
#   fuzz     the libFuzzer targets (make fuzz)
#   ci       the checks CI adds on the package (.ci/run)
#
# apt-get's own output is shown: on a fresh machine the download is what takes
# the time. When an install fails (most often a machine whose package lists
# are old or were never fetched), the lists are updated and the install is
# tried once more.
set -euo pipefail

declare -A group=(
  [build]="cmake g++ make rapidjson-dev libpugixml-dev python3-dev pybind11-dev"
  [package]="dpkg-dev file"
  [test]="libgtest-dev libgmock-dev pkg-config util-linux libvterm-dev tmux python3 python3-skyfield
          python3-sgp4 python3-pytest"
  [bench]="libbenchmark-dev hyperfine gawk mawk time python3 python3-sgp4"
  [fuzz]="clang libclang-rt-14-dev"
  [ci]="lintian pkg-config"
)
group_order=(build package test bench fuzz ci)

usage() {
  echo "usage: scripts/install-deps.sh [--list] [GROUP...]   (groups: ${group_order[*]})" >&2
  exit 2
}

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(build)

packages=()
for name in "${wanted[@]}"; do
  [ -n "${group[$name]:-}" ] || { echo "install-deps: no group \"$name\"" >&2; usage; }
  for p in ${group[$name]}; do
    [[ " ${packages[*]} " == *" $p "* ]] || packages+=("$p")
  done
done

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "keplout needs these packages (${wanted[*]}), and this system has no apt-get: ${missing[*]}" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
    echo "keplout needs these packages (${wanted[*]}); install them as root: ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
apt_install() {
  "${sudo[@]}" apt-get install -y "${missing[@]}"
}

update_lists() {
  "${sudo[@]}" apt-get update || true
  updated=1
}

echo "install-deps: installing for ${wanted[*]}: ${missing[*]}"
updated=0
# A machine whose package lists were never fetched knows none of the packages:
# update first rather than fail once.
for p in "${missing[@]}"; do
  if ! apt-cache show "$p" >/dev/null 2>&1; then
    echo "install-deps: the package lists do not know $p; updating them first"
    update_lists
    break
  fi
done
if ! apt_install; then
  if [ "$updated" -eq 0 ]; then
    echo "install-deps: the install failed; updating the package lists and trying once more"
    update_lists
    apt_install && exit 0
  fi
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
