#!/bin/sh
# What the README's command costs from a fresh clone:
#
#   bench/suite_cost.sh COMMIT [PRESET]
#
# clones this project at COMMIT into a folder beside this clone (so that the tests find
# ../shared there too), runs `cmake --workflow --preset PRESET` (default: default) in it,
# or, for PRESET ci, CI's script (`bash .ci/run`, with CI=true), and prints its exit
# status, its wall time, the CPU time that the whole machine spent meanwhile, and CTest's
# summary. The machine's CPU time (from /proc/stat) counts Wine's processes too: a
# command's own CPU time counts only the processes that it reaps, and Wine's server and
# helpers are reaped by the test run's keeper since it keeps them, but by init before
# (88d4c34 and earlier). So on an idle machine it is the figure that compares commits.
# Two commits are compared
# by timing two such commands in turn, e.g.
#   hyperfine -r 3 'bench/suite_cost.sh 88d4c34' 'bench/suite_cost.sh HEAD'
# The clone is removed first and kept after, for a look at what it printed (workflow.log).
set -u
[ $# -ge 1 ] || { echo "usage: bench/suite_cost.sh COMMIT [PRESET]" >&2; exit 2; }
commit=$1
preset=${2:-default}
project="$(cd "$(dirname "$0")/.." && pwd)"
clone="$(dirname "$project")/corvinade-cost-$preset"
rm -rf "$clone"
git clone -q "$project" "$clone" && git -C "$clone" checkout -q "$commit" || exit 2
cd "$clone" || exit 2
# The machine's CPU time so far, in clock ticks: user, nice, system, irq, softirq, steal.
machine_ticks() {
  awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat
}
ticks=$(machine_ticks)
start=$(date +%s)
if [ "$preset" = ci ]; then
  CI=true bash .ci/run </dev/null >workflow.log 2>&1
else
  cmake --workflow --preset "$preset" >workflow.log 2>&1
fi
status=$?
echo "$commit, preset $preset: status $status in $(($(date +%s) - start)) s," \
  "machine CPU $((($(machine_ticks) - ticks) / $(getconf CLK_TCK))) s;" \
  "$(grep -E 'tests passed' workflow.log);" "$(grep 'Total Test time' workflow.log)"
exit $status
