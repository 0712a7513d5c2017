#!/bin/sh
# Runs two keplout programs side by side on the filter over every sample
# input (tests/data, tests/data/omm, ../shared/data when it is there) in every
# input and output format, with -c, -u, --sort and standard input, and
# compares standard output, standard error, exit status and the output file
# of each run. Prints the scenarios that differ and the count; exits 1 when
# any differs.
#   scripts/compare-builds.sh OLD-KEPLOUT NEW-KEPLOUT
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD-KEPLOUT NEW-KEPLOUT" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"

inputs=""
for f in "$top"/tests/data/*.txt "$top"/tests/data/omm/* "$top"/../../shared/data/*.txt \
         /work/shared/data/*.txt; do
  [ -f "$f" ] && inputs="$inputs $(realpath "$f")"
done
inputs=$(printf '%s\n' $inputs | sort -u)

export SOURCE_DATE_EPOCH=1700000000
scenarios=0
differ=0

# One run of each program in its own directory; the output file is out.
run() {
  scenarios=$((scenarios + 1))
  for side in old new; do
    dir="$work/$side"
    rm -f "$dir/out"
    eval "program=\$$side"
    (cd "$dir" && "$program" "$@" <"$stdin" >"$dir/stdout" 2>"$dir/stderr"; echo $? >"$dir/status")
    sed "s|$dir|DIR|g" "$dir/stderr" >"$dir/stderr.cut"
  done
  for part in stdout stderr.cut status; do
    if ! cmp -s "$work/old/$part" "$work/new/$part"; then
      differ=$((differ + 1))
      echo "differs ($part): $*" | sed "s|$top/||g"
      return
    fi
  done
  if [ -f "$work/old/out" ] || [ -f "$work/new/out" ]; then
    if ! cmp -s "$work/old/out" "$work/new/out"; then
      differ=$((differ + 1))
      echo "differs (output file): $*" | sed "s|$top/||g"
    fi
  fi
}

stdin=/dev/null
for input in $inputs; do
  for format in 3le 2le csv json xml kvn; do
    for options in "" "-c" "-u" "--sort catalog" "--sort name" "--sort epoch" "-c -u --lf" \
                   "--crlf -v"; do
      # shellcheck disable=SC2086
      run $options -f "$format" "$input"
    done
    run -f "$format" -o out "$input"
  done
  for layout in auto bbs tle csv json xml kvn; do
    run -i "$layout" -c "$input"
  done
  stdin=$input
  run -c -f json -
  run -u -f 3le - "$input"
  stdin=/dev/null
done
# Every input at once, and the usage messages.
# shellcheck disable=SC2086
run -c -v $inputs
# shellcheck disable=SC2086
run -u --sort name -f kvn $inputs
# The calendar's edges in --since (leap days, the days of a year).
for date in 2024-02-29 2023-02-29 2024-366 2023-366 1900-02-29 2000-02-29 2024-04-31 \
            2018-08-16T12:00:00.5 2018-228; do
  # shellcheck disable=SC2086
  run --since "$date" $inputs
done
run --help
run --version
run -f nope x
run -i nope x
run -f
echo "$scenarios scenarios, $differ differ"
[ "$differ" -eq 0 ]
