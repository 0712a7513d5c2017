#!/usr/bin/env python3
"""Prints the benchmark summary: medians with their spread, every figure as a
ratio to the engineered floor and to mawk, peak memory, and the goals.

    report.py RESULTS_DIR WORKLOAD...

Reads what run.sh leaves in RESULTS_DIR per workload: NAME.roundN.json
(hyperfine, one per round), NAME.LABEL-memory (maxrss.py's line for keplout,
the filter, the floor, mawk and gawk), NAME.verdicts (the commands whose
element file equalled the reference) and NAME.satdat-bytes; and
prompt.key-latency (key_latency's line). Speed goals are judged on the
workloads of 100,000 sets and more; the example of examples/ carries the
small-bulletin goal.
"""

import json
import os
import statistics
import sys

MIB = 1 << 20
COMMANDS = ["keplout", "keplout-tty", "filter", "floor", "floor-streamed", "mawk", "gawk",
            "copy", "copy-file", "copy-null", "pty-helper"]
SETS = {"1k": 1000, "10k": 10000, "100k": 100000, "100k-nomatch": 100000, "1m": 1000000,
        "example": 17}
JUDGED = ("100k", "100k-nomatch", "1m")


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
        if not (entry.startswith(f"{name}.round") and entry.endswith(".json")):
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
    print("| sets | " + " | ".join(columns) +
          " | keplout/floor | filter/floor | mawk/keplout | gawk/keplout |")
    print("|---" * (len(columns) + 5) + "|")
    for name in workloads:
        m = median[name]
        cells = [seconds_text(m.get(c)) for c in columns]
        cells += [ratio_text(ratio(m.get("keplout"), m.get("floor"))),
                  ratio_text(ratio(m.get("filter"), m.get("floor"))),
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
    def __init__(self):
        self.rows = []

    def judge(self, goal, workload, value, limit, at_most, text=ratio_text, note="", everywhere=False):
        if value is None:
            verdict = "FAIL"
            note = note or "not measured"
        else:
            verdict = "PASS" if (value <= limit if at_most else value >= limit) else "FAIL"
        if note == "info":
            verdict, note = "info", ""
        if not everywhere and workload not in JUDGED + ("example", "prompt", "10k-1m"):
            verdict = "info"
        self.rows.append((goal, workload, "-" if value is None else text(value),
                          ("<= " if at_most else ">= ") + text(limit), verdict, note))

    def print(self):
        print(f"{'goal':<48}{'workload':<14}{'value':>10}{'limit':>12}  verdict")
        for goal, workload, value, limit, verdict, note in self.rows:
            print(f"{goal:<48}{workload:<14}{value:>10}{limit:>12}  {verdict}"
                  + (f"  ({note})" if note else ""))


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


def main():
    results, workloads = sys.argv[1], sys.argv[2:]
    times = {name: timings(results, name) for name in workloads}
    median = {name: {c: statistics.median(t) for c, t in times[name].items()} for name in workloads}
    print_timings(times, workloads)
    print_table(median, workloads)
    print_memory(results, workloads)

    goals = Goals()
    sized = [w for w in workloads if w != "example"]
    for name in sized:
        m = median[name]
        goals.judge("keplout / floor", name, ratio(m.get("keplout"), m.get("floor")), 1.5, True)
    for name in sized:
        m = median[name]
        goals.judge("keplout / floor-streamed (stricter; not a goal)", name,
                    ratio(m.get("keplout"), m.get("floor-streamed")), 1.5, True, note="info")
    for name in sized:
        m = median[name]
        goals.judge("mawk / keplout", name, ratio(m.get("mawk"), m.get("keplout")), 8, False)
    for name in sized:
        m = median[name]
        goals.judge("filter / floor", name, ratio(m.get("filter"), m.get("floor")), 1.25, True,
                    note="" if "filter" in m else "this keplout has no -o")
    for name in sized:
        m = median[name]
        tty = None
        if "keplout-tty" in m and "pty-helper" in m:
            tty = m["keplout-tty"] - m["pty-helper"]
        raw = ratio(m.get("keplout-tty"), m.get("keplout"))
        goals.judge("keplout-tty / keplout (helper's cost removed)", name, ratio(tty, m.get("keplout")),
                    1.2, True, note=f"as measured {ratio_text(raw)}")
    judge_linearity(goals, median, workloads)
    for name in workloads:
        peak = peak_of(results, name, "keplout")
        goals.judge("keplout peak memory (16 MB + 2 x SAT.DAT)", name, peak,
                    memory_limit(results, name), True, megabytes_text, everywhere=True)
    for name in workloads:
        if "filter" in read_text(results, name, "verdicts").split():
            goals.judge("filter peak memory (16 MB + 2 x SAT.DAT)", name,
                        peak_of(results, name, "filter"), memory_limit(results, name), True,
                        megabytes_text, everywhere=True)
    judge_example(goals, times)
    judge_keys(goals, results)
    goals.print()


if __name__ == "__main__":
    main()
