#!/usr/bin/env python3
"""What a user of python-sgp4 runs to turn OMM into element lines: the
yardstick of keplout's OMM readers.

    sgp4_reference.py FORMAT INPUT OUTPUT

Reads INPUT (FORMAT csv, json or xml) the way the library's documentation
shows (sgp4.omm.parse_csv, sgp4.omm.parse_xml, json.load), puts each record
into a Satrec with sgp4.omm.initialize, and writes its name and its two
element lines (sgp4.exporter.export_tle) to OUTPUT, LF line ends. Run it with
the interpreter that has Debian's python3-sgp4 (/usr/bin/python3).
"""

import json
import sys

from sgp4 import exporter, omm
from sgp4.api import Satrec


def records(fmt, file):
    if fmt == "csv":
        return omm.parse_csv(file)
    if fmt == "xml":
        return omm.parse_xml(file)
    if fmt == "json":
        return json.load(file)
    sys.exit(f"sgp4_reference.py: no reader for {fmt}")


def main():
    fmt, source, target = sys.argv[1:4]
    with open(source, encoding="utf-8", newline="") as file, \
            open(target, "w", encoding="ascii") as out:
        for fields in records(fmt, file):
            satrec = Satrec()
            omm.initialize(satrec, fields)
            line_1, line_2 = exporter.export_tle(satrec)
            out.write(f"{fields['OBJECT_NAME']}\n{line_1}\n{line_2}\n")


if __name__ == "__main__":
    main()
