#!/bin/sh
# `pip install --no-build-isolation .` as a user of Debian's interpreter runs
# it: the committed tree (git archive HEAD) copied out, installed into a
# virtual environment made with --system-site-packages, with no package
# index (PIP_NO_INDEX=1); the package installed is then imported from
# outside the tree and reads a fixture into the lines the program writes.
# Usage: pip_install_test.sh SOURCE_DIR PYTHON KEPLOUT
set -eu
source=$1 python=$2 keplout=$3
if ! git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "the source is not a git checkout: there is no committed tree to install"
  echo "[  SKIPPED ]"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
git -C "$source" archive HEAD | tar -x -C "$work/tree"
"$python" -m venv --system-site-packages "$work/venv"
if ! env -u PYTHONPATH PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 JOBS="${JOBS:-2}" \
    "$work/venv/bin/pip" install -q --no-build-isolation "$work/tree" >"$work/pip.log" 2>&1; then
  cat "$work/pip.log" >&2
  echo "FAIL: pip install --no-build-isolation did not install the package" >&2
  exit 1
fi
fixture="$source/tests/data/omm/catalog-c.csv"
"$keplout" -f 3le -o "$work/program.tle" "$fixture"
cd "$work"
env -u PYTHONPATH "$work/venv/bin/python" - "$work" "$fixture" "$work/program.tle" <<'PY'
import sys
import keplout

work, fixture, program = sys.argv[1:]
assert keplout.__file__.startswith(work + "/venv/"), f"keplout imported from {keplout.__file__}"
records = list(keplout.read(fixture))
assert records, "no records read"
lines = "".join(f"{n}\n{a}\n{b}\n" for n, a, b in map(keplout.element_lines, records))
with open(program, "rb") as written:
    expected = written.read().replace(b"\r\n", b"\n").decode()
assert lines == expected, "element lines differ from the program's"
print(f"installed in {work}/venv: {len(records)} records, as the program writes them")
PY
