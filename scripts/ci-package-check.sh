#!/usr/bin/env bash
# Stages `make install` under a DESTDIR and checks what it put there; builds
# the Debian packages (keplout, libkeplout1, libkeplout-dev, python3-keplout),
# has lintian check them (any error or warning fails), installs them, builds
# examples/convert.c against the installed library and imports the Python
# module, converts the example bulletin with the installed
# keplout (answers on standard input, in a fresh temporary directory), checks
# the element file and the manual page, reads OMM with it (the libraries the
# package depends on), and removes the package again. Runs
# as root (dpkg -i), as CI does; lintian comes with the set-up script's ci
# group.
#
#   scripts/ci-package-check.sh        (BUILD=dir to build somewhere else than build/)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

if [ "$(id -u)" -ne 0 ]; then
  echo "ci-package-check: installing the package needs root" >&2
  exit 1
fi
for package in keplout libkeplout1 libkeplout-dev python3-keplout; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "ci-package-check: $package is already installed; not touching it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
installed=0
packages=(python3-keplout libkeplout-dev libkeplout1 keplout)
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -r "${packages[@]}" >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ci-package-check: FAIL: $*" >&2
  exit 1
}

stripped() {
  readelf -S -W "$1" >"$work/sections.txt"
  if grep -q -E ' \.(symtab|debug_[a-z]+|comment) ' "$work/sections.txt"; then
    fail "$1 is not stripped"
  fi
}

build=${BUILD:-build}

# make install, staged: a stripped program, the manual page gzipped, the
# completion where bash-completion looks, all of it under DESTDIR.
stage=$work/stage
make install BUILD="$build" PREFIX=/usr DESTDIR="$stage"
[ -x "$stage/usr/bin/keplout" ] || fail "make install DESTDIR=$stage put no usr/bin/keplout there"
stripped "$stage/usr/bin/keplout"
zcat "$stage/usr/share/man/man1/keplout.1.gz" | cmp - docs/keplout.1 \
  || fail "the installed manual page is not docs/keplout.1 gzipped"
if [ -f completions/keplout ]; then
  cmp completions/keplout "$stage/usr/share/bash-completion/completions/keplout" \
    || fail "make install did not install the bash completion"
fi
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for file in "lib/$arch/libkeplout.so.1" "lib/$arch/libkeplout.a" "lib/$arch/pkgconfig/keplout.pc" \
            include/keplout.h share/man/man3/keplout.3.gz; do
  [ -e "$stage/usr/$file" ] || fail "make install put no usr/$file there"
done
[ -n "$(ls "$stage"/usr/lib/python3/dist-packages/keplout/_keplout*.so 2>/dev/null)" ] \
  || fail "make install put no Python module in usr/lib/python3/dist-packages/keplout"
echo "ci-package-check: make install DESTDIR=... ok"

make package BUILD="$build"
debs=()
for package in keplout libkeplout1 libkeplout-dev python3-keplout; do
  deb=$(ls -t "$build/${package}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "make package left no $build/${package}_*.deb"
  debs+=("$deb")
  echo "ci-package-check: package $deb"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb" | tee -a "$work/contents.txt"
done
# A file, or a symbolic link (shown "NAME -> TARGET").
holds() {
  grep -q -E " \./usr/$1( -> .*)?\$" "$work/contents.txt" || fail "the packages hold no /usr/$1"
}
holds bin/keplout
holds share/man/man1/keplout.1.gz
holds share/doc/keplout/copyright
holds share/doc/keplout/changelog.gz
if [ -f completions/keplout ]; then holds share/bash-completion/completions/keplout; fi
holds "lib/$arch/libkeplout.so.1"
holds "lib/$arch/libkeplout.so"
holds include/keplout.h
holds share/man/man3/keplout.3.gz
holds share/doc/libkeplout1/copyright
holds lib/python3/dist-packages/keplout/__init__.py

scripts/install-deps.sh ci
# Informational tags are shown too; errors and warnings fail the check.
echo "ci-package-check: lintian ${debs[*]}"
lintian --info --display-info --fail-on error,warning "${debs[@]}" \
  || fail "lintian reports errors or warnings"

dpkg -i "${debs[@]}"
installed=1

# The library as a C programmer and a Python user reach it.
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags keplout) examples/convert.c \
   -o "$work/convert" $(pkg-config --libs keplout) || fail "examples/convert.c does not build"
