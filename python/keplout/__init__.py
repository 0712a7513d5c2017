"""Orbital element sets read and written by keplout's own readers and writers.

keplout reads every element file that satellite trackers meet: the old
NASA bulletin-board layout, three-line bulletins (mail text, name, line 1,
line 2), and the catalogs' OMM in CSV, JSON, XML and KVN. This module gives
its sets to Python as records, dicts from OMM keyword to the catalog's text,
the shape python-sgp4's ``sgp4.omm.parse_csv`` gives, so that
``sgp4.omm.initialize(satrec, record)`` and skyfield's
``EarthSatellite.from_omm(ts, record)`` take them as they are::

    import keplout
    from sgp4.api import Satrec
    from sgp4 import omm

    for record in keplout.read("catalog.xml"):
        satrec = Satrec()
        omm.initialize(satrec, record)

    name, line_1, line_2 = keplout.element_lines(record)   # Alpha-5 past 99999
    data = keplout.write(records, format="json")           # bytes
    keplout.write(records, "catalog.tle")                  # a file, replaced whole
    keplout.convert("a.csv", "b.txt", output="all.tle", unique=True)

What keplout leaves out of an input (a record whose fields do not make a
set, lines that make no set) is reported in the program's words, as
:class:`Report` values; :class:`Error` carries the program's error number
(its exit status) and the reports.
"""

from __future__ import annotations

import datetime as _datetime
import os
import tempfile
from typing import IO, Iterable, Iterator, List, Mapping, NamedTuple, Optional, Sequence, Union

from . import _keplout

__all__ = [
    "Error",
    "Records",
    "Report",
    "convert",
    "element_lines",
    "read",
    "write",
]

__version__: str = _keplout.version

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


class Report(NamedTuple):
    """What keplout says about a set it leaves out, or an input it cannot read on.

    ``text`` is the line the program prints on standard error (without its
    line end), for example ``catalog.csv:2: catalog 25544: ECCENTRICITY 'x1'
    does not parse``; the other fields are its parts. ``status`` is the
    program's error number: 65 for a set left out.
    """

    status: int
    file: str
    line: int
    catalog: str
    field: str
    message: str
    text: str


class Error(Exception):
    """A failure of keplout: ``status`` is the program's error number (53
    file not found, 65 sets left out, 7 out of memory, ...), ``reports``
    what it said (a list of :class:`Report`). ``output`` holds the bytes a
    :func:`convert` to memory wrote before it failed, when there are any.
    """

    def __init__(self, status: int, reports: Sequence[Report] = (),
                 output: Optional[bytes] = None) -> None:
        self.status = status
        self.reports: List[Report] = [r if isinstance(r, Report) else Report(*r)
                                      for r in reports if r]
        self.output = output
        said = self.reports[-1].text if self.reports else _keplout.status_message(status)
        super().__init__(f"{said} (status {status})")

    @property
    def catalog(self) -> str:
        """The catalog number of the last report ("" when it names none)."""
        return self.reports[-1].catalog if self.reports else ""

    @property
    def field(self) -> str:
        """The OMM keyword of the field at fault in the last report ("" when none)."""
        return self.reports[-1].field if self.reports else ""


_keplout.bind(Report, Error)

class Records:
    """The iterator :func:`read` returns: one record (a dict) per set, in the
    input's order. ``reports`` holds the :class:`Report` of each set left out
    so far."""

    def __init__(self, reader: "_keplout.Reader") -> None:
        self._reader = reader
        self._records = reader.records()

    def __iter__(self) -> Iterator[dict]:
        return self._records

    def __next__(self) -> dict:
        return next(self._records)

    @property
    def reports(self) -> List[Report]:
        """What was left out so far, in the order of the input's lines."""
        return list(self._reader.reports)


def read(source: Source, layout: Optional[str] = None, errors: str = "report") -> Records:
    """The records of an element file, one dict per element set.

    ``source`` is a path, bytes, or a binary file (read whole). ``layout``
    is found from the content unless given as the program's ``-i`` names
    it: ``"bbs"``, ``"tle"``, ``"csv"``, ``"json"``, ``"xml"``, ``"kvn"``.
    Each record maps the 17 OMM keywords of the public catalog (OBJECT_NAME
    ... MEAN_MOTION_DDOT) to the catalog's text: as read for OMM, as the
    catalog's CSV writes it for element lines. With ``errors="report"`` what
    is left out goes to the iterator's ``reports``; with ``errors="raise"``
    the first of them raises :class:`Error`, once the records before it are
    given. A thread of the iterator's own reads the input a chunk of sets
    ahead of the records taken, without the interpreter's lock.
    """
    if errors not in ("report", "raise"):
        raise ValueError("errors is 'report' or 'raise'")
    raising = errors == "raise"
    if isinstance(source, str) and ("\n" in source or "\r" in source):
        raise TypeError("keplout.read takes a path, bytes or a binary file: "
                        "give a text's bytes (text.encode())")
    if isinstance(source, (str, os.PathLike)):
        path = os.fsdecode(source)
        return Records(_keplout.Reader(None, path, path, layout, raising))
    if isinstance(source, (bytearray, memoryview)):
        source = bytes(source)
    if isinstance(source, bytes):
        return Records(_keplout.Reader(source, "(bytes)", "", layout, raising))
    data = source.read()
    if not isinstance(data, bytes):
        raise TypeError("keplout.read takes a binary file (opened with 'rb')")
    return Records(_keplout.Reader(data, str(getattr(source, "name", "(file)")), "", layout,
                                   raising))


