#!/usr/bin/env bash
# Prints each test that the last ctest run in the given build directories
# skipped, with the reason the test gave: a skip must never pass unseen.
#
#   scripts/skipped-tests.sh build-dir...
set -euo pipefail

for build in "$@"; do
  log="$build/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || continue
  awk -v build="$build" '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; taking = 0; next }
    / Skipped$/ && name != "" { taking = 1; next }
    /^\[  SKIPPED \]/ { taking = 0; next }
    taking { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found in output/ {
      printf "skipped in %s: %s: %s\n", build, name, (reason == "" ? "(no reason given)" : reason)
    }
  ' "$log"
done
