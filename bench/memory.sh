#!/usr/bin/env bash
# Peak memory of the filter where it must not grow with what it reads or
# throws away: the plain run, the same input given twice, --unique over it
# twice, the input through a pipe, and an endless input ended by SIGTERM;
# then every layout (bulletin-board, three-line, CSV, JSON, XML, KVN, each
# written by keplout from the bulletin) given twice, plain, with --unique and
# with --sort, from the file and through a pipe; and the bulletin with its
# catalog numbers repeating, twice.
#
#   bench/memory.sh BUILD_DIR [SETS]      (SETS default 1000000)
#
# Prints first "names sets=N bytes=B" (the name file's size), then one line
# per case: "case maxrss_kb=N status=X". Goals (report.py judges them): every
# plain run within 16 MB + 2 x the name file; --unique and --sort at most
# twice the plain run of the same input, mapped pages counted; each pipe
# within a few MB of the same run on the file (--unique, --sort and OMM
# included, whose pipe is spooled into an unnamed file in $TMPDIR); the
# endless input's peak that of a few windows, and 143.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: bench/memory.sh BUILD_DIR [SETS]" >&2
  exit 2
fi
bench_dir=$(cd "$(dirname "$0")" && pwd)
keplout=$(cd "$1" && pwd)/keplout
sets=${2:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/keplout-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$bench_dir/generate.py" "$sets" "$work"
cd "$work"

peak() {  # peak NAME STDIN ARGS...
  local name=$1 input=$2
  shift 2
  local line
  line=$(python3 "$bench_dir/maxrss.py" --stdin "$input" -- "$keplout" "$@" 2>&1 >/dev/null | tail -1)
  echo "$name ${line/ seconds=* status=/ status=}"
}

piped() {  # piped NAME FILE ARGS...: FILE through a pipe on standard input
  local name=$1 file=$2
  shift 2
  cat "$file" > pipe &
  peak "$name" pipe "$@"
  wait
}

echo "names sets=$sets bytes=$(stat -c %s SAT.DAT)"
mkfifo pipe
"$keplout" -f csv -o BULL.csv BULL.TXT 2>/dev/null || true  # 65: a few catalogs OMM cannot hold
peak plain /dev/null -o out BULL.TXT
peak twice /dev/null -o out BULL.TXT BULL.TXT
peak unique-twice /dev/null -u -o out BULL.TXT BULL.TXT
piped piped BULL.TXT -o out -
peak unique /dev/null -u -o out BULL.TXT
piped unique-piped BULL.TXT -u -o out -
peak sort-catalog /dev/null --sort catalog -o out BULL.TXT
piped sort-catalog-piped BULL.TXT --sort catalog -o out -
peak sort-epoch /dev/null --sort epoch -o out BULL.TXT
piped sort-epoch-piped BULL.TXT --sort epoch -o out -
peak omm-csv /dev/null -o out BULL.csv
piped omm-csv-piped BULL.csv -o out -

# Every layout given twice, from the file and through a pipe (the pipe
# holds the file twice), plain, with --unique and with --sort.
"$keplout" -o BULL.tle BULL.TXT 2>/dev/null || true
for layout in json xml kvn; do
  "$keplout" -f "$layout" -o "BULL.$layout" BULL.TXT 2>/dev/null || true
done
for file in BULL.TXT BULL.tle BULL.csv BULL.json BULL.xml BULL.kvn; do
  layout=${file#BULL.}
  [ "$layout" = TXT ] && layout=bbs
  cat "$file" "$file" > twice
  for run in plain unique sort; do
    case $run in
      plain) options=() ;;
      unique) options=(-u) ;;
      sort) options=(--sort epoch) ;;
    esac
    peak "$layout-$run-twice" /dev/null "${options[@]}" -o out "$file" "$file"
    piped "$layout-$run-twice-piped" twice "${options[@]}" -o out -
  done
done
rm -f twice

# The bulletin with its catalog numbers repeating (330,000 satellites, each
# three times or so, checksums made anew), given twice: -u keeps one set a
# number, --sort all of them.
python3 - <<'EOF_REPEAT'
letters = "ABCDEFGHJKLMNPQRSTUVWXYZ"
def field(number):
    return "%05d" % number if number < 100000 else letters[number // 10000 - 10] + "%04d" % (number % 10000)
def with_checksum(line):
    total = sum(ord(c) - 48 if c.isdigit() else 1 if c == "-" else 0 for c in line[:68])
    return line[:68] + str(total % 10)
sets = 0
with open("BULL.TXT", newline="") as bulletin, open("REPEAT.TXT", "w", newline="") as out:
    for line in bulletin:
        body = line.rstrip("\r\n")
        if len(body) >= 69 and body[:2] in ("1 ", "2 "):
            if body[0] == "1":
                catalog = field(sets % 330000 + 1)
                sets += 1
            body = with_checksum(body[:2] + catalog + body[7:])
        out.write(body + "\r\n")
EOF_REPEAT
peak repeat-plain-twice /dev/null -o out REPEAT.TXT REPEAT.TXT
peak repeat-unique-twice /dev/null -u -o out REPEAT.TXT REPEAT.TXT
peak repeat-sort-twice /dev/null --sort epoch -o out REPEAT.TXT REPEAT.TXT
rm -f REPEAT.TXT

# An endless input for five seconds, then SIGTERM: the peak, the status,
# and whether anything was left behind.
mkfifo endless
yes > endless 2>/dev/null &
yes_pid=$!
/usr/bin/time -f %M -o endless.peak "$keplout" -o endless.out - < endless 2>/dev/null &
time_pid=$!
sleep 5
kill -TERM "$(pgrep -P "$time_pid")"
status=0
wait "$time_pid" || status=$?
kill "$yes_pid" 2>/dev/null || true
left=$(ls -A | grep -c '^endless\.out' || true)
echo "endless maxrss_kb=$(tail -1 endless.peak) status=$status left_behind=$left"
