#!/usr/bin/env python3
"""A real consumer of keplout's element files: Skyfield.

Converts the example bulletin with the built keplout in a fresh temporary
directory, answering the prompts on standard input, then loads the element
file the way a tracker would (skyfield.api.load.tle_file) and checks that
every set of the bulletin arrives, in order, under the name SAT.DAT gives it
(or the name built from its launch designator), with its element lines byte
for byte as the bulletin has them, and that each set propagates.

    skyfield_consumer_test.py KEPLOUT EXAMPLES_DIR
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

HEADER_MARK = b". . ."
CRLF = b"\r\n"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def crlf_lines(path):
    data = open(path, "rb").read()
    if not data.endswith(CRLF) or b"\n" in data.replace(CRLF, b""):
        fail(f"{path} must have CR LF line ends throughout")
    return data[: -len(CRLF)].split(CRLF)


def checksum_intact(line):
    """The two-line element checksum: digits count as their value, '-' as 1."""
    text = line.decode("ascii")
    total = sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in text[:68])
    return len(text) == 69 and text[68].isdigit() and total % 10 == int(text[68])


def bulletin_sets(lines):
    """The (element line 1, element line 2) pairs of a bulletin, in order."""
    sets, i = [], 0
    while i < len(lines):
        if lines[i].endswith(HEADER_MARK):
            i += 1
            continue
        if i + 3 >= len(lines):
            fail("the example bulletin ends inside a group")
        sets.append((lines[i + 2], lines[i + 3]))
        i += 4
    return sets


def fallback_name(line_1):
    year = line_1[9:11]
    century = b"19" if int(year) >= 57 else b"20"
    return century + year + b" " + line_1[11:17]


def expected_name(line_1, names):
    return names.get(line_1[2:8], fallback_name(line_1))


def check_examples(bulletin, names):
    if len(bulletin) < 12:
        fail(f"the example bulletin should hold a dozen sets or more, it holds {len(bulletin)}")
    for line_1, line_2 in bulletin:
        for line in (line_1, line_2):
            if not checksum_intact(line):
                fail(f"checksum broken in the example bulletin: {line!r}")
        if line_1[2:7] != line_2[2:7]:
            fail(f"element lines of different satellites: {line_1!r} / {line_2!r}")
    keys = {line_1[2:8] for line_1, _ in bulletin}
    if not keys & names.keys() or not keys - names.keys():
        fail("the examples should name some sets in SAT.DAT and leave others to the fallback")


def run_keplout(keplout, work):
    answers = b"BULLETIN.TXT\nELEMENTS.TXT\nn"
    result = subprocess.run([keplout], input=answers, cwd=work, capture_output=True, timeout=120)
    if result.returncode != 0:
        fail(f"keplout exited with {result.returncode}; screen:\n"
             + result.stdout.decode("latin-1") + result.stderr.decode("latin-1"))
    return result.stdout


def check_same_bytes(written, expected):
    if written == expected:
        return
    got, want = written.split(CRLF), expected.split(CRLF)
    for number, (line, wanted) in enumerate(zip(got, want), start=1):
        if line != wanted:
            fail(f"element file line {number} is {line!r}, expected {wanted!r}")
    fail(f"the element file has {len(got) - 1} lines ending in CR LF, expected {len(want) - 1}")


def check_skyfield_reads(path, bulletin, names):
    from skyfield.api import load

    ts = load.timescale(builtin=True)
    satellites = load.tle_file(path, ts=ts)
    if len(satellites) != len(bulletin):
        fail(f"Skyfield read {len(satellites)} sets, the bulletin holds {len(bulletin)}")
    for satellite, (line_1, line_2) in zip(satellites, bulletin):
        want = expected_name(line_1, names).rstrip(b" ").decode("ascii")
        if satellite.name != want:
            fail(f"set {line_1[2:7]!r}: Skyfield reads the name {satellite.name!r}, expected {want!r}")
        if satellite.model.satnum != int(line_1[2:7]):
            fail(f"set {line_1[2:7]!r}: Skyfield reads catalog number {satellite.model.satnum}")
        position = satellite.at(satellite.epoch).position.km
        if satellite.model.error != 0 or not all(math.isfinite(x) for x in position):
            fail(f"set {satellite.name}: does not propagate at its epoch")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    keplout, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        import skyfield.api  # noqa: F401
    except ImportError:
        fail(f"{sys.executable} cannot import skyfield; install python3-skyfield "
             "(scripts/install-deps.sh)")

    bulletin = bulletin_sets(crlf_lines(os.path.join(examples, "BULLETIN.TXT")))
    names = {line[:6]: line[7:] for line in crlf_lines(os.path.join(examples, "SAT.DAT"))}
    check_examples(bulletin, names)

    with tempfile.TemporaryDirectory(prefix="keplout-consumer-") as work:
        for name in ("BULLETIN.TXT", "SAT.DAT"):
            shutil.copy(os.path.join(examples, name), work)
        screen = run_keplout(keplout, work)
        element_file = os.path.join(work, "ELEMENTS.TXT")
        if not os.path.exists(element_file):
            fail("keplout wrote no ELEMENTS.TXT")

        expected = b"".join(
            expected_name(l1, names) + CRLF + l1 + CRLF + l2 + CRLF for l1, l2 in bulletin)
        written = open(element_file, "rb").read()
        check_same_bytes(written, expected)
        count_line = b"Number of Satellites processed:  %d " % len(bulletin)
        if count_line not in screen:
            fail(f"the screen does not show {count_line!r}")
        check_skyfield_reads(element_file, bulletin, names)

    print(f"ok: {len(bulletin)} sets read by Skyfield with their names and element lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
