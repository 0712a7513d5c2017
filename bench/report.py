#!/usr/bin/env python3
"""Prints the benchmark summary: every command's wall, user and system time,
every figure as a ratio to the engineered floor and to mawk, peak memory, and
the goals.

    report.py RESULTS_DIR WORKLOAD...

Reads what run.sh leaves in RESULTS_DIR per workload: NAME.roundN.json
(hyperfine, one per round) and NAME.sgp4.json (python-sgp4's runs),
NAME.LABEL-memory (maxrss.py's line for every command that writes an element
file), NAME.verdicts (the commands whose output was right), NAME.LABEL-verdict
("absent" for a format or reader this keplout does not have yet) and
NAME.satdat-bytes; prompt.key-latency (key_latency's line) and memory.txt
(memory.sh's lines). The speed goals are judged on 100k and 1m (the formats
on 100k); the other workloads are shown as "info". The example of examples/
carries the small-bulletin goal. A goal whose command this keplout lacks is
"not measured", not FAIL. mawk and gawk are shown as anchors, not judged.

Wall time is the median of all runs. User and system time are means: the
kernel divides a process's CPU time between the two by the clock ticks that
fall in each, a handful in a run of 20 ms, so that one run's split is coarse
and only the mean of many tells them apart (their sum is exact). hyperfine
exports the mean of a round's runs; the rounds' means are weighted by their
runs.
"""

import json
import os
import statistics
import sys
from dataclasses import dataclass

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
# Writing each OMM format, at most so many times writing 3le (their bytes are
# 2.6 to 6.5 times as many).
WRITE_LIMITS = {"csv": 2.0, "json": 2.5, "kvn": 3.0, "xml": 3.5}
FILTER_USER_LIMIT = 1.1
FILTER_WALL_LIMIT = 1.05
DIALOGUE_WALL_LIMIT = 1.3


@dataclass
class Figures:
    """One command's runs on one workload, in seconds."""
    wall: float  # median of all runs
    user: float  # mean of all runs
    system: float  # mean of all runs
    fastest: float
    slowest: float
    runs: int
    times: list

    def of(self, figure):
        return getattr(self, figure)


def read_text(results, name, suffix, default=""):
    path = os.path.join(results, f"{name}.{suffix}")
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def timings(results, name):
    """Every command's figures over all rounds (NAME.roundN.json, NAME.sgp4.json)."""
    runs = {}
    for entry in sorted(os.listdir(results)):
        if not ((entry.startswith(f"{name}.round") and entry.endswith(".json"))
                or entry == f"{name}.sgp4.json"):
            continue
        with open(os.path.join(results, entry), encoding="utf-8") as f:
            for r in json.load(f)["results"]:
                kept = runs.setdefault(r["command"], {"times": [], "user": 0.0, "system": 0.0})
                kept["times"].extend(r["times"])
                kept["user"] += r["user"] * len(r["times"])
                kept["system"] += r["system"] * len(r["times"])
    return {command: Figures(wall=statistics.median(kept["times"]),
                             user=kept["user"] / len(kept["times"]),
                             system=kept["system"] / len(kept["times"]),
                             fastest=min(kept["times"]), slowest=max(kept["times"]),
                             runs=len(kept["times"]), times=kept["times"])
            for command, kept in runs.items() if kept["times"]}


def commands_of(measured):
    """The known commands in their order, then any other (a row group added later)."""
    return [c for c in COMMANDS if c in measured] + sorted(c for c in measured if c not in COMMANDS)


def peak_memory_bytes(line):
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    kb = fields.get("maxrss_kb", "")
    return int(kb) * 1024 if kb.isdigit() else None


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return None
    return numerator / denominator


def figure_ratio(this, against, figure):
    if this is None or against is None:
        return None
    return ratio(this.of(figure), against.of(figure))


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


def three_text(f):
    """user / system / wall of one command, in one unit."""
    if f is None:
        return "-"
    values = (f.user, f.system, f.wall)
    if max(values) < 1:
        return " / ".join(f"{v * 1000:.1f}" for v in values) + " ms"
    return " / ".join(f"{v:.3f}" for v in values) + " s"


