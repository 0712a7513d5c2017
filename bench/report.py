#!/usr/bin/env python3
"""Prints the benchmark summary: medians with their spread, and the targets.

    report.py RESULTS_DIR WORKLOAD...

Reads what run.sh leaves in RESULTS_DIR per workload: NAME.roundN.json (hyperfine, one per round),
NAME.verdict (the element-file check), NAME.keplout-memory (maxrss.py's line)
and NAME.satdat-bytes; and prompt.key-latency (key_latency's line). The 1k
workload is shown for its start-up cost; the targets are judged on the larger
ones.
"""

import json
import os
import statistics
import sys

MIB = 1 << 20
COMMANDS = ["copy", "copy-file", "copy-null", "awk", "keplout", "keplout-tty", "pty-helper"]


def read_text(results, name, suffix, default=""):
    path = os.path.join(results, f"{name}.{suffix}")
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def timings(results, name):
    """Every command's runs of all rounds (NAME.roundN.json), with their median, min and max."""
    times = {}
    for entry in sorted(os.listdir(results)):
        if not (entry.startswith(f"{name}.round") and entry.endswith(".json")):
            continue
        with open(os.path.join(results, entry), encoding="utf-8") as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: {"median": statistics.median(t), "min": min(t), "max": max(t), "times": t}
            for command, t in times.items()}


def peak_memory_bytes(line):
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    return int(fields["maxrss_kb"]) * 1024 if "maxrss_kb" in fields else None


def seconds_text(value):
    if value < 1:
        return f"{value * 1000:8.1f} ms"
    return f"{value:8.3f} s "


def print_timings(results, workloads):
    print(f"{'workload':<14}{'command':<13}{'median':>12}{'min':>12}{'max':>12}  runs")
    for name in workloads:
        measured = timings(results, name)
        for command in COMMANDS:
            if command not in measured:
                continue
            r = measured[command]
            print(f"{name:<14}{command:<13}{seconds_text(r['median']):>12}"
                  f"{seconds_text(r['min']):>12}{seconds_text(r['max']):>12}  {len(r['times'])}")
        verdict = read_text(results, name, "verdict", "missing")
        if verdict != "ok":
            print(f"{name:<14}keplout      not timed: its run was {verdict}")
    print()


class Targets:
    def __init__(self):
        self.rows = []

    def judge(self, label, workload, value, limit, at_most, unit="x"):
        if value is None:
            self.rows.append((label, workload, "-", self.limit_text(limit, at_most, unit), "MISS"))
            return
        passed = value <= limit if at_most else value >= limit
        verdict = "PASS" if passed else "MISS"
        if workload == "1k":
            verdict = "info"
        self.rows.append((label, workload, self.value_text(value, unit),
                          self.limit_text(limit, at_most, unit), verdict))

    def judge_milliseconds(self, label, workload, value, limit):
        if value is None:
            self.rows.append((label, workload, "-", f"<= {limit} ms", "MISS"))
            return
        verdict = "PASS" if value <= limit else "MISS"
        self.rows.append((label, workload, f"{value:.2f} ms", f"<= {limit} ms", verdict))

    @staticmethod
    def value_text(value, unit):
        return f"{value / MIB:.1f} MB" if unit == "MB" else f"{value:.2f}x"

    @classmethod
    def limit_text(cls, limit, at_most, unit):
        return ("<= " if at_most else ">= ") + cls.value_text(limit, unit)

    def print(self):
        print(f"{'target':<44}{'workload':<14}{'value':>10}{'limit':>14}  verdict")
        for label, workload, value, limit, verdict in self.rows:
            print(f"{label:<44}{workload:<14}{value:>10}{limit:>14}  {verdict}")


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return None
    return numerator / denominator


def main():
    results, workloads = sys.argv[1], sys.argv[2:]
    print_timings(results, workloads)

    median = {}
    for name in workloads:
        median[name] = {c: r["median"] for c, r in timings(results, name).items()}

    targets = Targets()
    for name in workloads:
        m = median[name]
        keplout = m.get("keplout")
        targets.judge("keplout / copy", name, ratio(keplout, m.get("copy")), 4, True)
        targets.judge("awk / keplout", name, ratio(m.get("awk"), keplout), 8, False)
        tty = None
        if "keplout-tty" in m and "pty-helper" in m:
            tty = m["keplout-tty"] - m["pty-helper"]
        targets.judge("keplout-tty / keplout (helper removed)", name, ratio(tty, keplout), 1.5, True)
        targets.judge("keplout-tty / keplout (as measured)", name,
                      ratio(m.get("keplout-tty"), keplout), 1.5, True)
    if "1m" in workloads and "100k" in workloads:
        targets.judge("keplout 1m / keplout 100k", "1m, 100k",
                      ratio(median["1m"].get("keplout"), median["100k"].get("keplout")), 12, True)
    for name in workloads:
        satdat = int(read_text(results, name, "satdat-bytes", "0"))
        peak = peak_memory_bytes(read_text(results, name, "keplout-memory"))
        if read_text(results, name, "verdict") != "ok":
            peak = None
        targets.judge("keplout peak memory (16 MB + 3 x SAT.DAT)", name, peak,
                      16 * MIB + 3 * satdat, True, unit="MB")
    latency = dict(part.split("=", 1) for part in read_text(results, "prompt", "key-latency").split()
                   if "=" in part)
    targets.judge_milliseconds("key drawn after it is typed (max of 200)", "prompt",
                               float(latency["max_ms"]) if "max_ms" in latency else None, 20)
    targets.print()


if __name__ == "__main__":
    main()
