#!/usr/bin/env python3
"""Prints the benchmark summary: medians with their spread, every figure as a
ratio to the engineered floor and to mawk, peak memory, and the goals.

    report.py RESULTS_DIR WORKLOAD...

Reads what run.sh leaves in RESULTS_DIR per workload: NAME.roundN.json
(hyperfine, one per round) and NAME.sgp4.json (python-sgp4's runs),
NAME.LABEL-memory (maxrss.py's line for every command that writes an element
file), NAME.verdicts (the commands whose output was right), NAME.LABEL-verdict
("absent" for a format or reader this keplout does not have yet) and
NAME.satdat-bytes; and prompt.key-latency (key_latency's line). The speed
goals are judged on 100k and 1m (the formats on 100k); the other workloads
are shown as "info". The example of examples/ carries the small-bulletin
goal. A goal whose command this keplout lacks is "not measured", not FAIL.
"""

import json
import os
import statistics
import sys

MIB = 1 << 20
OMM_FORMATS = ("csv", "json", "xml", "kvn")
SGP4_FORMATS = ("csv", "json", "xml")
FORMAT_COMMANDS = ([f"write-{f}" for f in OMM_FORMATS] + ["read-3le"] +
                   [f"read-{f}" for f in OMM_FORMATS] + [f"sgp4-{f}" for f in SGP4_FORMATS])
COMMANDS = ["keplout", "keplout-tty", "filter", "floor", "floor-streamed", "mawk", "gawk",
            "copy", "copy-file", "copy-null", "pty-helper"] + FORMAT_COMMANDS
SETS = {"1k": 1000, "10k": 10000, "100k": 100000, "100k-nomatch": 100000, "1m": 1000000,
        "example": 17}
JUDGED = ("100k", "1m")
FORMATS_WORKLOAD = "100k"
# Reading each OMM format into 3le, at most so many times reading 3le into 3le.
READ_LIMITS = {"csv": 2.0, "kvn": 2.0, "json": 2.5, "xml": 3.0}


def read_text(results, name, suffix, default=""):
    path = os.path.join(results, f"{name}.{suffix}")
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def timings(results, name):
    """Every command's runs of all rounds (NAME.roundN.json)."""
    times = {}
    for entry in sorted(os.listdir(results)):
        if not ((entry.startswith(f"{name}.round") and entry.endswith(".json"))
                or entry == f"{name}.sgp4.json"):
            continue
        with open(os.path.join(results, entry), encoding="utf-8") as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return times


def peak_memory_bytes(line):
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    kb = fields.get("maxrss_kb", "")
    return int(kb) * 1024 if kb.isdigit() else None


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return None
    return numerator / denominator


def seconds_text(value):
    if value is None:
        return "-"
    if value < 1:
        return f"{value * 1000:.1f} ms"
    return f"{value:.3f} s"


def ratio_text(value):
    return "-" if value is None else f"{value:.2f}"


def megabytes_text(value):
    return "-" if value is None else f"{value / MIB:.1f} MB"


def print_timings(times, workloads):
    print("Timings: median of all rounds, min, max; ratios of the medians to the floor and to mawk")
    print(f"{'workload':<14}{'command':<13}{'median':>11}{'min':>11}{'max':>11}"
          f"{'/floor':>8}{'/mawk':>8}  runs")
    for name in workloads:
        measured = times[name]
        median = {c: statistics.median(t) for c, t in measured.items()}
        for command in COMMANDS:
            if command not in measured:
                continue
            t = measured[command]
            print(f"{name:<14}{command:<13}{seconds_text(median[command]):>11}"
                  f"{seconds_text(min(t)):>11}{seconds_text(max(t)):>11}"
                  f"{ratio_text(ratio(median[command], median.get('floor'))):>8}"
                  f"{ratio_text(ratio(median[command], median.get('mawk'))):>8}  {len(t)}")
    print()