def faster_floor(m):
    """The floor in the faster of its modes (by wall time): one buffer or a mebibyte at a time."""
    floors = [c for c in ("floor", "floor-streamed") if c in m]
    if not floors:
        return None, None
    label = min(floors, key=lambda c: m[c].wall)
    return label, m[label]


def print_timings(figures, workloads):
    print("Timings: wall time the median of all runs (min, max), user and system time their mean;")
    print("ratios to the floor in its faster mode (wall to wall, user to user) and to mawk (wall)")
    print(f"{'workload':<14}{'command':<15}{'wall':>11}{'min':>11}{'max':>11}{'user':>11}{'system':>11}"
          f"{'/floor':>8}{'user/fl':>8}{'/mawk':>8}  runs")
    for name in workloads:
        m = figures[name]
        _, floor = faster_floor(m)
        for command in commands_of(m):
            f = m[command]
            print(f"{name:<14}{command:<15}{seconds_text(f.wall):>11}{seconds_text(f.fastest):>11}"
                  f"{seconds_text(f.slowest):>11}{seconds_text(f.user):>11}{seconds_text(f.system):>11}"
                  f"{ratio_text(figure_ratio(f, floor, 'wall')):>8}"
                  f"{ratio_text(figure_ratio(f, floor, 'user')):>8}"
                  f"{ratio_text(figure_ratio(f, m.get('mawk'), 'wall')):>8}  {f.runs}")
    print()


def net_tty(m, figure):
    """The dialogue on a terminal less the helper's own cost."""
    if "keplout-tty" not in m or "pty-helper" not in m:
        return None
    return m["keplout-tty"].of(figure) - m["pty-helper"].of(figure)


def print_table(figures, workloads):
    """The summary table: wall, user and system rows per workload, the ratios beside the times."""
    columns = ["keplout", "keplout-tty", "filter", "floor", "floor-streamed", "mawk", "gawk", "copy"]
    print("The ratios to the floor take its faster mode (by wall time); the terminal's is net of the"
          " helper's cost")
    print("| sets | time | " + " | ".join(columns) +
          " | keplout/floor | filter/floor | tty/keplout | mawk/keplout | gawk/keplout |")
    print("|---" * (len(columns) + 7) + "|")
    for name in workloads:
        m = figures[name]
        _, floor = faster_floor(m)
        for figure in ("wall", "user", "system"):
            value = {c: m[c].of(figure) for c in m}
            cells = [seconds_text(value.get(c)) for c in columns]
            cells += [ratio_text(figure_ratio(m.get("keplout"), floor, figure)),
                      ratio_text(figure_ratio(m.get("filter"), floor, figure)),
                      ratio_text(ratio(net_tty(m, figure), value.get("keplout"))),
                      ratio_text(ratio(value.get("mawk"), value.get("keplout"))),
                      ratio_text(ratio(value.get("gawk"), value.get("keplout")))]
            print(f"| {name} | {figure} | " + " | ".join(cells) + " |")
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
    """Every goal's row: the figure it compares, its value, its limit, its verdict, and the
    figures of both sides."""

    def __init__(self):
        self.rows = []

    def judge(self, goal, workload, compares, value, limit, at_most=True, text=ratio_text, note="",
              judged=True, absent="", sides=""):
        """`absent` names what this keplout lacks: the goal is then not measured. A limit of None
        makes the row an anchor, shown and not judged."""
        if absent:
            verdict, note = "not measured", absent
        elif limit is None:
            verdict = "anchor"
        elif value is None:
            verdict, note = "FAIL", note or "not measured"
        elif not judged:
            verdict = "info"
        else:
            verdict = "PASS" if (value <= limit if at_most else value >= limit) else "FAIL"
        limit_text = "-" if limit is None else ("<= " if at_most else ">= ") + text(limit)
        self.rows.append((goal, workload, compares, "-" if value is None else text(value),
                          limit_text, verdict, sides, note))

    def compare(self, goal, workload, figure, this, against, limit, at_most=True, **kwargs):
        """A goal on one figure (wall, user or system) of two commands (label, Figures): the row
        shows all three figures of both."""
        (this_label, this_f), (against_label, against_f) = this, against
        sides = f"{this_label} {three_text(this_f)} | {against_label} {three_text(against_f)}"
        self.judge(goal, workload, figure, figure_ratio(this_f, against_f, figure), limit, at_most,
                   sides=sides, **kwargs)

    def print(self):
        print("Goals; the last column gives user / system / wall of both sides (peak memory for"
              " memory)")
        print(f"{'goal':<52}{'workload':<14}{'compares':<9}{'value':>10}{'limit':>12}  "
              f"{'verdict':<13}figures")
        for goal, workload, compares, value, limit, verdict, sides, note in self.rows:
            tail = "  ".join(part for part in (sides, f"({note})" if note else "") if part)
            print(f"{goal:<52}{workload:<14}{compares:<9}{value:>10}{limit:>12}  {verdict:<13}{tail}"
                  .rstrip())
        counts = {v: sum(1 for row in self.rows if row[5] == v)
                  for v in ("PASS", "FAIL", "not measured", "info", "anchor")}
        print(f"{counts['PASS']} passed, {counts['FAIL']} failed, "
              f"{counts['not measured']} not measured, {counts['info']} shown for information, "
              f"{counts['anchor']} anchors")


