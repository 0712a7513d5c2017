#!/usr/bin/env bash
# The library's benchmarks (libkeplout and the Python module) on 100,000
# generated sets, side by side with python-sgp4 and the program in one run:
# keplout.read beside sgp4.omm.parse_csv, json.load and parse_xml, element
# lines from records beside python-sgp4's initialize + export_tle,
# keplout.convert beside the program (within 1.2x), and the C reader
# (bench/c_reader.c) beside the program reading the same file (within 1.1x).
#
#   bench/library.sh BUILD_DIR       (run.sh runs it; BENCH_LIBRARY_SETS, BENCH_RUNS,
#                                     BENCH_C_ROUNDS: rounds of the C rows, 5)
#
# Results go to BUILD_DIR/bench-results/library.*; a missed goal is
# reported, not an error.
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
# keplout.convert beside the program: rounds of hyperfine (without a shell),
# so that the four commands alternate and a burst of load on the shared
# machine falls on each of them; the C rows compare the medians of the
# rounds' medians, with user and system time beside them.
rounds=${BENCH_C_ROUNDS:-5}
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$results/library.hyperfine.$round.json" \
    -n "keplout csv" "$keplout -o $work/program.tle $work/catalog.csv" \
    -n "c_reader csv" "$build_dir/bench/c_reader $work/catalog.csv $work/reader.tle" \
    -n "keplout bulletin" "$keplout -o $work/program-bbs.tle $work/BULL.TXT" \
    -n "c_reader bulletin" "$build_dir/bench/c_reader $work/BULL.TXT $work/reader-bbs.tle" \
    >"$results/library.hyperfine.txt"
done
cmp "$work/program.tle" "$work/reader.tle" || echo "bench/library.sh: c_reader wrote otherwise (csv)"
cmp "$work/program-bbs.tle" "$work/reader-bbs.tle" ||
  echo "bench/library.sh: c_reader wrote otherwise (bulletin)"
cmp "$work/program.tle" "$work/convert.tle" || echo "bench/library.sh: keplout.convert wrote otherwise"
/usr/bin/python3 - "$results/library.json" "$results"/library.hyperfine.*.json <<'PY' |
import json, statistics, sys
library = json.load(open(sys.argv[1]))
rounds = [{r["command"]: r for r in json.load(open(path))["results"]} for path in sys.argv[2:]]
def fastest(command):
    return min(min(r[command]["times"]) for r in rounds)
def median(command, key):  # of the rounds' figures: median wall, mean user and system
    return statistics.median(r[command][key] for r in rounds)
def ratio(what, mine, theirs, goal, times=""):
    r = mine / theirs
    print(f"{what:58} {mine * 1e3:9.1f} ms {theirs * 1e3:9.1f} ms {r:7.2f}x{times} "
          f"(goal within {goal}x{'' if r <= goal else ', MISSED'})")
def c_row(what, reader, program):
    times = (f" (user {median(reader, 'user') * 1e3:.1f} / {median(program, 'user') * 1e3:.1f} ms,"
             f" system {median(reader, 'system') * 1e3:.1f} / {median(program, 'system') * 1e3:.1f} ms)")
    ratio(what, median(reader, "median"), median(program, "median"), 1.1, times)
ratio("keplout.convert(csv -> 3le) vs the program", library["convert_s"], fastest("keplout csv"), 1.2)
c_row("C reader (csv -> 3le) vs the program", "c_reader csv", "keplout csv")
c_row("C reader (bulletin -> 3le) vs the program", "c_reader bulletin", "keplout bulletin")
PY
  tee -a "$results/library.txt"
