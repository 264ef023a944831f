#!/usr/bin/env bash
# Runs the tests that start other programs (the Windows tests under Wine, the Linux
# end-to-end tests and the real dump writers) again and again while stress-ng keeps every
# core busy: a test that passes only on an idle machine fails here.
#
#   tests/under-load.sh BUILD_FOLDER [REPEATS]     (REPEATS: 20 by default)
#
# Each test runs REPEATS times in a row, or until it fails.
#
# Needs Debian's stress-ng. Exits with the first failing ctest's status.
set -euo pipefail
build="${1:?usage: tests/under-load.sh BUILD_FOLDER [REPEATS]}"
repeats="${2:-20}"
command -v stress-ng >/dev/null || { echo "stress-ng is not installed (Debian's stress-ng)"; exit 2; }

stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT
sleep 1

echo "== The Windows tests, each up to $repeats times, with $(nproc) cores busy"
time ctest --test-dir "$build" -L windows --repeat until-fail:"$repeats" --output-on-failure
echo "== The Linux end-to-end tests, each up to $repeats times, with $(nproc) cores busy"
time ctest --test-dir "$build" -E '^windows\.' --output-on-failure \
  -R 'DeadlineTest|ToolTest|UnreadOutputTest|ToolPermissionTest|FaultInjectionTest|FailedFlushTest|RealDumpTest|RealPairTest|Example' \
  --repeat until-fail:"$repeats"
echo "== The real dump writers' tests, each up to $repeats times, with $(nproc) cores busy"
time ctest --test-dir "$build" -L producers --repeat until-fail:"$repeats" --output-on-failure
