#!/usr/bin/env bash
# shellcheck disable=SC2317  # the row groups are called through row_groups
# Whole-process benchmarks of keplout against anchors measured in the same
# run: an engineered floor (floor.c), the hash-table awk script a user would
# write (reference.awk) under mawk and gawk, and the copy of the bulletin by
# cat; on generated workloads and on the example of examples/; then the key
# latency and the micro-benchmarks, when they were built.
#
#   bench/run.sh BUILD_DIR
#
# Environment:
#   BENCH_WORKLOADS  which workloads, default "10k 100k 100k-nomatch 1m" (1k exists too)
#   BENCH_RUNS       timed runs per command, default 15 (30 for 100k, 10 for 1m, 200 for the example)
#   BENCH_TIMEOUT    seconds one keplout run may take before it is called too slow, default 120
#   BENCH_WORK       where the workloads go (default: a temporary directory, removed at the end)
#   BENCH_SGP4_RUNS  timed runs of python-sgp4 per OMM format, default 3 (each takes seconds)
#
# Results (hyperfine JSON, peak memory, key latency, the summary) go to
# BUILD_DIR/bench-results.
# Exits 1 when keplout is missing or an element file (keplout's, the filter's,
# the floor's, gawk's) differs from mawk's reference; a missed goal is
# reported, not an error.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bench/run.sh BUILD_DIR" >&2
  exit 2
fi
bench_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
keplout=$build_dir/keplout
pty_drain=$build_dir/bench/pty_drain
floor=$build_dir/bench/floor
# python-sgp4 is Debian's, under the system interpreter.
system_python=/usr/bin/python3
results=$build_dir/bench-results
workloads=${BENCH_WORKLOADS:-"10k 100k 100k-nomatch 1m"}
timeout=${BENCH_TIMEOUT:-120}
export LC_ALL=C

for tool in hyperfine python3 mawk gawk cat /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed (make deps)" >&2; exit 2; }
done

# The interpreter itself, not a launcher script in front of it: the pty helper
# is timed, and a launcher would add its own start-up to every run.
python=$(python3 -c 'import sys; print(sys.executable)')

if [ -n "${BENCH_WORK:-}" ]; then
  work=$BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/keplout-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
rm -rf "$results"
mkdir -p "$results"
failed=0

sets_of() {
  case $1 in
    1k) echo 1000 ;;
    10k) echo 10000 ;;
    100k | 100k-nomatch) echo 100000 ;;
    1m) echo 1000000 ;;
    example) echo 17 ;;
    *) echo "bench: unknown workload $1" >&2; exit 2 ;;
  esac
}

for name in $workloads; do sets_of "$name" >/dev/null; done
# The example of examples/ is always run: the small-bulletin goal is judged on it.
workloads="$workloads example"

# The judged workloads get more runs: a run's user and system time are
# counted in clock ticks, only their mean over many runs is close.
runs_of() {
  if [ -n "${BENCH_RUNS:-}" ]; then echo "$BENCH_RUNS"
  elif [ "$1" = 1m ]; then echo 10
  elif [ "$1" = 100k ]; then echo 30
  elif [ "$1" = example ]; then echo 200
  else echo 15
  fi
}

bulletin_of() {
  if [ "$1" = example ]; then echo BULLETIN.TXT; else echo BULL.TXT; fi
}

# The filter (keplout -o FILE BULLETIN) is timed when this keplout has one.
has_filter=0
if [ -x "$keplout" ] && "$keplout" --help 2>/dev/null | grep -qE -- '(^|[[:space:]])-o[[:space:],]'; then
  has_filter=1
fi

# One command run in the workload's directory under maxrss.py, its peak
# memory kept as NAME.LABEL-memory; OUTPUT (a path from that directory) is
# the element file it writes.
run_measured() {
  local name=$1 label=$2 output=$3
  shift 3
  local place=$work/$name line
  rm -f "$place/run/$output"
  line=$(cd "$place/run" && "$python" "$bench_dir/maxrss.py" --stdin ../answers \
    --stdout "../$label.stdout" --timeout "$timeout" -- "$@" 2>&1 >/dev/null | tail -n 1)
  echo "$line" >"$results/$name.$label-memory"
}

