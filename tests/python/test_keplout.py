"""The keplout module as a notebook's author uses it, from the build tree:
records in every format and back, reports, Alpha-5, python-sgp4's and
skyfield's readings of the records, threads, and memory over large reads.
Run by ctest with PYTHONPATH at the build's python/ and KEPLOUT_BINARY set."""

import csv
import io
import json
import os
import pydoc
import subprocess
import threading
from pathlib import Path

import pytest
from sgp4 import exporter, omm
from sgp4.api import Satrec

import keplout

DATA = Path(__file__).resolve().parents[1] / "data"
OMM_FIXTURES = sorted((DATA / "omm").iterdir())
KEPLOUT = os.environ.get("KEPLOUT_BINARY", "keplout")
TEXT_FIELDS = {"OBJECT_NAME", "OBJECT_ID", "CLASSIFICATION_TYPE", "EPOCH"}
FORMATS = ["3le", "2le", "csv", "json", "xml", "kvn"]

ISS = {
    "OBJECT_NAME": "ISS (ZARYA)", "OBJECT_ID": "1998-067A",
    "EPOCH": "2020-12-15T05:59:44.491200", "MEAN_MOTION": "15.49187914",
    "ECCENTRICITY": ".0001646", "INCLINATION": "51.6439", "RA_OF_ASC_NODE": "172.5713",
    "ARG_OF_PERICENTER": "123.4001", "MEAN_ANOMALY": "50.7130", "EPHEMERIS_TYPE": "0",
    "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": "25544", "ELEMENT_SET_NO": "999",
    "REV_AT_EPOCH": "26008", "BSTAR": ".19181E-4", "MEAN_MOTION_DOT": ".614E-5",
    "MEAN_MOTION_DDOT": "0",
}
ISS_LINES = (
    "1 25544U 98067A   20350.24982050  .00000614  00000+0  19181-4 0  9994",
    "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085",
)


def values(record, without=()):
    """A record's values compared by value: numbers as floats."""
    return {key: text if key in TEXT_FIELDS else float(text)
            for key, text in record.items() if key not in without}


def test_a_record_holds_the_catalogs_texts_and_the_lines_build_from_it():
    records = list(keplout.read(DATA / "omm" / "catalog-c.csv"))
    iss = next(r for r in records if r["NORAD_CAT_ID"] == "25544")
    assert iss == ISS
    assert keplout.element_lines(iss) == ("ISS (ZARYA)",) + ISS_LINES
    text = "ISS (ZARYA)\r\n" + "\r\n".join(ISS_LINES) + "\r\n"
    for source in (text.encode(), io.BytesIO(text.encode()), bytearray(text.encode())):
        assert list(keplout.read(source)) == [ISS]


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("crlf", [False, True])
def test_every_format_reads_back_as_the_same_sets(fmt, crlf):
    records = list(keplout.read(DATA / "omm" / "catalog-c.csv"))
    data = keplout.write(records, format=fmt, crlf=crlf)
    assert (b"\r\n" in data) == crlf
    back = list(keplout.read(data))
    # 2le has no name line: the name is built from the designator.
    without = ("OBJECT_NAME",) if fmt == "2le" else ()
    assert [values(r, without) for r in back] == [values(r, without) for r in records]
    assert data == keplout.write(back, format=fmt, crlf=crlf) or fmt == "2le"


def test_the_omm_writers_write_what_the_program_writes(tmp_path, monkeypatch):
    # (Element lines from records are built from the fields, where the
    # program copies the lines it read.)
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    for fmt in ("csv", "json", "xml", "kvn"):
        records = keplout.read(DATA / "amsat-2line-2018-08-16.txt")
        mine = keplout.write(records, format=fmt, crlf=True)
        out = tmp_path / ("out." + fmt)
        subprocess.run([KEPLOUT, "--crlf", "-f", fmt, "-o", out,
                        DATA / "amsat-2line-2018-08-16.txt"], check=True, cwd=tmp_path)
        assert out.read_bytes() == mine