def milliseconds_text(value):
    return f"{value * 1000:.2f} ms"


def judge_linearity(goals, figures, workloads):
    """Time per set added from 100k to 1m against that from 10k to 100k."""
    if not all(w in workloads for w in ("10k", "100k", "1m")):
        return
    t = {w: figures[w]["keplout"].wall if "keplout" in figures[w] else None
         for w in ("10k", "100k", "1m")}
    growth = None
    note = ""
    if None not in t.values():
        low = (t["100k"] - t["10k"]) / (SETS["100k"] - SETS["10k"])
        high = (t["1m"] - t["100k"]) / (SETS["1m"] - SETS["100k"])
        growth = ratio(high, low)
        note = f"per set added: {low * 1e9:.0f} ns from 10k to 100k, {high * 1e9:.0f} ns to 1m"
    goals.judge("keplout: time per set 100k-1m / 10k-100k", "10k-1m", "wall", growth, 1.15,
                note=note)


def judge_example(goals, figures):
    if "example" not in figures:
        return
    keplout = figures["example"].get("keplout")
    mawk = figures["example"].get("mawk")
    slowest_tenth = None
    if keplout and keplout.runs > 1:
        slowest_tenth = statistics.quantiles(keplout.times, n=10, method="inclusive")[-1]
    note = ""
    if slowest_tenth is not None and mawk is not None:
        note = (f"keplout's 90th percentile {milliseconds_text(slowest_tenth)}, slowest "
                f"{milliseconds_text(keplout.slowest)}; mawk's median {milliseconds_text(mawk.wall)}")
    goals.judge("example: keplout p90 / mawk median", "example", "wall",
                ratio(slowest_tenth, mawk.wall if mawk else None), 2, note=note)


def judge_keys(goals, results):
    latency = dict(part.split("=", 1) for part in read_text(results, "prompt", "key-latency").split()
                   if "=" in part)
    ms = lambda v: f"{v:.2f} ms"  # noqa: E731
    goals.judge("key drawn after it is typed (median of 200)", "prompt", "latency",
                float(latency["median_ms"]) if "median_ms" in latency else None, 1.0, text=ms)
    goals.judge("key drawn after it is typed (max of 200)", "prompt", "latency",
                float(latency["max_ms"]) if "max_ms" in latency else None, 20.0, text=ms)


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


def print_formats(figures):
    """The formats on their workload: each written and read, beside 3le and python-sgp4."""
    m = figures.get(FORMATS_WORKLOAD)
    if not m:
        return
    value = lambda c, figure: m[c].of(figure) if c in m else None  # noqa: E731
    print(f"Formats at {FORMATS_WORKLOAD}: the filter writing each (beside 3le), reading each into 3le"
          f" (beside 3le into 3le), python-sgp4")
    print("| format | time | write | write / 3le | read | read / 3le | python-sgp4 | python-sgp4 / read |")
    print("|---|---|---|---|---|---|---|---|")
    for figure in ("wall", "user", "system"):
        print(f"| 3le | {figure} | {seconds_text(value('filter', figure))} | 1.00 | "
              f"{seconds_text(value('read-3le', figure))} | 1.00 | - | - |")
    for fmt in OMM_FORMATS:
        for figure in ("wall", "user", "system"):
            write, read = value(f"write-{fmt}", figure), value(f"read-{fmt}", figure)
            sgp4 = value(f"sgp4-{fmt}", figure)
            print(f"| {fmt} | {figure} | {seconds_text(write)} | "
                  f"{ratio_text(ratio(write, value('filter', figure)))} | "
                  f"{seconds_text(read)} | {ratio_text(ratio(read, value('read-3le', figure)))} | "
                  f"{seconds_text(sgp4)} | {ratio_text(ratio(sgp4, read))} |")
    print()