# The workload's directory holds only what keplout should see (its listing
# shows the directory); everything else stays one level up. mawk's element
# file is the reference every other one must equal.
generate() {
  local name=$1 place=$work/$1 bulletin
  bulletin=$(bulletin_of "$name")
  local flags=()
  [[ $name == *-nomatch ]] && flags=(--no-match)
  mkdir -p "$place/run"
  if [ "$name" = example ]; then
    cp "$bench_dir/../examples/"* "$place/run/"
  else
    "$python" "$bench_dir/generate.py" "$(sets_of "$name")" "$place/run" "${flags[@]}"
  fi
  printf '%s\nOUT.TXT\nn\n' "$bulletin" >"$place/answers"
  # The same answers typed on the terminal, each as soon as its prompt is shown.
  printf 'Name of file to convert:\t%s\\r\nName of output file:\tOUT.TXT\\r\nAnother? (y/n)\tn\n' \
    "$bulletin" >"$place/typed"
  run_measured "$name" mawk ../REF.TXT mawk -v out=../REF.TXT -f "$bench_dir/reference.awk" "$bulletin"
  stat -c %s "$place/run/SAT.DAT" >"$results/$name.satdat-bytes"
  stat -c %s "$place/run/$bulletin" >"$results/$name.bulletin-bytes"
}

# Runs one command as run_measured does and compares its element file with
# the reference byte for byte. Leaves "ok", "wrong", "failed" or "timeout".
verify() {
  local name=$1 label=$2 output=$3 place=$work/$1 status
  run_measured "$@"
  status=$(sed -n 's/.*status=//p' "$results/$name.$label-memory")
  if [ "$status" = timeout ]; then
    echo "timeout"
  elif [ "$status" != 0 ]; then
    echo "failed"
  elif ! cmp -s "$place/run/$output" "$place/REF.TXT"; then
    echo "wrong"
  else
    echo "ok"
  fi
}

show_failure() {
  local name=$1 label=$2 output=$3 verdict=$4 place=$work/$1
  echo "bench: $name: $label $verdict ($(cat "$results/$name.$label-memory"))" >&2
  case $verdict in
    wrong) cmp "$place/run/$output" "$place/REF.TXT" >&2 || true ;;
    failed) echo "last output:" >&2; tail -c 600 "$place/$label.stdout" | cat -v >&2; echo >&2 ;;
  esac
}

# Checks every command that writes an element file and leaves in
# NAME.verdicts the labels of those that may be timed.
verify_all() {
  local name=$1 bulletin verdict label output
  bulletin=$(bulletin_of "$name")
  local checks=(
    "floor ../FLOOR.TXT $floor $bulletin SAT.DAT ../FLOOR.TXT"
    "floor-streamed ../STREAMED.TXT $floor --streamed $bulletin SAT.DAT ../STREAMED.TXT"
    "gawk ../GAWK.TXT gawk -v out=../GAWK.TXT -f $bench_dir/reference.awk $bulletin"
  )
  if [ -x "$keplout" ]; then
    checks+=("keplout OUT.TXT $keplout")
    (( has_filter )) && checks+=("filter ../FILTER.TXT $keplout -o ../FILTER.TXT $bulletin")
  else
    echo "bench: $keplout is not built; timing the others only" >&2
    failed=1
  fi
  local passed=(mawk)
  for check in "${checks[@]}"; do
    read -r -a words <<<"$check"
    label=${words[0]}
    output=${words[1]}
    verdict=$(verify "$name" "$label" "$output" "${words[@]:2}")
    echo "$verdict" >"$results/$name.$label-verdict"
    if [ "$verdict" = ok ]; then
      passed+=("$label")
    else
      failed=1
      show_failure "$name" "$label" "$output" "$verdict"
    fi
    rm -f "$work/$name/$label.stdout"
  done
  echo "${passed[*]}" >"$results/$name.verdicts"
}

# The row groups: each adds the "-n LABEL COMMAND" pairs of its commands to
# `commands` for the workload NAME, of those whose output was right
# ($verified, the labels between spaces); a new group is a function added to
# row_groups.
anchor_rows() {
  local name=$1 bulletin=$2
  # copy is the physical floor of keplout's own work: the bulletin's bytes
  # written once to a file (the element file) and once to /dev/null (the
  # echo); its two halves are timed alone as well.
  commands+=(
    -n copy "cat $bulletin > ../copy.txt && cat $bulletin > /dev/null"
    -n copy-file "cat $bulletin > ../copy.txt"
    -n copy-null "cat $bulletin > /dev/null"
    -n mawk "mawk -v out=../MAWK.TXT -f '$bench_dir/reference.awk' $bulletin > /dev/null"
  )
  [[ $verified == *" floor "* ]] && commands+=(-n floor "'$floor' $bulletin SAT.DAT ../FLOOR.TXT")
  [[ $verified == *" floor-streamed "* ]] &&
    commands+=(-n floor-streamed "'$floor' --streamed $bulletin SAT.DAT ../STREAMED.TXT")
  [[ $verified == *" gawk "* ]] &&
    commands+=(-n gawk "gawk -v out=../GAWK.TXT -f '$bench_dir/reference.awk' $bulletin > /dev/null")
  return 0
}

