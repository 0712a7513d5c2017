#!/usr/bin/env python3
"""Runs one command and reports its peak memory and wall time.

    maxrss.py [--stdin FILE] [--stdout FILE] [--timeout SECONDS] -- COMMAND [ARG...]

Prints one line to standard error: "maxrss_kb=N seconds=S status=X", where N is
the largest resident set of the command, and X is its exit status, or
"timeout" when it was stopped after SECONDS. Exits 0 unless the command could
not be run.

The peak is GNU time's: a process started straight from this interpreter
would count the interpreter's own pages, which its child shares until the
exec, as its peak; time forks from a process of a few hundred kilobytes.
"""

import argparse
import subprocess
import sys
import tempfile
import time

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stdin", default="/dev/null")
    parser.add_argument("--stdout", default="/dev/null")
    parser.add_argument("--timeout", type=float, default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    with open(args.stdin, "rb") as stdin, open(args.stdout, "wb") as stdout, \
            tempfile.NamedTemporaryFile("r") as report:
        started = time.monotonic()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name, *command],
                                 stdin=stdin, stdout=stdout)
        try:
            status = str(child.wait(timeout=args.timeout))
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            status = "timeout"
        seconds = time.monotonic() - started
        # time's last line is the peak; a line before it tells of a signal.
        lines = report.read().split()
    peak = lines[-1] if lines and lines[-1].isdigit() else "unknown"
    print(f"maxrss_kb={peak} seconds={seconds:.3f} status={status}", file=sys.stderr)


if __name__ == "__main__":
    main()