def per_set_note(name, this, against, figure):
    """The figure per set of both sides, in nanoseconds."""
    (this_label, this_f), (against_label, against_f) = this, against
    if this_f is None or against_f is None or name not in SETS:
        return ""
    sets = SETS[name]
    return (f"{figure} per set: {this_label} {this_f.of(figure) / sets * 1e9:.0f} ns, "
            f"{against_label} {against_f.of(figure) / sets * 1e9:.0f} ns")


def judge_faces(goals, figures, sized):
    """The dialogue and the filter against the floor, the terminal against the redirection;
    mawk and gawk beside the dialogue as anchors. Each goal's workloads come one after the other."""
    def each(judge):
        for name in sized:
            m = figures[name]
            judge(name, m, faster_floor(m), name in JUDGED)

    def filter_user(name, m, floor, judged):
        filter_ = ("filter", m.get("filter"))
        goals.compare("filter 3le / floor: user time", name, "user", filter_, floor,
                      FILTER_USER_LIMIT, judged=judged,
                      note=per_set_note(name, filter_, floor, "user") if "filter" in m
                      else "this keplout has no -o")

    def filter_wall(name, m, floor, judged):
        goals.compare("filter 3le / floor: wall time", name, "wall", ("filter", m.get("filter")),
                      floor, FILTER_WALL_LIMIT, judged=judged,
                      note="" if "filter" in m else "this keplout has no -o")

    def dialogue(name, m, floor, judged):
        goals.compare("dialogue redirected / floor: wall time", name, "wall",
                      ("keplout", m.get("keplout")), floor, DIALOGUE_WALL_LIMIT, judged=judged)

    def terminal(name, m, floor, judged):
        tty = net_tty(m, "wall")
        raw = figure_ratio(m.get("keplout-tty"), m.get("keplout"), "wall")
        goals.judge("dialogue on a pty, typed / redirected", name, "wall",
                    ratio(tty, m["keplout"].wall if "keplout" in m else None),
                    1.2, judged=name == FORMATS_WORKLOAD,
                    sides=f"keplout-tty {three_text(m.get('keplout-tty'))} | keplout "
                          f"{three_text(m.get('keplout'))}",
                    note=f"helper's cost removed; as measured {ratio_text(raw)}")

    def anchors(name, m, floor, judged):
        for awk in ("mawk", "gawk"):
            goals.compare(f"{awk} / dialogue redirected", name, "wall", (awk, m.get(awk)),
                          ("keplout", m.get("keplout")), None)

    for judge in (filter_user, filter_wall, dialogue, terminal, anchors):
        each(judge)


def judge_formats(goals, results, figures):
    """The OMM writers against 3le, the readers against 3le read into 3le and python-sgp4."""
    name = FORMATS_WORKLOAD
    if name not in figures:
        return
    m = figures[name]
    for fmt in OMM_FORMATS:
        label = f"write-{fmt}"
        goals.compare(f"filter -f {fmt} / filter 3le: wall time", name, "wall",
                      (label, m.get(label)), ("filter", m.get("filter")), WRITE_LIMITS[fmt],
                      absent=absent_text(results, name, label, f"-f {fmt}"))
    for fmt in OMM_FORMATS:
        label = f"read-{fmt}"
        absent = absent_text(results, name, f"write-{fmt}", f"-f {fmt} to make the input")
        absent = absent or absent_text(results, name, label, f"reader of {fmt}")
        goals.compare(f"filter reading {fmt} / reading 3le: wall time", name, "wall",
                      (label, m.get(label)), ("read-3le", m.get("read-3le")), READ_LIMITS[fmt],
                      absent=absent)
    for fmt in OMM_FORMATS:
        absent = absent_text(results, name, f"write-{fmt}", f"-f {fmt} to make the input")
        absent = absent or absent_text(results, name, f"read-{fmt}", f"reader of {fmt}")
        if fmt not in SGP4_FORMATS:
            absent = f"python-sgp4 reads no {fmt}"
        elif not absent and f"sgp4-{fmt}" not in m:
            absent = "python-sgp4 not run"
        goals.compare(f"python-sgp4 / filter reading {fmt}: wall time", name, "wall",
                      (f"sgp4-{fmt}", m.get(f"sgp4-{fmt}")), (f"read-{fmt}", m.get(f"read-{fmt}")),
                      100, at_most=False, absent=absent)


