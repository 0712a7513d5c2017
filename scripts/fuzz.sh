#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on a
# scratch copy of its seed corpus (fuzz/corpus-run/, not kept). Fails when a
# target finds a crash, a sanitizer report or a broken property; the input
# that did it is left in <build>/fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [target...]
#   FUZZ_SECONDS  seconds per target (20)
#   FUZZ_BUILD    build directory (build-fuzz)
#   JOBS          parallel build jobs (nproc)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")
seconds=${FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

all_targets=(line_reader conversion name_resolution key_decoder line_editor three_line
             omm_csv omm_json omm_xml omm_kvn omm_round_trip)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Long enough for what each target reads; small enough for many runs. The line
# reader's lines over the longest string are in its seed corpus, which the
# tests run in full; fuzzing them would make every run read 32 KB.
declare -A max_len=(
  [line_reader]=4096
  [conversion]=8192
  [name_resolution]=600
  [key_decoder]=512
  [line_editor]=1200
  [three_line]=8192
  [omm_round_trip]=512
  [omm_csv]=8192
  [omm_json]=8192
  [omm_xml]=8192
  [omm_kvn]=8192
)

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEPLOUT_FUZZ=ON -DKEPLOUT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
summary=()
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  corpus="$repo/fuzz/corpus-run/$target"
  artifacts="$build/fuzz/artifacts/$target"
  log="$build/fuzz/$target.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp "$repo/fuzz/corpus/$target/"* "$corpus/"
  dict=()
  [ -f "$repo/fuzz/dict/$target.dict" ] && dict=(-dict="$repo/fuzz/dict/$target.dict")

  echo "fuzz: $target for ${seconds} s"
  status=0
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "${dict[@]}" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$(printf '%-16s FAILED (status %s), see %s' "$target" "$status" "$log")")
    grep -E "property broken|ERROR:|runtime error|SUMMARY" "$log" | head -n 5 >&2 || true
  else
    summary+=("$(printf '%-16s %10s runs in %4s s' "$target" "${runs:-?}" "${took:-?}")")
  fi
done

echo
echo "fuzz: results"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