dialogue_rows() {
  [[ $verified == *" keplout "* ]] || return 0
  commands+=(
    -n keplout "'$keplout' < ../answers > /dev/null"
    -n keplout-tty "'$pty_drain' --typed ../typed '$keplout'"
    -n pty-helper "'$pty_drain' --typed ../typed true"
  )
}

filter_rows() {
  local name=$1 bulletin=$2
  [[ $verified == *" filter "* ]] && commands+=(-n filter "'$keplout' -o ../FILTER.TXT $bulletin")
  return 0
}

# The formats' commands, verified by verify_formats (python-sgp4's are timed
# on their own, by measure_sgp4).
format_rows() {
  local name=$1 label
  for label in "${format_labels[@]}"; do
    [[ $label == sgp4-* || $name != "$formats_workload" ]] && continue
    commands+=(-n "$label" "${format_commands[$label]}")
  done
  return 0
}

row_groups=(anchor_rows dialogue_rows filter_rows format_rows)

measure() {
  local name=$1 place=$work/$1 bulletin group
  bulletin=$(bulletin_of "$name")
  local verified commands=()
  verified=" $(cat "$results/$name.verdicts") "
  for group in "${row_groups[@]}"; do
    "$group" "$name" "$bulletin"
  done
  # The runs are taken in rounds, every command once a round in turn, so that
  # a stretch of noise from the rest of the machine falls on all of them.
  local runs rounds round warmup
  runs=$(runs_of "$name")
  rounds=$(( runs < 5 ? runs : 5 ))
  for (( round = 1; round <= rounds; round++ )); do
    warmup=0
    (( round == 1 )) && warmup=1
    (cd "$place/run" && hyperfine --warmup "$warmup" --runs $(( runs / rounds )) --style basic \
      --export-json "$results/$name.round$round.json" "${commands[@]}") >"$results/$name.round$round.log" 2>&1
    echo "   round $round of $rounds done"
  done
  measure_sgp4 "$name"
}

# python-sgp4 takes seconds for each file: it is timed in a few runs of its
# own, after the rounds.
measure_sgp4() {
  local name=$1 commands=() fmt
  [ "$name" = "$formats_workload" ] || return 0
  for fmt in $sgp4_formats; do
    [[ " $(cat "$results/$name.verdicts") " == *" sgp4-$fmt "* ]] &&
      commands+=(-n "sgp4-$fmt" "${format_commands[sgp4-$fmt]}")
  done
  [ ${#commands[@]} -eq 0 ] && return 0
  (cd "$work/$name/run" && hyperfine --runs "${BENCH_SGP4_RUNS:-3}" --style basic \
    --export-json "$results/$name.sgp4.json" "${commands[@]}") >"$results/$name.sgp4.log" 2>&1
  echo "   python-sgp4 done"
}

# The filter's formats, on one workload: each OMM format written beside 3le;
# each read back into 3le beside a 3le file read into 3le, and python-sgp4
# reading the same files. A format or a reader that this keplout does not
# have yet (a usage error, or no set read) is left out and reported as not
# measured; one that writes the wrong number of lines fails the benchmark.
formats_workload=100k
omm_formats="csv json xml kvn"
sgp4_formats="csv json xml"
format_labels=()
declare -A format_commands=()

line_count() {
  if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi
}

# Runs a format's command under maxrss.py; leaves "ok", "absent" (no such
# format or reader yet), "failed" or "wrong" (another number of lines than
# the reference).
verify_format() {
  local name=$1 label=$2 output=$3 lines=$4 status
  shift 4
  run_measured "$name" "$label" "$output" "$@"
  status=$(sed -n 's/.*status=//p' "$results/$name.$label-memory")
  local got
  got=$(line_count "$work/$name/run/$output")
  if [ "$status" = 2 ] || { [ "$status" = 0 ] && [ "$got" = 0 ]; }; then
    echo absent
  elif [ "$status" != 0 ]; then
    echo failed
  elif [ -n "$lines" ] && [ "$got" != "$lines" ]; then
    echo wrong
  else
    echo ok
  fi
}

# Records a format command's verdict; an "ok" one is timed.
take_format() {
  local name=$1 label=$2 verdict=$3 command=$4
  echo "$verdict" >"$results/$name.$label-verdict"
  case $verdict in
    ok)
      format_labels+=("$label")
      format_commands[$label]=$command
      echo "$(cat "$results/$name.verdicts") $label" >"$results/$name.verdicts"
      ;;
    absent) echo "   $label: not in this keplout, not measured" ;;
    *)
      failed=1
      echo "bench: $name: $label $verdict ($(cat "$results/$name.$label-memory"))" >&2
      ;;
  esac
}

