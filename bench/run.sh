#!/usr/bin/env bash
# Whole-process benchmarks of keplout against the physical floor (cat) and
# against the awk conversion a user would write instead, on generated
# workloads; then the micro-benchmarks, when they were built.
#
#   bench/run.sh BUILD_DIR
#
# Environment:
#   BENCH_WORKLOADS  which workloads, default "1k 100k 100k-nomatch 1m"
#   BENCH_RUNS       timed runs per command, default 15 (5 for 1m)
#   BENCH_TIMEOUT    seconds one keplout run may take before it is called too slow, default 120
#   BENCH_WORK       where the workloads go (default: a temporary directory, removed at the end)
#   AWK              the awk to compare with, default awk
#
# Results (hyperfine JSON, peak memory, key latency, the summary) go to
# BUILD_DIR/bench-results.
# Exits 1 when keplout is missing or its element file differs from the
# reference; a missed speed or memory target is reported, not an error.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bench/run.sh BUILD_DIR" >&2
  exit 2
fi
bench_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
keplout=$build_dir/keplout
pty_drain=$build_dir/bench/pty_drain
results=$build_dir/bench-results
workloads=${BENCH_WORKLOADS:-"1k 100k 100k-nomatch 1m"}
timeout=${BENCH_TIMEOUT:-120}
awk=${AWK:-awk}
export LC_ALL=C

for tool in hyperfine python3 "$awk" cat /usr/bin/time; do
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
    100k | 100k-nomatch) echo 100000 ;;
    1m) echo 1000000 ;;
    *) echo "bench: unknown workload $1" >&2; exit 2 ;;
  esac
}

for name in $workloads; do sets_of "$name" >/dev/null; done

runs_of() {
  if [ -n "${BENCH_RUNS:-}" ]; then echo "$BENCH_RUNS"; elif [ "$1" = 1m ]; then echo 5; else echo 15; fi
}

# The workload's directory holds only what keplout should see (its listing
# shows the directory); everything else stays one level up.
generate() {
  local name=$1 place=$work/$1
  local flags=()
  [[ $name == *-nomatch ]] && flags=(--no-match)
  mkdir -p "$place/run"
  "$python" "$bench_dir/generate.py" "$(sets_of "$name")" "$place/run" "${flags[@]}"
  printf 'BULL.TXT\nOUT.TXT\nn\n' >"$place/answers"
  (cd "$place/run" && "$awk" -v out=../REF.TXT -f "$bench_dir/reference.awk" BULL.TXT >/dev/null)
  stat -c %s "$place/run/SAT.DAT" >"$results/$name.satdat-bytes"
  stat -c %s "$place/run/BULL.TXT" >"$results/$name.bulletin-bytes"
}

# One keplout run, measured for peak memory, whose element file must equal
# the reference byte for byte. Leaves "ok", "wrong", "failed" or "timeout".
verify() {
  local name=$1 place=$work/$1 line status
  rm -f "$place/run/OUT.TXT"
  line=$(cd "$place/run" && "$python" "$bench_dir/maxrss.py" --stdin ../answers \
    --stdout ../keplout.stdout --timeout "$timeout" -- "$keplout" 2>&1 >/dev/null | tail -n 1)
  echo "$line" >"$results/$name.keplout-memory"
  status=${line##*status=}
  if [ "$status" = timeout ]; then
    echo "timeout"
  elif [ "$status" != 0 ]; then
    echo "failed"
  elif ! cmp -s "$place/run/OUT.TXT" "$place/REF.TXT"; then
    echo "wrong"
  else
    echo "ok"
  fi
}

show_failure() {
  local name=$1 verdict=$2 place=$work/$1
  if [ "$verdict" = missing ]; then
    echo "bench: $keplout is not built; timing the others only" >&2
    return
  fi
  echo "bench: $name: keplout $verdict ($(cat "$results/$name.keplout-memory"))" >&2
  case $verdict in
    wrong) cmp "$place/run/OUT.TXT" "$place/REF.TXT" >&2 || true ;;
    failed) echo "last output:" >&2; tail -c 600 "$place/keplout.stdout" | cat -v >&2; echo >&2 ;;
  esac
}

measure() {
  local name=$1 verdict=$2 place=$work/$1
  # copy is the floor of keplout's own work: the bulletin's bytes written once
  # to a file (the element file) and once to /dev/null (the echo); its two
  # halves are timed alone as well.
  local commands=(
    -n copy "cat BULL.TXT > ../copy.txt && cat BULL.TXT > /dev/null"
    -n copy-file "cat BULL.TXT > ../copy.txt"
    -n copy-null "cat BULL.TXT > /dev/null"
    -n awk "$awk -v out=../REF.TXT -f '$bench_dir/reference.awk' BULL.TXT > /dev/null"
  )
  if [ "$verdict" = ok ]; then
    commands+=(
      -n keplout "'$keplout' < ../answers > /dev/null"
      -n keplout-tty "'$pty_drain' ../answers '$keplout'"
      -n pty-helper "'$pty_drain' ../answers true"
    )
  fi
  # The runs are taken in rounds, every command once a round in turn, so that
  # a stretch of noise from the rest of the machine falls on all of them.
  local runs rounds round warmup
  runs=$(runs_of "$name")
  rounds=$(( runs < 5 ? runs : 5 ))
  for (( round = 1; round <= rounds; round++ )); do
    warmup=0
    (( round == 1 )) && warmup=1
    (cd "$place/run" && hyperfine --warmup "$warmup" --runs $(( runs / rounds )) --style basic \
      --export-json "$results/$name.round$round.json" "${commands[@]}")
  done
}

for name in $workloads; do
  echo "== workload $name: $(sets_of "$name") sets"
  generate "$name"
  verdict=missing
  [ -x "$keplout" ] && verdict=$(verify "$name")
  echo "$verdict" >"$results/$name.verdict"
  if [ "$verdict" != ok ]; then
    failed=1
    show_failure "$name" "$verdict"
  fi
  rm -f "$work/$name/keplout.stdout"
  measure "$name" "$verdict"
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

"$python" "$bench_dir/report.py" "$results" $workloads | tee "$results/summary.txt"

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
exit "$failed"