def print_table(median, workloads):
    """The summary table: one row per workload, the ratios beside the times."""
    columns = ["keplout", "keplout-tty", "filter", "floor", "floor-streamed", "mawk", "gawk", "copy"]
    print("The ratios to the floor take its faster mode; the terminal's is net of the helper's cost")
    print("| sets | " + " | ".join(columns) +
          " | keplout/floor | filter/floor | tty/keplout | mawk/keplout | gawk/keplout |")
    print("|---" * (len(columns) + 6) + "|")
    for name in workloads:
        m = median[name]
        tty = None
        if "keplout-tty" in m and "pty-helper" in m:
            tty = m["keplout-tty"] - m["pty-helper"]
        cells = [seconds_text(m.get(c)) for c in columns]
        cells += [ratio_text(ratio(m.get("keplout"), faster_floor(m))),
                  ratio_text(ratio(m.get("filter"), faster_floor(m))),
                  ratio_text(ratio(tty, m.get("keplout"))),
                  ratio_text(ratio(m.get("mawk"), m.get("keplout"))),
                  ratio_text(ratio(m.get("gawk"), m.get("keplout")))]
        print(f"| {name} | " + " | ".join(cells) + " |")
    print()


def memory_limit(results, name):
    return 16 * MIB + 2 * int(read_text(results, name, "satdat-bytes", "0"))


def peak_of(results, name, label):
    """The command's peak memory, when its element file was right."""
    if label not in read_text(results, name, "verdicts").split():
        return None
    return peak_memory_bytes(read_text(results, name, f"{label}-memory"))


def print_memory(results, workloads):
    labels = ["keplout", "filter", "floor", "floor-streamed", "mawk", "gawk"]
    print("Peak memory (resident, as GNU time measures it)")
    print(f"{'workload':<14}{'SAT.DAT':>10}{'limit':>10}"
          + "".join(f"{l:>{max(10, len(l) + 1)}}" for l in labels))
    for name in workloads:
        satdat = int(read_text(results, name, "satdat-bytes", "0"))
        print(f"{name:<14}{megabytes_text(satdat):>10}{megabytes_text(memory_limit(results, name)):>10}"
              + "".join(f"{megabytes_text(peak_of(results, name, l)):>{max(10, len(l) + 1)}}"
                        for l in labels))
    print()


class Goals:
    """Every goal's row: its value, its limit and its verdict in one table."""

    def __init__(self):
        self.rows = []

    def judge(self, goal, workload, value, limit, at_most, text=ratio_text, note="",
              judged=True, absent=""):
        """`absent` names what this keplout lacks: the goal is then not measured."""
        if absent:
            verdict, note = "not measured", absent
        elif value is None:
            verdict, note = "FAIL", note or "not measured"
        elif not judged:
            verdict = "info"
        else:
            verdict = "PASS" if (value <= limit if at_most else value >= limit) else "FAIL"
        self.rows.append((goal, workload, "-" if value is None else text(value),
                          ("<= " if at_most else ">= ") + text(limit), verdict, note))

    def print(self):
        print(f"{'goal':<52}{'workload':<14}{'value':>10}{'limit':>12}  verdict")
        for goal, workload, value, limit, verdict, note in self.rows:
            print(f"{goal:<52}{workload:<14}{value:>10}{limit:>12}  {verdict}"
                  + (f"  ({note})" if note else ""))
        counts = {v: sum(1 for row in self.rows if row[4] == v)
                  for v in ("PASS", "FAIL", "not measured", "info")}
        print(f"{counts['PASS']} passed, {counts['FAIL']} failed, "
              f"{counts['not measured']} not measured, {counts['info']} shown for information")


def milliseconds_text(value):
    return f"{value * 1000:.2f} ms"


