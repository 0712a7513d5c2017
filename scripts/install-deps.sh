#!/usr/bin/env bash
# Installs the packages the build, the tests and the benchmarks need, through
# the system's package manager, with sudo when not root. Where they cannot be
# installed, says which are missing and stops.
set -euo pipefail

packages=(cmake g++ make pkg-config util-linux libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux
          python3 python3-skyfield hyperfine clang libclang-rt-14-dev gawk time)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "keplout needs these packages, and this system has no apt-get: ${missing[*]}" >&2
  exit 1
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "keplout needs these packages; install them as root: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y -q "${missing[@]}" >/dev/null 2>&1; then
  $sudo apt-get update -q >/dev/null 2>&1 || true
  if ! $sudo apt-get install -y -q "${missing[@]}"; then
    echo "Could not install: ${missing[*]}" >&2
    exit 1
  fi
fi
