#!/usr/bin/env bash
# Peak memory of the filter where it must not grow with what it reads or
# throws away: the plain run, the same input given twice, --unique over it
# twice, the input through a pipe, and an endless input ended by SIGTERM.
#
#   bench/memory.sh BUILD_DIR [SETS]      (SETS default 1000000)
#
# Prints first "names sets=N bytes=B" (the name file's size), then one line
# per case: "case maxrss_kb=N status=X". Goals (report.py judges them): every
# plain run within 16 MB + 2 x the name file; --unique and --sort at most
# twice the plain run of the same input; each pipe within a few MB of the
# same run on the file (--unique, --sort and OMM included, whose pipe is
# spooled into an unnamed file in $TMPDIR); the endless input's peak that of
# a few windows, and 143.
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
