#!/usr/bin/env python3
"""Writes a benchmark workload: a bulletin BULL.TXT and a name file SAT.DAT.

The bulletin holds SETS element sets in the bulletin-board layout keplout
reads: a header line ending in ". . ." before every 50 sets, then per set a
first line (blank or the object's name), a spare line (the bulletin number),
element line 1 and element line 2, all with CR LF line ends. The element lines
are well-formed two-line elements with valid checksums, unique catalog numbers
and classification U, sorted by catalog number as real bulletins are.

SAT.DAT has one line per set, "NNNNNU NAME", in random order. With --no-match
its keys are other catalog numbers, so every set falls back to its designator.

The output depends only on SETS, --no-match and --seed.
"""

import argparse
import os
import random

# The letters of the five-character catalog field beyond 99999 (I and O are not used).
ALPHA = "ABCDEFGHJKLMNPQRSTUVWXYZ"
ALPHA5_END = 340000  # 99999 digits, then A0000 (100000) to Z9999 (339999)
EXTENDED_END = ALPHA5_END + 24 * 24 * 1000 + 10 * 24 * 1000

# Checksum: digits count their value, '-' counts 1, everything else 0.
CHECKSUM_TABLE = bytes(
    b if 0x30 <= b <= 0x39 else (0x31 if b == ord("-") else 0x30) for b in range(256)
)

NAME_FAMILIES = [
    ("STARLINK-{n}", 1000, 6000),
    ("COSMOS {n}", 1000, 2600),
    ("COSMOS {n} DEB", 1000, 2600),
    ("ONEWEB-{n:04d}", 1, 700),
    ("IRIDIUM {n}", 100, 180),
    ("GLOBALSTAR M{n:03d}", 1, 100),
    ("NOAA {n}", 6, 21),
    ("METEOR 2-{n}", 1, 21),
    ("MOLNIYA 2-{n}", 1, 17),
    ("FENGYUN 1C DEB", 0, 0),
    ("SL-16 R/B", 0, 0),
    ("DELTA 1 DEB", 0, 0),
    ("ISS (ZARYA)", 0, 0),
    ("FLOCK 4P-{n}", 1, 40),
    ("GPS BIIF-{n}", 1, 12),
]


def catalog_text(number):
    """The five-character catalog field: digits, Alpha-5, then two wider letter forms."""
    if number < 100000:
        return f"{number:05d}"
    if number < ALPHA5_END:
        return ALPHA[number // 10000 - 10] + f"{number % 10000:04d}"
    rest = number - ALPHA5_END
    if rest < 24 * 24 * 1000:
        return ALPHA[rest // 24000] + ALPHA[rest // 1000 % 24] + f"{rest % 1000:03d}"
    rest -= 24 * 24 * 1000
    return str(rest // 24000) + ALPHA[rest // 1000 % 24] + f"{rest % 1000:03d}"


def with_checksum(line):
    return line + str((sum(line.encode().translate(CHECKSUM_TABLE)) - 0x30 * len(line)) % 10)


def exponent_field(rng, zero_chance):
    """An assumed-decimal field such as " 10787-4" or "-71007-5"."""
    if rng.random() < zero_chance:
        return " 00000-0"
    sign = "-" if rng.random() < 0.2 else " "
    return f"{sign}{rng.randint(10000, 99999)}-{rng.randint(1, 6)}"


def piece_text(rng):
    index = min(int(rng.expovariate(0.4)), 24 + 24 * 24 - 1)
    if index < 24:
        return ALPHA[index]
    index -= 24
    return ALPHA[index // 24] + ALPHA[index % 24]


def launch_year(rank, count):
    """Two-digit launch years 57 to 99, then 00 to 26, growing with the catalog number."""
    year = 1957 + min(69, rank * 70 // count)
    return year % 100


def element_lines(rng, catalog, year):
    designator = f"{year:02d}{rng.randint(1, 150):03d}{piece_text(rng):<3}"
    epoch = f"{rng.choice((24, 25, 26)):02d}{rng.uniform(1, 366):012.8f}"
    drift = rng.randint(0, 99999)
    first_derivative = ("-" if rng.random() < 0.3 else " ") + f".{drift:08d}"
    line_1 = (
        f"1 {catalog}U {designator} {epoch} {first_derivative} "
        f"{exponent_field(rng, 0.95)} {exponent_field(rng, 0.1)} 0 {rng.randint(1, 999):4d}"
    )
    mean_motion = rng.choice((rng.uniform(11.0, 16.5), rng.uniform(1.0, 3.0)))
    line_2 = (
        f"2 {catalog} {rng.uniform(0, 180):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{rng.randint(0, 9999999):07d} {rng.uniform(0, 360):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{mean_motion:11.8f}{rng.randint(0, 99999):5d}"
    )
    return with_checksum(line_1), with_checksum(line_2)


def satellite_name(rng):
    pattern, low, high = rng.choice(NAME_FAMILIES)
    return pattern.format(n=rng.randint(low, high)) if high else pattern


def pick_catalog_numbers(rng, count):
    """`count` distinct catalog numbers from the smallest range of forms that holds them well."""
    for end in (100000, ALPHA5_END, EXTENDED_END):
        if count * 3 // 2 <= end - 1 or end == EXTENDED_END:
            break
    if count > end - 1:
        raise SystemExit(f"generate.py: at most {end - 1} distinct catalog numbers")
    return rng.sample(range(1, end), count)


def write_bulletin(path, rng, catalogs, names):
    with open(path, "w", encoding="ascii", newline="") as out:
        for index, number in enumerate(catalogs):
            bulletin, position = divmod(index, 50)
            if position == 0:
                out.write(f"TLE BULLETIN {bulletin + 1:03d} . . .\r\n")
            first_line = names[index] if rng.random() < 0.5 else ""
            line_1, line_2 = element_lines(rng, catalog_text(number),
                                           launch_year(index, len(catalogs)))
            out.write(f"{first_line}\r\nBULLETIN {bulletin + 1:03d} SET {position + 1:02d}\r\n"
                      f"{line_1}\r\n{line_2}\r\n")


def write_name_file(path, rng, catalogs, names):
    order = list(range(len(catalogs)))
    rng.shuffle(order)
    with open(path, "w", encoding="ascii", newline="") as out:
        out.writelines(f"{catalog_text(catalogs[i])}U {names[i]}\r\n" for i in order)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sets", type=int, help="number of element sets")
    parser.add_argument("directory", help="where BULL.TXT and SAT.DAT are written")
    parser.add_argument("--no-match", action="store_true",
                        help="SAT.DAT names other satellites, so no set matches")
    parser.add_argument("--seed", type=int, default=19570)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    wanted = args.sets * 2 if args.no_match else args.sets
    numbers = pick_catalog_numbers(rng, wanted)
    catalogs = sorted(numbers[: args.sets])
    name_catalogs = numbers[args.sets :] if args.no_match else catalogs
    names = [satellite_name(rng) for _ in range(args.sets)]

    os.makedirs(args.directory, exist_ok=True)
    write_bulletin(os.path.join(args.directory, "BULL.TXT"), rng, catalogs, names)
    write_name_file(os.path.join(args.directory, "SAT.DAT"), rng, name_catalogs, names)


if __name__ == "__main__":
    main()
