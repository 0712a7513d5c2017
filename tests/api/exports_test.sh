#!/bin/sh
# What the library shows the world: libkeplout.so.1 exports every function
# keplout.h declares and nothing else (its soname libkeplout.so.1), and the
# program, built from the same objects, loads no shared library but libc
# and libm (and the loader); the Debian package's symbols file lists them.
# Usage: exports_test.sh HEADER LIBRARY PROGRAM
set -eu
header=$1 library=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -o '\bkp_[a-z_0-9]*(' "$header" | tr -d '(' | sort -u >"$work/declared"
nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' |
  sort -u >"$work/exported"
[ -s "$work/declared" ] || fail "no kp_ function found in $header"
cmp -s "$work/declared" "$work/exported" ||
  { diff "$work/declared" "$work/exported" >&2; fail "the exports are not keplout.h's functions"; }
readelf -d "$library" | grep -q 'SONAME.*\[libkeplout\.so\.1\]' || fail "no soname libkeplout.so.1"
# The Debian package's symbols file names the same functions.
symbols=$(dirname "$0")/../../packaging/debian/libkeplout1/symbols
sed -n 's/^ \(kp_[a-z_0-9]*\)@KEPLOUT_1 .*/\1/p' "$symbols" | sort -u >"$work/listed"
cmp -s "$work/declared" "$work/listed" ||
  { diff "$work/declared" "$work/listed" >&2; fail "$symbols does not list keplout.h's functions"; }

readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort >"$work/needed"
grep -v -E '^(libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$' "$work/needed" >"$work/others" || true
# A build under the sanitizers loads their run-times too.
grep -v -E '^lib(asan|ubsan|stdc\+\+|gcc_s)\.so' "$work/others" >"$work/unexpected" || true
if [ -z "${KEPLOUT_SANITIZED:-}" ] && [ -s "$work/others" ]; then
  fail "the program loads $(tr '\n' ' ' <"$work/others")"
fi
[ ! -s "$work/unexpected" ] || fail "the program loads $(tr '\n' ' ' <"$work/unexpected")"
echo "libkeplout.so.1 exports the $(wc -l <"$work/declared") functions of keplout.h alone"