BAD_CSV = (
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
    "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
    "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
    "A,1998-067A,2020-12-15T05:59:44.491200,15.49,x1,51.6,172.5,123.4,50.7,0,U,25544,999,1,0,0,0\n"
    "B,1998-067A,2020-12-15T05:59:44.491200,15.49,.0001,51.6,172.5,123.4,50.7,0,U,25545,999,1,"
    "0,0,0\n"
).encode()


def test_what_is_left_out_is_reported_or_raised():
    records = keplout.read(BAD_CSV)
    assert [r["OBJECT_NAME"] for r in records] == ["B"]
    [report] = records.reports
    assert report == keplout.Report(
        65, "(bytes)", 2, "25544", "ECCENTRICITY", "'x1' does not parse",
        "(bytes):2: catalog 25544: ECCENTRICITY 'x1' does not parse")
    with pytest.raises(keplout.Error) as raised:
        list(keplout.read(BAD_CSV, errors="raise"))
    assert (raised.value.status, raised.value.catalog, raised.value.field) == (
        65, "25544", "ECCENTRICITY")
    # Lines whose fields do not parse make no record, as the program
    # leaves them out of its OMM output.
    broken = ISS_LINES[0][:20] + "x" + ISS_LINES[0][21:]
    records = keplout.read(("\n".join(["X", broken, ISS_LINES[1]]) + "\n").encode())
    assert list(records) == []
    assert records.reports[0].text.startswith("(bytes):2: catalog 25544: EPOCH")
    with pytest.raises(keplout.Error) as raised:
        keplout.read(DATA / "no-such-file.txt")
    assert raised.value.status == 53
    with pytest.raises(TypeError):
        keplout.read("ISS\n" + "\n".join(ISS_LINES))  # a text, not a path


def test_records_before_a_report_that_raises_are_given_first():
    header, bad, good = BAD_CSV.split(b"\n")[:3]
    records = iter(keplout.read(b"\n".join([header, good, bad, good]) + b"\n", errors="raise"))
    assert next(records)["NORAD_CAT_ID"] == "25545"
    with pytest.raises(keplout.Error) as raised:
        next(records)
    assert raised.value.catalog == "25544"


def test_texts_beyond_ascii_are_read_and_written_back_as_they_were():
    header, _, good = BAD_CSV.split(b"\n")[:3]
    rows = [name + good[1:] for name in ("ÉTOILE".encode(), b"A\xffB", b"B")]
    records = list(keplout.read(b"\n".join([header] + rows) + b"\n"))
    assert [r["OBJECT_NAME"] for r in records] == ["ÉTOILE", "A\udcffB", "B"]
    assert [line.split(b",")[0] for line in keplout.write(records, "csv").splitlines()[1:]] == [
        "ÉTOILE".encode(), b"A\xffB", b"B"]


@pytest.mark.parametrize("catalog,line_1_start", [
    ("99999", "1 99999U"), ("100000", "1 A0000U"), ("148493", "1 E8493U"),
    ("339999", "1 Z9999U"),
])
def test_alpha_5_past_99999(catalog, line_1_start):
    name, line_1, line_2 = keplout.element_lines(dict(ISS, NORAD_CAT_ID=catalog))
    assert line_1.startswith(line_1_start) and line_2.startswith("2 " + line_1_start[2:7])
    [back] = keplout.read(("\n".join([name, line_1, line_2]) + "\n").encode())
    assert back["NORAD_CAT_ID"] == catalog


def test_a_catalog_number_no_line_holds_is_an_error_with_the_field():
    for catalog in ("340000", "123456789"):
        with pytest.raises(keplout.Error) as raised:
            keplout.element_lines(dict(ISS, NORAD_CAT_ID=catalog))
        assert (raised.value.status, raised.value.catalog, raised.value.field) == (
            65, catalog, "NORAD_CAT_ID")
        # The OMM formats hold it.
        [back] = keplout.read(keplout.write([dict(ISS, NORAD_CAT_ID=catalog)], format="json"))
        assert back["NORAD_CAT_ID"] == catalog