def judge_linearity(goals, median, workloads):
    """Time per set added from 100k to 1m against that from 10k to 100k."""
    if not all(w in workloads for w in ("10k", "100k", "1m")):
        return
    t = {w: median[w].get("keplout") for w in ("10k", "100k", "1m")}
    growth = None
    note = ""
    if None not in t.values():
        low = (t["100k"] - t["10k"]) / (SETS["100k"] - SETS["10k"])
        high = (t["1m"] - t["100k"]) / (SETS["1m"] - SETS["100k"])
        growth = ratio(high, low)
        note = f"per set added: {low * 1e9:.0f} ns from 10k to 100k, {high * 1e9:.0f} ns to 1m"
    goals.judge("keplout: time per set 100k-1m / 10k-100k", "10k-1m", growth, 1.15, True, note=note)


def judge_example(goals, times):
    if "example" not in times:
        return
    keplout = times["example"].get("keplout")
    mawk = times["example"].get("mawk")
    slowest_tenth = None
    if keplout and len(keplout) > 1:
        slowest_tenth = statistics.quantiles(keplout, n=10, method="inclusive")[-1]
    mawk_median = statistics.median(mawk) if mawk else None
    note = ""
    if slowest_tenth is not None and mawk_median is not None:
        note = (f"keplout's 90th percentile {milliseconds_text(slowest_tenth)}, slowest "
                f"{milliseconds_text(max(keplout))}; mawk's median {milliseconds_text(mawk_median)}")
    goals.judge("example: keplout p90 / mawk median", "example", ratio(slowest_tenth, mawk_median),
                2, True, note=note)


def judge_keys(goals, results):
    latency = dict(part.split("=", 1) for part in read_text(results, "prompt", "key-latency").split()
                   if "=" in part)
    ms = lambda v: f"{v:.2f} ms"  # noqa: E731
    goals.judge("key drawn after it is typed (median of 200)", "prompt",
                float(latency["median_ms"]) if "median_ms" in latency else None, 1.0, True, ms)
    goals.judge("key drawn after it is typed (max of 200)", "prompt",
                float(latency["max_ms"]) if "max_ms" in latency else None, 20.0, True, ms)


def faster_floor(m):
    """The floor in the faster of its modes, one buffer or a mebibyte at a time."""
    floors = [m[c] for c in ("floor", "floor-streamed") if c in m]
    return min(floors) if floors else None


def absent_text(results, name, label, what):
    """Why a goal is not measured: the command this keplout lacks, or ''."""
    verdict = read_text(results, name, f"{label}-verdict")
    if verdict == "absent":
        return f"this keplout has no {what}"
    if not verdict:
        return "this keplout has no filter"
    return ""


def m_of(results, name):
    """The commands whose output was right."""
    return read_text(results, name, "verdicts").split()


def print_formats(median):
    """The formats on their workload: each written and read, beside 3le and python-sgp4."""
    m = median.get(FORMATS_WORKLOAD)
    if not m:
        return
    print(f"Formats at {FORMATS_WORKLOAD}: the filter writing each (beside 3le {seconds_text(m.get('filter'))}),"
          f" reading each into 3le (beside 3le into 3le {seconds_text(m.get('read-3le'))}), python-sgp4")
    print("| format | write | write / 3le | read | read / 3le | python-sgp4 | python-sgp4 / read |")
    print("|---|---|---|---|---|---|---|")
    for fmt in OMM_FORMATS:
        write, read, sgp4 = m.get(f"write-{fmt}"), m.get(f"read-{fmt}"), m.get(f"sgp4-{fmt}")
        print(f"| {fmt} | {seconds_text(write)} | {ratio_text(ratio(write, m.get('filter')))} | "
              f"{seconds_text(read)} | {ratio_text(ratio(read, m.get('read-3le')))} | "
              f"{seconds_text(sgp4)} | {ratio_text(ratio(sgp4, read))} |")
    print()


