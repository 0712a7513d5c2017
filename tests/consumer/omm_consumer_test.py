#!/usr/bin/env python3
"""Real consumers of the filter's output: python3-sgp4 and Skyfield.

Runs the built keplout as a filter on a real bulletin (three-line layout, LF
line ends) in every format, then reads the OMM output the way trackers do
(sgp4.omm.parse_csv, sgp4.omm.parse_xml, json.load, each record through
sgp4.omm.initialize) and checks that every satellite propagates to the same
positions as the same set read from its two element lines
(Satrec.twoline2rv on the 2le output). The mean-motion derivatives, which
SGP4 does not use, are compared by value with the element lines' columns.
Skyfield must still read the 3le output with every name. Then the other
way: keplout reads its own OMM output (and the same records in the account
catalog's dialect, every value a string and BSTAR with 14 decimals) and
writes two-line sets, which must propagate within 1 m of sgp4.omm.initialize
on the very records.

    omm_consumer_test.py KEPLOUT BULLETIN
"""

import decimal
import io
import json
import math
import subprocess
import sys
import tempfile

SETS_IN_BULLETIN = 174
TOLERANCE_KM = 1e-3  # the OMM epoch is rounded to the microsecond
DAYS_AHEAD = (0.0, 0.5, 3.0)
PROPAGATING_AT_LEAST = 170  # a few sets of the bulletin decay within days


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(keplout, bulletin, fmt):
    result = subprocess.run([keplout, "-f", fmt, bulletin], capture_output=True, timeout=120)
    if result.returncode != 0 or result.stderr:
        fail(f"keplout -f {fmt} exited {result.returncode}: {result.stderr!r}")
    return result.stdout


def two_line_sets(output):
    lines = output.decode("ascii").split("\r\n")
    if lines[-1] != "":
        fail("the 2le output does not end in CR LF")
    lines = lines[:-1]
    return [(lines[i], lines[i + 1]) for i in range(0, len(lines), 2)]


def assumed_decimal(field):
    """' 12345-4' is 0.12345e-4."""
    field = field.strip()
    sign = -1.0 if field.startswith("-") else 1.0
    field = field.lstrip("+-")
    return sign * float("0." + field[:-2]) * 10.0 ** int(field[-2:].replace(" ", "+"))


def positions(satrec, days_ahead=DAYS_AHEAD):
    """(error, position) at each time ahead of the epoch; a decaying orbit may end in an error."""
    return [satrec.sgp4(satrec.jdsatepoch, satrec.jdsatepochF + days)[:2] for days in days_ahead]


def check_record(kind, fields, line_1, line_2):
    from sgp4 import omm
    from sgp4.api import Satrec

    from_lines = Satrec.twoline2rv(line_1, line_2)
    from_omm = Satrec()
    omm.initialize(from_omm, fields)
    if from_omm.satnum != from_lines.satnum:
        fail(f"{kind}: catalog {from_omm.satnum}, the lines say {from_lines.satnum}")
    compared = 0
    for (error_a, a), (error_b, b) in zip(positions(from_omm), positions(from_lines)):
        if error_a != error_b:
            fail(f"{kind}: catalog {from_lines.satnum} propagates with error {error_a}, "
                 f"the two-line set with {error_b}")
        if error_b != 0:
            continue
        distance = math.dist(a, b)
        if distance > TOLERANCE_KM:
            fail(f"{kind}: catalog {from_lines.satnum} is {distance:.6f} km off the two-line set")
        compared += 1
    if not math.isclose(float(fields["MEAN_MOTION_DOT"]), float(line_1[33:43]), abs_tol=1e-12):
        fail(f"{kind}: MEAN_MOTION_DOT {fields['MEAN_MOTION_DOT']} for {line_1[33:43]!r}")
    if not math.isclose(float(fields["MEAN_MOTION_DDOT"]), assumed_decimal(line_1[44:52]),
                        abs_tol=1e-15):
        fail(f"{kind}: MEAN_MOTION_DDOT {fields['MEAN_MOTION_DDOT']} for {line_1[44:52]!r}")
    if not math.isclose(float(fields["BSTAR"]), assumed_decimal(line_1[53:61]), abs_tol=1e-15):
        fail(f"{kind}: BSTAR {fields['BSTAR']} for {line_1[53:61]!r}")
    return compared == len(DAYS_AHEAD)


def check_format(kind, records, sets, names):
    records = list(records)
    if len(records) != len(sets):
        fail(f"{kind}: {len(records)} records, the bulletin holds {len(sets)} sets")
    propagating = 0
    for fields, (line_1, line_2), name in zip(records, sets, names):
        if fields["OBJECT_NAME"] != name:
            fail(f"{kind}: OBJECT_NAME {fields['OBJECT_NAME']!r}, the 3le name is {name!r}")
        propagating += check_record(kind, fields, line_1, line_2)
    if propagating < PROPAGATING_AT_LEAST:
        fail(f"{kind}: only {propagating} sets propagate over {DAYS_AHEAD[-1]} days")