def test_records_from_python_sgp4s_exporter_and_by_hand():
    satrec = Satrec.twoline2rv(*ISS_LINES)
    exported = exporter.export_omm(satrec, "ISS (ZARYA)")
    assert keplout.element_lines(exported) == ("ISS (ZARYA)",) + ISS_LINES
    by_hand = dict(ISS, MEAN_MOTION=15.49187914, NORAD_CAT_ID=25544)
    assert keplout.write([by_hand]) == keplout.write([ISS])
    reports = []
    data = keplout.write([{"NORAD_CAT_ID": "1"}, ISS], format="csv", reports=reports)
    assert len(list(keplout.read(data))) == 1 and reports[0].status == 65
    with pytest.raises(keplout.Error):
        keplout.write([{"NORAD_CAT_ID": "1"}])


def test_a_file_written_is_replaced_only_on_success(tmp_path):
    target = tmp_path / "out.tle"
    target.write_bytes(b"old\n")
    with pytest.raises(keplout.Error):
        keplout.write([ISS, {"NORAD_CAT_ID": "1"}], target)
    assert target.read_bytes() == b"old\n"
    assert keplout.write([ISS], target, crlf=True) is None
    assert target.read_bytes() == ("ISS (ZARYA)\r\n" + "\r\n".join(ISS_LINES) + "\r\n").encode()
    # The second argument is a format by its name, else a path.
    assert keplout.write([ISS], "CSV") == keplout.write([ISS], format="csv")
    assert keplout.write([ISS], str(target), format="json") is None
    assert keplout.write([ISS], path=target, format="csv") is None
    assert b",25544," in target.read_bytes()


def sgp4_values(satrec):
    return (satrec.satnum, satrec.jdsatepoch, satrec.jdsatepochF, satrec.no_kozai, satrec.ecco,
            satrec.inclo, satrec.nodeo, satrec.argpo, satrec.mo, satrec.bstar, satrec.ndot,
            satrec.nddot, satrec.classification, satrec.intldesg, satrec.revnum, satrec.elnum)


def own_parse(path):
    """python-sgp4's own reading of an OMM file; None where it has none."""
    if path.suffix == ".csv":
        with open(path, newline="") as f:
            return list(omm.parse_csv(f))
    if path.suffix == ".xml":
        return list(omm.parse_xml(str(path)))
    if path.suffix == ".json":
        with open(path) as f:
            return json.load(f)
    return None


def from_omm(ts, record):
    """Skyfield's EarthSatellite.from_omm (skyfield 1.46 on); before it, the
    same steps: python-sgp4's initialize and from_satrec."""
    from skyfield.api import EarthSatellite
    if hasattr(EarthSatellite, "from_omm"):
        return EarthSatellite.from_omm(ts, record)
    satellite = EarthSatellite.from_satrec(satrec_of(record), ts)
    satellite.name = record.get("OBJECT_NAME")
    return satellite


def satrec_of(record):
    satrec = Satrec()
    omm.initialize(satrec, record)
    return satrec


