#!/usr/bin/env python3
"""The library's side of the benchmarks, in one run beside python-sgp4:

    library_bench.py WORK_DIR RUNS

WORK_DIR holds catalog.csv, catalog.json and catalog.xml (the same sets).
Times, best of RUNS (python-sgp4's slow loops once): keplout.read into dicts
beside sgp4.omm.parse_csv and json.load (1.5x faster is the goal) and
sgp4.omm.parse_xml (30x); element lines from the records, keplout's
element_lines beside python-sgp4's initialize + export_tle (100x); and
keplout.convert of the CSV into a 3le file (its time is written for
library.sh, which times the program beside it). Prints one row per
comparison and writes library.json in WORK_DIR.
"""

import gc
import json
import sys
import time
from pathlib import Path

import keplout
from sgp4 import exporter, omm
from sgp4.api import Satrec


def best(runs, work):
    """The shortest of `runs` times and the last result; the result before
    is let go before each run, so that every run starts from the same heap."""
    times = []
    result = None
    for _ in range(runs):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return min(times), result


def sgp4_lines(records):
    lines = []
    for record in records:
        satrec = Satrec()
        omm.initialize(satrec, record)
        lines.append(exporter.export_tle(satrec))
    return lines


def main():
    work, runs = Path(sys.argv[1]), int(sys.argv[2])
    csv_path, json_path, xml_path = (work / f"catalog.{f}" for f in ("csv", "json", "xml"))
    rows = []

    def compare(what, goal, mine, theirs, their_runs=runs):
        my_time, my_result = best(runs, mine)
        their_time, their_result = best(their_runs, theirs)
        speedup = their_time / my_time
        rows.append({"what": what, "keplout_s": my_time, "other_s": their_time,
                     "speedup": speedup, "goal": goal, "met": speedup >= goal})
        print(f"{what:58} {my_time * 1e3:9.1f} ms {their_time * 1e3:9.1f} ms "
              f"{speedup:7.1f}x (goal {goal}x{'' if speedup >= goal else ', MISSED'})")
        return my_result, their_result

    print(f"{'':58} {'keplout':>12} {'other':>12}")
    records, _ = compare("keplout.read(csv) vs sgp4.omm.parse_csv", 1.5,
                         lambda: list(keplout.read(csv_path)),
                         lambda: list(omm.parse_csv(open(csv_path, newline=""))))
    compare("keplout.read(json) vs json.load", 1.5,
            lambda: list(keplout.read(json_path)), lambda: json.load(open(json_path)))
    compare("keplout.read(csv) vs json.load", 1.5,
            lambda: list(keplout.read(csv_path)), lambda: json.load(open(json_path)))
    compare("keplout.read(xml) vs sgp4.omm.parse_xml", 30,
            lambda: list(keplout.read(xml_path)), lambda: list(omm.parse_xml(str(xml_path))), 1)
    compare("keplout.element_lines vs sgp4 initialize + export_tle", 100,
            lambda: [keplout.element_lines(r) for r in records], lambda: sgp4_lines(records), 1)
    convert_time, _ = best(runs, lambda: keplout.convert(csv_path, output=work / "convert.tle"))
    print(f"{'keplout.convert(csv -> 3le file)':58} {convert_time * 1e3:9.1f} ms")
    (work / "library.json").write_text(json.dumps({"rows": rows, "convert_s": convert_time,
                                                   "records": len(records)}, indent=1))


if __name__ == "__main__":
    main()
