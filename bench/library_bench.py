#!/usr/bin/env python3
"""The library's side of the benchmarks, in one run beside python-sgp4:

    library_bench.py WORK_DIR RUNS

WORK_DIR holds catalog.csv, catalog.json and catalog.xml (the same sets).
Times, best of RUNS (python-sgp4's slow loops once), wall with the
process's user and system time (every thread's): keplout.read into dicts
beside sgp4.omm.parse_csv and json.load (1.5x faster is the goal) and
sgp4.omm.parse_xml (30x); keplout.read of the CSV beside CPython building
the same dicts from strings already made (within 1.3x: the floor of any
reader that returns dicts); element lines from the records, keplout's
element_lines beside python-sgp4's initialize + export_tle (100x); and
keplout.convert of the CSV into a 3le file (its time is written for
library.sh, which times the program beside it). Prints one row per
comparison, PASS or FAIL, and writes library.json in WORK_DIR.
"""

import gc
import json
import resource
import sys
import time
from pathlib import Path

import keplout
from sgp4 import exporter, omm
from sgp4.api import Satrec


class Timing:
    """The fastest of a command's runs: wall time, and the process's user and
    system time in that run (every thread's), in seconds."""

    def __init__(self, wall, user, system):
        self.wall, self.user, self.system = wall, user, system

    def shown(self):
        return f"{self.wall * 1e3:8.1f} ms ({self.user * 1e3:.0f}/{self.system * 1e3:.0f})"


def best(runs, work):
    """The fastest of `runs` runs and the last result; the result before is
    let go before each run, so that every run starts from the same heap."""
    timings = []
    result = None
    for _ in range(runs):
        result = None
        gc.collect()
        before, start = resource.getrusage(resource.RUSAGE_SELF), time.perf_counter()
        result = work()
        wall, after = time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF)
        timings.append(Timing(wall, after.ru_utime - before.ru_utime,
                              after.ru_stime - before.ru_stime))
    return min(timings, key=lambda t: t.wall), result


def dict_builders(records):
    """CPython's ways of building the records' dicts again from their values,
    already made: a dict display with the keywords as constant keys (one
    BUILD_CONST_KEY_MAP a record, the fastest) and dict(zip(keys, values))."""
    keys = list(records[0])
    values = [tuple(record.values()) for record in records]
    display = "{" + ", ".join(f"{key!r}: v[{i}]" for i, key in enumerate(keys)) + "}"
    space = {}
    exec(f"def by_display(rows):\n    return [{display} for v in rows]\n", space)
    return {"dict display": lambda: space["by_display"](values),
            "dict(zip(keys, values))": lambda: [dict(zip(keys, v)) for v in values]}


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

    def row(what, mine, theirs, ratio, goal, met):
        rows.append({"what": what, "keplout_s": mine.wall, "keplout_user_s": mine.user,
                     "keplout_system_s": mine.system, "other_s": theirs.wall,
                     "other_user_s": theirs.user, "other_system_s": theirs.system,
                     "ratio": ratio, "goal": goal, "met": met})
        print(f"{what:56} {mine.shown():>24} {theirs.shown():>24} {ratio:6.2f}x  "
              f"{goal:18} {'PASS' if met else 'FAIL'}")

    def faster(what, goal, mine, theirs, their_runs=runs):
        """A goal of keplout at least `goal` times as fast as another way."""
        (my_timing, my_result), (their_timing, _) = best(runs, mine), best(their_runs, theirs)
        speedup = their_timing.wall / my_timing.wall
        row(what, my_timing, their_timing, speedup, f"at least {goal}x", speedup >= goal)
        return my_result

    print(f"{'wall (user/system ms), fastest run':56} {'keplout':>24} {'other':>24}")
    records = faster("keplout.read(csv) vs sgp4.omm.parse_csv", 1.5,
                     lambda: list(keplout.read(csv_path)),
                     lambda: list(omm.parse_csv(open(csv_path, newline=""))))
    faster("keplout.read(json) vs json.load", 1.5,
           lambda: list(keplout.read(json_path)), lambda: json.load(open(json_path)))
    faster("keplout.read(csv) vs json.load", 1.5,
           lambda: list(keplout.read(csv_path)), lambda: json.load(open(json_path)))
    faster("keplout.read(xml) vs sgp4.omm.parse_xml", 30,
           lambda: list(keplout.read(xml_path)), lambda: list(omm.parse_xml(str(xml_path))), 1)
    # The floor: the fastest of CPython's ways to build the same dicts.
    floor, way = min(((best(runs, build)[0], way) for way, build in
                      dict_builders(records).items()), key=lambda pair: pair[0].wall)
    read, _ = best(runs, lambda: list(keplout.read(csv_path)))
    ratio = read.wall / floor.wall
    row(f"keplout.read(csv) vs a {way} of ready texts", read, floor, ratio, "within 1.3x",
        ratio <= 1.3)
    faster("keplout.element_lines vs sgp4 initialize + export_tle", 100,
           lambda: [keplout.element_lines(r) for r in records], lambda: sgp4_lines(records), 1)
    convert, _ = best(runs, lambda: keplout.convert(csv_path, output=work / "convert.tle"))
    print(f"{'keplout.convert(csv -> 3le file)':56} {convert.shown():>24}")
    (work / "library.json").write_text(json.dumps({"rows": rows, "convert_s": convert.wall,
                                                   "records": len(records)}, indent=1))


if __name__ == "__main__":
    main()
