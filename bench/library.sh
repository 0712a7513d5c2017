#!/usr/bin/env bash
# The library's benchmarks (libkeplout and the Python module) on 100,000
# generated sets, side by side with python-sgp4 and the program in one run:
# keplout.read beside sgp4.omm.parse_csv, json.load and parse_xml and beside
# CPython building the same dicts from ready texts (within 1.3x), element
# lines from records beside python-sgp4's initialize + export_tle,
# keplout.convert beside the program (within 1.2x), and the C reader
# (bench/c_reader.c) beside the program reading the same file (within 1.1x).
#
#   bench/library.sh BUILD_DIR       (run.sh runs it; BENCH_LIBRARY_SETS, BENCH_RUNS)
#
# Each goal row is PASS or FAIL, with wall time (fastest run) and user/system
# ms (hyperfine's means for the programs). Results go to
# BUILD_DIR/bench-results/library.*; a missed goal is reported, not an error.
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
keplout=$build_dir/keplout
results=$build_dir/bench-results
sets=${BENCH_LIBRARY_SETS:-100000}
runs=${BENCH_RUNS:-5}
mkdir -p "$results"
if [ ! -d "$build_dir/python/keplout" ] || [ ! -x "$build_dir/bench/c_reader" ]; then
  echo "bench/library.sh: the Python module or bench/c_reader is not built in $build_dir" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/keplout-library.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The same sets in each layout, from a generated bulletin.
/usr/bin/python3 "$bench_dir/generate.py" "$sets" "$work" >/dev/null
for format in csv json xml; do
  "$keplout" -f "$format" -o "$work/catalog.$format" "$work/BULL.TXT"
done
rm -f "$work/SAT.DAT"

echo "== the library ($sets sets): Python, best of $runs"
PYTHONPATH=$build_dir/python /usr/bin/python3 "$bench_dir/library_bench.py" "$work" "$runs" |
  tee "$results/library.txt"
cp "$work/library.json" "$results/library.json"

# The program and the library's C reader on the same files, and
# keplout.convert beside the program.
hyperfine --warmup 1 --runs "$runs" --export-json "$results/library.hyperfine.json" \
  -n "keplout csv" "$keplout -o $work/program.tle $work/catalog.csv" \
  -n "c_reader csv" "$build_dir/bench/c_reader $work/catalog.csv $work/reader.tle" \
  -n "keplout bulletin" "$keplout -o $work/program-bbs.tle $work/BULL.TXT" \
  -n "c_reader bulletin" "$build_dir/bench/c_reader $work/BULL.TXT $work/reader-bbs.tle" \
  >"$results/library.hyperfine.txt"
cmp "$work/program.tle" "$work/reader.tle" || echo "bench/library.sh: c_reader wrote otherwise (csv)"
cmp "$work/program.tle" "$work/convert.tle" || echo "bench/library.sh: keplout.convert wrote otherwise"
/usr/bin/python3 - "$results/library.hyperfine.json" "$results/library.json" <<'PY' |
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
library = json.load(open(sys.argv[2]))
def shown(wall, run=None):
    if run is None:
        return f"{wall * 1e3:8.1f} ms"
    return f"{wall * 1e3:8.1f} ms ({run['user'] * 1e3:.0f}/{run['system'] * 1e3:.0f})"
def ratio(what, mine, theirs, goal, my_run=None):
    r = mine / theirs["min"]
    print(f"{what:56} {shown(mine, my_run):>24} {shown(theirs['min'], theirs):>24} {r:6.2f}x  "
          f"{'within ' + str(goal) + 'x':18} {'PASS' if r <= goal else 'FAIL'}")
program = runs["keplout csv"]
ratio("keplout.convert(csv -> 3le) vs the program", library["convert_s"], program, 1.2)
ratio("C reader (csv -> 3le) vs the program", runs["c_reader csv"]["min"], program, 1.1,
      runs["c_reader csv"])
ratio("C reader (bulletin -> 3le) vs the program", runs["c_reader bulletin"]["min"],
      runs["keplout bulletin"], 1.1, runs["c_reader bulletin"])
PY
  tee -a "$results/library.txt"
