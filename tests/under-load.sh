#!/usr/bin/env bash
# Runs the tests that start other programs again and again while stress-ng keeps every core
# busy: a test that passes only on an idle machine fails here. They are picked by label:
# windows (everything under Wine), end-to-end (the Linux tool as a process), harness (the
# harness's self-tests, which start the rule breaker) and real-writers (the real dump
# writers).
#
#   tests/under-load.sh BUILD_FOLDER [REPEATS]     (REPEATS: 20 by default)
#
# Each test runs REPEATS times in a row, or until it fails, with the tests run in parallel.
# Needs Debian's stress-ng. Exits with the first failing ctest's status.
set -euo pipefail
build="${1:?usage: tests/under-load.sh BUILD_FOLDER [REPEATS]}"
repeats="${2:-20}"
command -v stress-ng >/dev/null || { echo "stress-ng is not installed (Debian's stress-ng)"; exit 2; }

stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT
sleep 1

run() {
  local name="$1"
  shift
  echo "== $name: each test up to $repeats times, with $(nproc) cores busy"
  # In parallel, one test per core.
  time ctest --test-dir "$build" "$@" --repeat until-fail:"$repeats" --output-on-failure \
    -j "$(nproc)"
  # Each start that Wine failed and that was made again says "[ RESTART  ] ..." in its
  # test's output (tests/harness/failed_starts.h).
  echo "   Starts that Wine failed and that were made again:" \
       "$(grep -c '^\[ RESTART  \]' "$build"/Testing/Temporary/LastTest.log || true)"
}
run "Label windows" -L windows
run "Label end-to-end, Linux" -L end-to-end -LE windows
run "Label harness, Linux" -L harness -LE windows
run "Label real-writers" -L real-writers