def judge_faces(goals, median, sized):
    """The dialogue and the filter against the floor and mawk, the terminal against the redirection."""
    for name in sized:
        m = median[name]
        goals.judge("dialogue redirected / floor (its faster mode)", name,
                    ratio(m.get("keplout"), faster_floor(m)), 1.3, True, judged=name in JUDGED)
    for name in sized:
        m = median[name]
        goals.judge("filter 3le / floor (its faster mode)", name,
                    ratio(m.get("filter"), faster_floor(m)), 1.0, True, judged=name in JUDGED,
                    note="" if "filter" in m else "this keplout has no -o")
    for name in sized:
        m = median[name]
        goals.judge("mawk / dialogue redirected", name, ratio(m.get("mawk"), m.get("keplout")), 10,
                    False, judged=name in JUDGED)
    for name in sized:
        m = median[name]
        tty = None
        if "keplout-tty" in m and "pty-helper" in m:
            tty = m["keplout-tty"] - m["pty-helper"]
        raw = ratio(m.get("keplout-tty"), m.get("keplout"))
        goals.judge("dialogue on a pty, typed / redirected", name, ratio(tty, m.get("keplout")),
                    1.2, True, judged=name == FORMATS_WORKLOAD,
                    note=f"helper's cost removed; as measured {ratio_text(raw)}")


def judge_formats(goals, results, median):
    """The OMM writers against 3le, the readers against 3le read into 3le and python-sgp4."""
    name = FORMATS_WORKLOAD
    if name not in median:
        return
    m = median[name]
    for fmt in OMM_FORMATS:
        goals.judge(f"filter -f {fmt} / filter 3le", name, ratio(m.get(f"write-{fmt}"), m.get("filter")),
                    2.0, True, absent=absent_text(results, name, f"write-{fmt}", f"-f {fmt}"))
    for fmt in OMM_FORMATS:
        absent = absent_text(results, name, f"write-{fmt}", f"-f {fmt} to make the input")
        absent = absent or absent_text(results, name, f"read-{fmt}", f"reader of {fmt}")
        goals.judge(f"filter reading {fmt} into 3le / reading 3le", name,
                    ratio(m.get(f"read-{fmt}"), m.get("read-3le")), READ_LIMITS[fmt], True,
                    absent=absent)
    for fmt in OMM_FORMATS:
        absent = absent_text(results, name, f"write-{fmt}", f"-f {fmt} to make the input")
        absent = absent or absent_text(results, name, f"read-{fmt}", f"reader of {fmt}")
        if fmt not in SGP4_FORMATS:
            absent = f"python-sgp4 reads no {fmt}"
        elif not absent and f"sgp4-{fmt}" not in m:
            absent = "python-sgp4 not run"
        note = f"python-sgp4 {seconds_text(m.get(f'sgp4-{fmt}'))}" if not absent else ""
        goals.judge(f"python-sgp4 / filter reading {fmt}", name,
                    ratio(m.get(f"sgp4-{fmt}"), m.get(f"read-{fmt}")), 100, False, note=note,
                    absent=absent)


def judge_memory(goals, results, workloads):
    for name in workloads:
        peak = peak_of(results, name, "keplout")
        goals.judge("dialogue peak memory (16 MB + 2 x SAT.DAT)", name, peak,
                    memory_limit(results, name), True, megabytes_text)
    for name in workloads:
        passed = m_of(results, name)
        for label in ["filter"] + FORMAT_COMMANDS:
            if label in passed and not label.startswith("sgp4-"):
                goals.judge(f"{label if label != 'filter' else 'filter 3le'} peak memory", name,
                            peak_of(results, name, label), memory_limit(results, name), True,
                            megabytes_text)


def main():
    results, workloads = sys.argv[1], sys.argv[2:]
    times = {name: timings(results, name) for name in workloads}
    median = {name: {c: statistics.median(t) for c, t in times[name].items()} for name in workloads}
    print_timings(times, workloads)
    print_table(median, workloads)
    print_memory(results, workloads)
    print_formats(median)

    goals = Goals()
    sized = [w for w in workloads if w != "example"]
    judge_faces(goals, median, sized)
    judge_formats(goals, results, median)
    judge_linearity(goals, median, workloads)
    judge_memory(goals, results, workloads)
    judge_example(goals, times)
    judge_keys(goals, results)
    goals.print()


if __name__ == "__main__":
    main()
