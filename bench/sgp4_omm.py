#!/usr/bin/env python3
"""What a user would run instead of keplout to turn OMM into element lines:
python3-sgp4 reads the records (sgp4.omm.parse_csv, parse_xml, or json.load),
each record becomes a Satrec (sgp4.omm.initialize) and is written as its two
element lines (sgp4.exporter.export_tle), the name line before them.

    sgp4_omm.py csv|json|xml INPUT OUTPUT
"""

import json
import sys

from sgp4 import exporter, omm
from sgp4.api import Satrec


def records(layout, file):
    if layout == "csv":
        return omm.parse_csv(file)
    if layout == "xml":
        return omm.parse_xml(file)
    return json.load(file)


def main():
    layout, source, target = sys.argv[1:]
    with open(source, newline="") as file, open(target, "w") as out:
        for fields in records(layout, file):
            sat = Satrec()
            omm.initialize(sat, fields)
            line_1, line_2 = exporter.export_tle(sat)
            out.write(f"{fields.get('OBJECT_NAME', '')}\n{line_1}\n{line_2}\n")


if __name__ == "__main__":
    main()