"$work/convert" tests/data/omm/catalog-c.csv "$work/by-library.tle" || fail "convert failed"
(cd "$work" && keplout -o by-program.tle "$repo/tests/data/omm/catalog-c.csv")
cmp "$work/by-library.tle" "$work/by-program.tle" || fail "convert and keplout wrote otherwise"
(cd "$work" && /usr/bin/python3 -c 'import keplout, sys; sys.exit(len(list(keplout.read(sys.argv[1]))) != 3)' \
   "$repo/tests/data/omm/catalog-c.xml") || fail "python3-keplout does not read the XML fixture"

[ -x /usr/bin/keplout ] || fail "/usr/bin/keplout is not installed"
stripped /usr/bin/keplout
# A system that excludes manual pages from packages (path-exclude in dpkg.cfg.d) has none to read.
page=$(dpkg -L keplout | grep '/man1/keplout\.1' || true)
if [ -n "$page" ]; then
  man -l "$page" 2>/dev/null | grep -q "KEPLOUT(1)" || fail "man -l $page does not show the page"
fi
# The version is the project's, which the changelog's newest entry names (the
# build refuses a changelog that does not).
version=$(sed -n '1s/^keplout (\([^)]*\)).*/\1/p' packaging/debian/changelog)
[ "$(keplout --version)" = "keplout $version" ] || fail "keplout --version: $(keplout --version)"

cp examples/BULLETIN.TXT examples/SAT.DAT "$work"/
status=0
(cd "$work" && printf 'BULLETIN.TXT\nELEMENTS.TXT\nn' | keplout >screen.txt 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "keplout ended with status $status: $(cat "$work/screen.txt")"

# The expected element file: for every group, the SAT.DAT name or the name
# built from the launch designator, then the two element lines unchanged.
awk -v names="$work/SAT.DAT" '
  BEGIN {
    RS = "\r\n"; ORS = "\r\n"
    while ((getline line < names) > 0) name[substr(line, 1, 6)] = substr(line, 8)
  }
  line_in_group == 0 && /\. \. \.$/ { next }
  { line_in_group++ }
  line_in_group == 3 { line_1 = $0 }
  line_in_group == 4 {
    key = substr(line_1, 3, 6)
    year = substr(line_1, 10, 2)
    fallback = (year + 0 >= 57 ? "19" : "20") year " " substr(line_1, 12, 6)
    print (key in name ? name[key] : fallback)
    print line_1
    print $0
    line_in_group = 0
  }
' "$work/BULLETIN.TXT" >"$work/expected.txt"

sets=$(($(grep -c . "$work/expected.txt") / 3))
[ "$sets" -ge 12 ] || fail "only $sets sets expected from the example bulletin"
cmp "$work/expected.txt" "$work/ELEMENTS.TXT" || fail "the element file differs from the expected sets"
grep -q "Number of Satellites processed:  $sets " "$work/screen.txt" \
  || fail "the screen does not report $sets sets"

# The OMM readers' libraries are built in (RapidJSON's headers, pugixml's
# static library): the installed keplout reads the JSON and XML fixtures into
# the same sets as the CSV one.
for omm in catalog-c.csv catalog-c.json catalog-c.xml; do
  keplout --lf -o "$work/$omm.tle" "tests/data/omm/$omm" || fail "keplout could not read tests/data/omm/$omm"
done
[ "$(grep -c . "$work/catalog-c.csv.tle")" -eq 9 ] || fail "tests/data/omm/catalog-c.csv gave no 3 sets"
cmp "$work/catalog-c.csv.tle" "$work/catalog-c.json.tle" || fail "the JSON fixture read otherwise"
cmp "$work/catalog-c.csv.tle" "$work/catalog-c.xml.tle" || fail "the XML fixture read otherwise"

dpkg -r "${packages[@]}"
installed=0
[ ! -e /usr/bin/keplout ] || fail "/usr/bin/keplout is still there after dpkg -r"
echo "ci-package-check: ok ($sets sets converted by the installed keplout, and OMM read)"
