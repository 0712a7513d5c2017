#!/bin/sh
# examples/convert.c as a C programmer builds it: the library installed
# under a fresh prefix, the program compiled as C99 with every warning an
# error through pkg-config, then run on every element file of tests/data
# beside `keplout -o OUTPUT INPUT`: the same bytes and the same status.
# Usage: example_test.sh BUILD_DIR SOURCE_DIR KEPLOUT [EXTRA_FLAG]...
set -eu
build=$1 source=$2 keplout=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /opt/keplout >/dev/null
pc=$(find "$work/root/opt/keplout" -name keplout.pc)
[ -n "$pc" ] || { echo "FAIL: the install put no keplout.pc" >&2; exit 1; }
export PKG_CONFIG_PATH="${pc%/keplout.pc}"
export PKG_CONFIG_SYSROOT_DIR="$work/root"
# shellcheck disable=SC2046  # pkg-config's words are separate flags
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags keplout) \
   "$source/examples/convert.c" -o "$work/convert" $(pkg-config --libs keplout) "$@"
# pkg-config gives the folder under the sysroot.
libdir=$(pkg-config --variable=libdir keplout)
cd "$work"
checked=0
for input in "$source"/tests/data/*.txt "$source"/tests/data/omm/*; do
  status=0
  LD_LIBRARY_PATH="$libdir" ./convert "$input" by-example.tle 2>example.err || status=$?
  expected=0
  "$keplout" -o by-program.tle "$input" 2>program.err || expected=$?
  if [ "$status" -ne "$expected" ] || ! cmp -s by-example.tle by-program.tle; then
    echo "FAIL: $input: convert gave $status, keplout $expected" >&2
    diff by-example.tle by-program.tle | head -5 >&2 || true
    exit 1
  fi
  checked=$((checked + 1))
done
# A file that is not there: the program's status and no output.
status=0
LD_LIBRARY_PATH="$libdir" ./convert missing.txt none.tle 2>/dev/null || status=$?
[ "$status" -eq 53 ] && [ ! -e none.tle ] || { echo "FAIL: missing input gave $status" >&2; exit 1; }
echo "convert.c agrees with keplout on $checked files"