def judge_memory(goals, results, workloads):
    for name in workloads:
        limit = memory_limit(results, name)
        goals.judge("dialogue peak memory (16 MB + 2 x SAT.DAT)", name, "peak",
                    peak_of(results, name, "keplout"), limit, text=megabytes_text)
        for label in ["filter"] + FORMAT_COMMANDS:
            if label in m_of(results, name) and not label.startswith("sgp4-"):
                goals.judge(f"{label if label != 'filter' else 'filter 3le'} peak memory", name,
                            "peak", peak_of(results, name, label), limit, text=megabytes_text)


def memory_cases(results):
    """memory.sh's lines: case -> its fields."""
    path = os.path.join(results, "memory.txt")
    if not os.path.exists(path):
        return {}
    cases = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words:
                cases[words[0]] = dict(w.split("=", 1) for w in words[1:] if "=" in w)
    return cases


# memory.sh's cases: the plain runs (within 16 MB + 2 x the name file), and those with -u or
# --sort beside the plain run of the same input (within twice it).
PLAIN_CASES = ("plain", "twice", "piped", "omm-csv", "omm-csv-piped")
KEEPING_CASES = {"unique": "plain", "unique-twice": "twice", "unique-piped": "piped",
                 "sort-catalog": "plain", "sort-catalog-piped": "piped", "sort-epoch": "plain",
                 "sort-epoch-piped": "piped"}


def judge_memory_cases(goals, results):
    cases = memory_cases(results)
    if not cases:
        return
    names = int(cases.get("names", {}).get("bytes", "0"))
    workload = cases.get("names", {}).get("sets", "?")
    workload = {"1000000": "1m", "100000": "100k"}.get(workload, workload)

    def peak(case):
        fields = cases.get(case, {})
        kb = fields.get("maxrss_kb", "")
        return int(kb) * 1024 if kb.isdigit() and fields.get("status") == "0" else None

    for case in PLAIN_CASES:
        goals.judge(f"memory.sh {case}: peak (16 MB + 2 x SAT.DAT)", workload, "peak", peak(case),
                    16 * MIB + 2 * names, text=megabytes_text,
                    note="" if case in cases else "not run")
    for case, plain in KEEPING_CASES.items():
        goals.judge(f"memory.sh {case} / {plain}: peak", workload, "peak",
                    ratio(peak(case), peak(plain)), 2.0,
                    sides=f"{case} {megabytes_text(peak(case))} | {plain} {megabytes_text(peak(plain))}",
                    note="" if case in cases else "not run")
    endless = cases.get("endless")
    if endless:
        kb = endless.get("maxrss_kb", "")
        goals.judge("memory.sh endless input, SIGTERM after 5 s: peak", workload, "peak",
                    int(kb) * 1024 if kb.isdigit() else None, 16 * MIB + 2 * names,
                    text=megabytes_text, judged=False,
                    note=f"status {endless.get('status')}, {endless.get('left_behind')} files left")


def main():
    results, workloads = sys.argv[1], sys.argv[2:]
    figures = {name: timings(results, name) for name in workloads}
    print_timings(figures, workloads)
    print_table(figures, workloads)
    print_memory(results, workloads)
    print_formats(figures)

    goals = Goals()
    sized = [w for w in workloads if w != "example"]
    judge_faces(goals, figures, sized)
    judge_formats(goals, results, figures)
    judge_linearity(goals, figures, workloads)
    judge_memory(goals, results, workloads)
    judge_memory_cases(goals, results)
    judge_example(goals, figures)
    judge_keys(goals, results)
    goals.print()


if __name__ == "__main__":
    main()