verify_formats() {
  local name=$1 place=$work/$1 fmt verdict reference_lines
  [ "$name" = "$formats_workload" ] && (( has_filter )) || return 0
  [[ " $(cat "$results/$name.verdicts") " == *" filter "* ]] || return 0
  reference_lines=$(line_count "$place/REF.TXT")
  for fmt in $omm_formats; do
    verdict=$(verify_format "$name" "write-$fmt" "../W.$fmt" "" "$keplout" -f "$fmt" -o "../W.$fmt" BULL.TXT)
    take_format "$name" "write-$fmt" "$verdict" "'$keplout' -f $fmt -o ../W.$fmt BULL.TXT"
  done
  # The inputs of the readers: the filter's own output in each format.
  cp "$place/FILTER.TXT" "$place/IN.3le"
  verdict=$(verify "$name" read-3le ../R-3le.TXT "$keplout" -o ../R-3le.TXT ../IN.3le)
  take_format "$name" read-3le "$verdict" "'$keplout' -o ../R-3le.TXT ../IN.3le"
  for fmt in $omm_formats; do
    [ -f "$place/W.$fmt" ] || continue
    mv "$place/W.$fmt" "$place/IN.$fmt"
    # The format found from the input, or named with -i.
    verdict=$(verify_format "$name" "read-$fmt" "../R-$fmt.TXT" "$reference_lines" \
      "$keplout" -o "../R-$fmt.TXT" "../IN.$fmt")
    local command="'$keplout' -o ../R-$fmt.TXT ../IN.$fmt"
    if [ "$verdict" = absent ]; then
      verdict=$(verify_format "$name" "read-$fmt" "../R-$fmt.TXT" "$reference_lines" \
        "$keplout" -i "$fmt" -o "../R-$fmt.TXT" "../IN.$fmt")
      command="'$keplout' -i $fmt -o ../R-$fmt.TXT ../IN.$fmt"
    fi
    take_format "$name" "read-$fmt" "$verdict" "$command"
  done
  for fmt in $sgp4_formats; do
    [ -f "$place/IN.$fmt" ] && [ -x "$system_python" ] || continue
    verdict=$(verify_format "$name" "sgp4-$fmt" "../S-$fmt.TXT" "$reference_lines" \
      "$system_python" "$bench_dir/sgp4_reference.py" "$fmt" "../IN.$fmt" "../S-$fmt.TXT")
    take_format "$name" "sgp4-$fmt" "$verdict" \
      "'$system_python' '$bench_dir/sgp4_reference.py' $fmt ../IN.$fmt ../S-$fmt.TXT"
  done
  rm -f "$place/R-"*.TXT "$place/S-"*.TXT "$place/"*.stdout
}

for name in $workloads; do
  echo "== workload $name: $(sets_of "$name") sets"
  generate "$name"
  verify_all "$name"
  verify_formats "$name"
  measure "$name"
  rm -rf "$work/$name"
done

# A key typed at the first prompt, until it is drawn on the terminal: in a
# directory of the examples' size, 200 keys.
echo "== key latency"
if [ -x "$keplout" ] && [ -x "$build_dir/bench/key_latency" ]; then
  mkdir -p "$work/keys"
  cp "$bench_dir/../examples/"* "$work/keys/"
  (cd "$work/keys" && "$build_dir/bench/key_latency" 200 "$keplout") | tee "$results/prompt.key-latency" ||
    { echo "bench: key latency not measured" >&2; failed=1; }
fi

# Peak memory where it must not grow with the input (a script of its own, on
# a million sets: judged in the summary).
if [[ " $workloads " == *" 1m "* ]]; then
  echo "== peak memory (bench/memory.sh)"
  "$bench_dir/memory.sh" "$build_dir" | tee "$results/memory.txt"
fi

# The micro-benchmarks are outside the default build (a library that does not
# link yet must not stop the rest); they are built here when they can be.
echo "== micro-benchmarks"
micro=$build_dir/bench/keplout_micro_bench
if cmake --build "$build_dir" --target keplout_micro_bench >"$results/micro-build.log" 2>&1 &&
  [ -x "$micro" ]; then
  "$micro" --benchmark_out="$results/micro.json" --benchmark_out_format=json ||
    echo "the micro-benchmarks failed"
else
  echo "not built; see $results/micro-build.log"
fi

# The library (C and Python) beside python-sgp4 and the program: a script of
# its own, when the Python module and bench/c_reader are built.
if [ -d "$build_dir/python/keplout" ] && [ -x "$build_dir/bench/c_reader" ]; then
  "$bench_dir/library.sh" "$build_dir" || failed=1
fi

"$python" "$bench_dir/report.py" "$results" $workloads | tee "$results/summary.txt"
exit "$failed"
