#!/usr/bin/env bash
# Counts how often Wine fails to start a program: the Windows tool, started again and again
# by a Windows program through the tests' own process runner (corvinade_count_starts), in a
# test run's Wine server of the Windows build, in the conditions asked for. Prints, for each
# counter, how many starts ran and how many of them Wine failed (the runner made those
# again), by what CreateProcessW said. With from-linux, the tool is started from Linux instead,
# through the Wine wrapper, as a test starts it; the wrapper makes a start again that exited
# with status 1 and printed nothing (its restart line is counted), and a start that did not
# print the tool's usage is counted by what it printed.
#
#   tests/count-wine-starts.sh WINDOWS_BUILD STARTS [CONDITION...]
#
# WINDOWS_BUILD is a Windows build (build/windows of the default preset). Each counter makes
# STARTS starts. The conditions:
#   load           stress-ng keeps every core busy meanwhile
#   two-at-once    two counters run side by side, so that starts meet
#   fresh-server   the test run's server is started anew before every 40 starts, so that
#                  the first starts meet Wine's helpers starting, as a test run's first
#                  tests do
#   no-aslr        the counters run without address-space randomisation (setarch -R)
#   root-prefix    Wine runs as root, in a prefix of root's, rather than as nobody
#   from-linux     each start is Wine's loader started from Linux (a counter is a shell loop)
#   wine-errors    Wine's error channels are on (WINEDEBUG=err+all): with from-linux, what
#                  Wine said of a start that failed is counted (a start that printed, even
#                  Wine's words, is not made again)
set -euo pipefail
build="${1:?usage: tests/count-wine-starts.sh WINDOWS_BUILD STARTS [CONDITION...]}"
starts="${2:?usage: tests/count-wine-starts.sh WINDOWS_BUILD STARTS [CONDITION...]}"
shift 2
counters=1
batch="$starts"
from_linux=no
launch=()
for condition in "$@"; do
  case $condition in
    load)
      stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
      stress=$!
      trap 'kill "$stress" 2>/dev/null || true' EXIT
      ;;
    two-at-once) counters=2 ;;
    fresh-server) batch=40 ;;
    no-aslr) launch=(setarch -R) ;;
    root-prefix) export CORVINADE_WINE_UID=root ;;
    from-linux) from_linux=yes ;;
    wine-errors) export CORVINADE_WINEDEBUG=err+all ;;
    *) echo "unknown condition: $condition" >&2; exit 2 ;;
  esac
done
wrapper="$build/run-under-wine.sh"
cmake --build "$build" --target corvinade_count_starts >/dev/null
counter="$build/tests/corvinade_count_starts.exe"
tool="Z:$(cd "$build" && pwd)/corvinade.exe"
echo "== $counters counter(s) of $starts starts each, in batches of $batch: ${*:-idle}"
out="$(mktemp -d)"
chmod 0777 "$out"
for ((done = 0; done < starts; done += batch)); do
  "$wrapper" --start-server
  pids=()
  for ((c = 1; c <= counters; c++)); do
    n=$((starts - done < batch ? starts - done : batch))
    if [ "$from_linux" = yes ]; then
      (
        started=$SECONDS ran=0 restarted=0
        for ((i = 0; i < n; i++)); do
          status=0
          said="$("${launch[@]}" "$wrapper" "$build/corvinade.exe" 2>&1)" || status=$?
          restarts="$(grep -c '^\[ RESTART  \]' <<<"$said" || true)"
          restarted=$((restarted + restarts))
          if [ $status = 1 ] && [[ $said == *"Usage: corvinade.exe"* ]]; then
            ran=$((ran + 1))
          else
            said="$(grep -v '^\[ RESTART  \]' <<<"$said" | head -c 80 | tr '\n' ' ')"
            echo "failed: status $status, printed ${said:-nothing}: 1"
          fi
        done
        echo "$n starts in $(((SECONDS - started) * 1000)) ms: $ran ran"
        [ $restarted = 0 ] ||
          echo "Wine failed the start, status 1 and nothing printed (the wrapper made it again): $restarted"
      ) >>"$out/$c" 2>&1 &
    else
      "${launch[@]}" "$wrapper" "$counter" "$n" "$tool" >>"$out/$c" 2>&1 &
    fi
    pids+=($!)
  done
  wait "${pids[@]}"
  if [ "$batch" != "$starts" ]; then
    "$wrapper" --stop-server
  fi
done
"$wrapper" --stop-server
# Each counter's batches, summed.
for ((c = 1; c <= counters; c++)); do
  awk -v c="$c" '
    / starts in / { starts += $1; ran += $(NF - 1) }
    /^Wine failed the start|^failed/ { n = $NF; $NF = ""; sub(/: $/, "", $0); by[$0] += n }
    !/ starts in |^Wine failed the start|^failed/ { other[$0]++ }
    END {
      printf "counter %d: %d starts, %d ran\n", c, starts, ran
      for (k in by) printf "counter %d: %s: %d\n", c, k, by[k]
      for (k in other) printf "counter %d: printed: %s (%d times)\n", c, k, other[k]
    }' "$out/$c"
done
rm -rf "$out"
