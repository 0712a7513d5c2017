#!/usr/bin/env python3
"""Runs a program with its standard output on a pseudo-terminal and drains it.

    pty_drain.py ANSWERS PROGRAM [ARG...]

The program's standard input is the file ANSWERS; its standard output and
error are the terminal side of a fresh 25 x 80 pseudo-terminal, which becomes
its controlling terminal. This process reads the other side as fast as it can
and throws the bytes away, until the program and everything it started have
closed the terminal. Exits with the program's exit status.
"""

import errno
import fcntl
import os
import struct
import sys
import termios


def open_terminal(rows=25, columns=80):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return master, slave


def start(program, answers, slave):
    pid = os.fork()
    if pid:
        return pid
    report = os.dup(2)
    try:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(os.open(answers, os.O_RDONLY), 0)
        os.dup2(slave, 1)
        os.dup2(slave, 2)
        os.environ.setdefault("TERM", "xterm")
        os.execvp(program[0], program)
    except OSError as failure:
        os.write(report, f"pty_drain.py: {program[0]}: {failure.strerror}\n".encode())
    os._exit(127)


def drain(master):
    """Reads until the terminal side is closed (EIO on Linux) and returns the byte count."""
    total = 0
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError as failure:
            if failure.errno == errno.EIO:
                return total
            raise
        if not chunk:
            return total
        total += len(chunk)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    master, slave = open_terminal()
    pid = start(sys.argv[2:], sys.argv[1], slave)
    os.close(slave)
    drain(master)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)


if __name__ == "__main__":
    main()