def element_lines(record: Mapping[str, object]) -> tuple:
    """``(name, line_1, line_2)`` of a record: its element lines as a catalog
    writes them, Alpha-5 past catalog 99999 and checksums computed. Raises
    :class:`Error` (status 65, with ``catalog`` and ``field``) when the
    record makes no set or no line can hold one of its values."""
    return _keplout.element_lines(record)


_FORMATS = ("3le", "tle", "2le", "csv", "json", "xml", "kvn")


def write(records: Iterable[Mapping[str, object]],
          target: Union[None, str, "os.PathLike[str]"] = None, crlf: bool = False, *,
          format: Optional[str] = None, path: Union[None, str, "os.PathLike[str]"] = None,
          check: bool = False, reports: Optional[List[Report]] = None) -> Optional[bytes]:
    """Writes records in a format of the program's ``-f``: ``"3le"`` (or
    ``"tle"``, the default), ``"2le"``, ``"csv"``, ``"json"``, ``"xml"``,
    ``"kvn"``: ``write(records, "json")`` or ``write(records,
    format="json")`` returns the bytes; ``write(records, "catalog.tle")`` or
    ``write(records, path=..., format=...)`` replaces the file once
    everything is written, and never leaves it half written. (The second
    argument is a format when it is one of their names; a file of such a
    name is given as a ``pathlib.Path``.)

    Records come from :func:`read`, from python-sgp4's
    ``exporter.export_omm``, or are written by hand (values as text or as
    numbers). Line ends are LF, or CR LF with ``crlf=True``; ``check`` leaves
    out sets whose element lines fail the program's ``--check``. A record
    that makes no set raises :class:`Error`, unless a ``reports`` list is
    given: it then receives a :class:`Report` and the writing goes on.
    """
    if isinstance(target, str) and target.lower() in _FORMATS and format is None:
        format, target = target, None
    if target is not None:
        if path is not None:
            raise TypeError("keplout.write takes one path")
        path = target
    destination = None if path is None else os.fspath(path)
    data, said = _keplout.write(records, (format or "3le").lower(), destination, bool(crlf),
                                not crlf, bool(check), reports is None)
    if reports is not None:
        reports.extend(said)
    return data


def _arguments(inputs: Sequence[Union[str, "os.PathLike[str]"]], output: str, format: str,
               check: bool, unique: bool, catalog: object, name: object, since: object,
               max_age: object, sort: Optional[str], names: object,
               input_format: Optional[str], crlf: Optional[bool]) -> List[str]:
    words = ["-o", output, "-f", format]
    if check:
        words.append("--check")
    if unique:
        words.append("--unique")
    if catalog is not None:
        items = [catalog] if isinstance(catalog, (str, int)) else list(catalog)  # type: ignore
        words += ["--catalog", ",".join(str(item) for item in items)]
    if name is not None:
        for pattern in [name] if isinstance(name, str) else list(name):  # type: ignore
            words += ["--name", pattern]
    if since is not None:
        words += ["--since", since.isoformat() if isinstance(
            since, (_datetime.date, _datetime.datetime)) else str(since)]
    if max_age is not None:
        words += ["--max-age", str(max_age)]
    if sort is not None:
        words += ["--sort", sort]
    if names is not None:
        words += ["--names", os.fspath(names)]  # type: ignore
    if input_format is not None:
        words += ["--input-format", input_format]
    if crlf is not None:
        words.append("--crlf" if crlf else "--lf")
    words.append("--")
    words += [os.fspath(path) for path in inputs]
    return words


def convert(*inputs: Union[str, "os.PathLike[str]"], output: Union[None, str, "os.PathLike[str]"] = None,
            format: str = "3le", check: bool = False, unique: bool = False,
            catalog: object = None, name: object = None, since: object = None,
            max_age: object = None, sort: Optional[str] = None, names: object = None,
            input_format: Optional[str] = None, crlf: Optional[bool] = None) -> Optional[bytes]:
    """Runs what ``keplout -o OUTPUT -f FORMAT ... INPUT...`` runs, in-process.

    ``catalog`` is a number, a range text ("43000-44999", "A0000-A9999") or a
    list of them; ``name`` a glob or a list of globs; ``since`` a date, a
    datetime or its text; ``max_age`` days; ``sort`` "catalog", "name" or
    "epoch"; ``names`` the name file (else SAT.DAT of the current directory,
    as the program finds it). Without ``output`` the bytes are returned;
    with it the file is replaced on success, as the program replaces it.
    A status other than 0 raises :class:`Error` with the program's messages
    as its reports (and, for 65, the bytes written in ``output``).
    """
    if not inputs:
        raise Error(2, [Report(2, "", 0, "", "", "no input file", "keplout: no input file")])
    with tempfile.TemporaryDirectory(prefix="keplout-") as folder:
        target = os.fspath(output) if output is not None else os.path.join(folder, "output")
        words = _arguments(inputs, target, format, check, unique, catalog, name, since,
                           max_age, sort, names, input_format, crlf)
        status, said = _keplout.convert(words)
        data = None
        if output is None and os.path.exists(target):
            with open(target, "rb") as written:
                data = written.read()
    if status != 0:
        lines = [line for line in said.splitlines() if line]
        raise Error(status, [Report(status, "", 0, "", "", line, line) for line in lines],
                    output=data)
    return data