def check_tle_from_omm(keplout, kind, omm_bytes, suffix, records, days_ahead=DAYS_AHEAD):
    """keplout's 2le from an OMM file against sgp4.omm.initialize on its records."""
    from sgp4 import omm
    from sgp4.api import Satrec

    with tempfile.NamedTemporaryFile(suffix=suffix) as file:
        file.write(omm_bytes)
        file.flush()
        sets = two_line_sets(run(keplout, file.name, "2le"))
    records = list(records)
    if len(sets) != len(records):
        fail(f"{kind} -> 2le: {len(sets)} sets from {len(records)} records")
    for fields, (line_1, line_2) in zip(records, sets):
        from_omm = Satrec()
        omm.initialize(from_omm, fields)
        from_lines = Satrec.twoline2rv(line_1, line_2)
        if from_omm.satnum != from_lines.satnum:
            fail(f"{kind} -> 2le: catalog {from_lines.satnum} for record {from_omm.satnum}")
        for (error_a, a), (error_b, b) in zip(positions(from_omm, days_ahead),
                                              positions(from_lines, days_ahead)):
            if error_a != error_b:
                fail(f"{kind} -> 2le: catalog {from_omm.satnum} propagates with error "
                     f"{error_b}, its record with {error_a}")
            if error_a == 0 and math.dist(a, b) > TOLERANCE_KM:
                fail(f"{kind} -> 2le: catalog {from_omm.satnum} is {math.dist(a, b):.6f} km "
                     "off its record")
        if not math.isclose(five_digits(fields["BSTAR"]), assumed_decimal(line_1[53:61]),
                            rel_tol=1e-12, abs_tol=1e-20):
            fail(f"{kind} -> 2le: BSTAR {fields['BSTAR']} written as {line_1[53:61]!r}")


def five_digits(text):
    """A number rounded half up to five significant digits, as the lines hold it."""
    value = decimal.Decimal(str(text))
    if value == 0:
        return 0.0
    power = value.adjusted()
    rounded = value.scaleb(-power).quantize(decimal.Decimal("1.0000"), decimal.ROUND_HALF_UP)
    return float(rounded.scaleb(power))


def account_catalog_dialect(records):
    """The records as the account catalog writes JSON: every value a string,
    BSTAR with 14 decimals (more digits than the element lines hold)."""
    dialect = []
    for index, fields in enumerate(records):
        fields = {key: str(value) for key, value in fields.items()}
        bstar = float(fields["BSTAR"]) * (1 + 1.3e-5 * (index % 7))
        fields["BSTAR"] = f"{bstar:.14f}"
        dialect.append(fields)
    return dialect


def check_skyfield(three_line, sets):
    from skyfield.api import load

    ts = load.timescale(builtin=True)
    with tempfile.NamedTemporaryFile(suffix=".tle") as file:
        file.write(three_line)
        file.flush()
        satellites = load.tle_file(file.name, ts=ts, reload=False)
    if len(satellites) != len(sets):
        fail(f"Skyfield read {len(satellites)} sets from the 3le output, expected {len(sets)}")
    names = []
    for satellite, (line_1, _) in zip(satellites, sets):
        if satellite.model.satnum != int(line_1[2:7]):
            fail(f"Skyfield: catalog {satellite.model.satnum} where the lines say {line_1[2:7]}")
        if not satellite.name:
            fail(f"Skyfield: catalog {satellite.model.satnum} has no name")
        names.append(satellite.name)
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    keplout, bulletin = sys.argv[1], sys.argv[2]
    try:
        from sgp4 import omm
        import skyfield.api  # noqa: F401
    except ImportError:
        fail(f"{sys.executable} cannot import sgp4 and skyfield; install python3-skyfield")

    sets = two_line_sets(run(keplout, bulletin, "2le"))
    if len(sets) != SETS_IN_BULLETIN:
        fail(f"the 2le output holds {len(sets)} sets, the bulletin {SETS_IN_BULLETIN}")
    names = check_skyfield(run(keplout, bulletin, "3le"), sets)

    csv_text = run(keplout, bulletin, "csv").decode("utf-8")
    check_format("csv", omm.parse_csv(io.StringIO(csv_text)), sets, names)
    check_format("json", json.loads(run(keplout, bulletin, "json")), sets, names)
    check_format("xml", omm.parse_xml(io.BytesIO(run(keplout, bulletin, "xml"))), sets, names)

    csv_bytes = run(keplout, bulletin, "csv")
    check_tle_from_omm(keplout, "csv", csv_bytes, ".csv",
                       omm.parse_csv(io.StringIO(csv_bytes.decode("utf-8"))))
    json_bytes = run(keplout, bulletin, "json")
    check_tle_from_omm(keplout, "json", json_bytes, ".json", json.loads(json_bytes))
    xml_bytes = run(keplout, bulletin, "xml")
    check_tle_from_omm(keplout, "xml", xml_bytes, ".xml", omm.parse_xml(io.BytesIO(xml_bytes)))
    account = account_catalog_dialect(json.loads(json_bytes))
    # BSTAR rounded to the lines' five digits moves a decaying orbit by metres
    # within half a day, so the account catalog's records are compared at their epoch.
    check_tle_from_omm(keplout, "account json", json.dumps(account).encode("utf-8"), ".txt",
                       account, days_ahead=DAYS_AHEAD[:1])
    print(f"ok: {len(sets)} sets agree in CSV, JSON and XML with their two lines; "
          "keplout's 2le from each agrees with its records; Skyfield reads the 3le output")
    return 0


if __name__ == "__main__":
    sys.exit(main())