@pytest.mark.parametrize("path", OMM_FIXTURES, ids=[p.name for p in OMM_FIXTURES])
def test_python_sgp4_and_skyfield_take_the_records(path):
    from skyfield.api import EarthSatellite, load
    records = list(keplout.read(path))
    assert records
    try:
        theirs = own_parse(path)
    except Exception:  # python-sgp4 cannot read this file itself
        theirs = None
    ts = load.timescale(builtin=True)
    for i, record in enumerate(records):
        mine = satrec_of(record)
        if theirs is not None:
            assert sgp4_values(mine) == sgp4_values(satrec_of(theirs[i]))
        else:
            _, line_1, line_2 = keplout.element_lines(record)
            lines = Satrec.twoline2rv(line_1, line_2)
            # The lines' epoch holds eight decimals of a day.
            assert sgp4_values(mine)[:12] == pytest.approx(sgp4_values(lines)[:12], abs=1e-9)
        satellite = from_omm(ts, record)
        assert satellite.model.satnum == mine.satnum
        t = ts.tt_jd(mine.jdsatepoch + mine.jdsatepochF + 0.1)
        assert satellite.at(t).position.km == pytest.approx(
            EarthSatellite.from_satrec(mine, ts).at(t).position.km)


def test_several_threads_read_at_once():
    data = (DATA / "amsat-2line-2018-08-16.txt").read_bytes() * 20
    alone = list(keplout.read(data))
    results = [None] * 8

    def work(i):
        results[i] = list(keplout.read(data))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(result == alone for result in results)


def test_a_child_forked_while_records_are_read_is_told_not_left_waiting():
    data = (DATA / "amsat-2line-2018-08-16.txt").read_bytes() * 40
    records = iter(keplout.read(data))
    first = next(records)
    child = os.fork()
    if child == 0:
        try:
            for _ in records:
                pass
            os._exit(1)
        except RuntimeError:
            os._exit(0)
    assert os.waitpid(child, 0)[1] == 0
    assert [first] + list(records) == list(keplout.read(data))


def current_rss_kb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_no_growth_over_ten_reads_of_100000_records():
    header = ",".join(ISS)
    rows = [",".join(dict(ISS, NORAD_CAT_ID=str(n), OBJECT_NAME=f"SAT {n}").values())
            for n in range(1, 100_001)]
    data = (header + "\n" + "\n".join(rows) + "\n").encode()
    sizes = []
    for _ in range(10):
        records = list(keplout.read(data))
        assert len(records) == 100_000 and records[-1]["NORAD_CAT_ID"] == "100000"
        del records
        sizes.append(current_rss_kb())
    assert sizes[-1] - sizes[1] < 16 * 1024, sizes


def test_convert_runs_the_program_in_process(tmp_path):
    inputs = [DATA / "amsat-2line-2018-08-16.txt", DATA / "omm" / "catalog-c.csv"]
    cases = [
        (dict(format="json", unique=True, sort="catalog"), ["-f", "json", "-u", "--sort", "catalog"]),
        (dict(catalog=[25544, "5-7530"]), ["--catalog", "25544,5-7530"]),
        (dict(name="ISS*", format="csv"), ["--name", "ISS*", "-f", "csv"]),
    ]
    for options, words in cases:
        out = tmp_path / "program.out"
        subprocess.run([KEPLOUT, *words, "-o", out, *inputs], check=True, cwd=tmp_path)
        assert keplout.convert(*inputs, **options) == out.read_bytes()
    target = tmp_path / "in-process.tle"
    assert keplout.convert(*inputs, output=target) is None
    assert target.read_bytes().count(b"\r\n") == 3 * len(list(keplout.read(inputs[0]))) + 9
    with pytest.raises(keplout.Error) as raised:
        keplout.convert(DATA / "missing.txt")
    assert raised.value.status == 53
    assert raised.value.reports[0].text.endswith("missing.txt: File not found")
    bad = tmp_path / "bad.csv"
    bad.write_bytes(BAD_CSV)
    with pytest.raises(keplout.Error) as raised:
        keplout.convert(bad, format="csv")
    assert raised.value.status == 65 and b",25545," in raised.value.output


def test_help_tells_the_module():
    text = pydoc.plaintext.document(keplout)
    for name in ("read(", "write(", "element_lines(", "convert(", "class Error", "class Report"):
        assert name in text
    assert keplout.__version__.count(".") == 2
    assert (Path(keplout.__file__).parent / "py.typed").exists()
