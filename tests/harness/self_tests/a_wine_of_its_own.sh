#!/bin/sh
# a_wine_of_its_own.sh WORK TEMPLATE KEEPER SCENE: the Wine wrapper (made from TEMPLATE,
# run-under-wine.sh.in, with the build's keeper KEEPER) in WORK, with a Wine of its own, as a user number of its own (so
# that root does not hand the wrapper to nobody), and time limits of 20 s, but for the step
# that a scene makes hang, whose limit is a fraction of a second. The scenes:
#   half-made-prefix-N  --prepare, where the first N "wineboot -i" end well but leave the
#                       prefix half made (no kernel32.dll); then the prefix's log
#   hanging-prefix      --prepare and a program at once, both queued for the prefix's lock,
#                       where "wineboot -i" starts a helper (its number in WORK/left.pid)
#                       and never ends: what the one that made the prefix said, what the
#                       one that waited for it said, their statuses, and how often
#                       wineboot -i ran; its status is --prepare's
#   lost-server         a test run's server started, ended by the first program it runs,
#                       then a second program: how both ended, and whether either started
#                       a server of its own; its status is the second's
#   stop-lost-server    a test run's server started, with a helper (WORK/left.pid), and
#                       ended; then the run's stop step, whose status is this one's
#   interrupted-run-SIGNAL  a test run's server started, with a helper (WORK/left.pid), by
#                       a process that SIGNAL then ends: whether the run's Wine has ended
#                       10 s later
#   failed-start-N      in a test run, the tool, whose first N starts Wine fails (status 1,
#                       nothing printed), and which prints its banner once it starts
#   test-program-failed-start  in a test run, a test program whose first start Wine fails;
#                       then it starts its tests (its premature-exit file changes) and passes
#   printed-and-failed  in a test run, a program that prints, then exits with status 1
#   started-its-tests-and-failed  in a test run, a test program that starts its tests, then
#                       exits with status 1 without a word
#   hanging-program     a program, outside a test run, that never ends
#   stopped-server      in a test run, a program that stops the run's server (SIGSTOP) and
#                       never ends, with a time of 0.6 s (its steps' deadline 0.3 s away), then another program; then
#                       whether the stopped server still runs after the run's stop
#   repeated-start      a test run's start made again by the same run (ctest --repeat):
#                       its status, and whether it replaced the run's keeper
#   second-run          a test run started, and stopped, while another one runs: the start's
#                       status, and whether the stop ended the first run's keeper
#   outside-an-ended-run  a program outside a test run, which uses the run's server, while
#                       that run ends: its status; fails where it failed
#   helpers-failed-start-N  --prepare, as the build's first step, where Wine fails the
#                       first N starts of wineboot that start its helpers
#   helpers-fail        --prepare, where that wineboot prints, then exits with status 3
# The restarts' lines go to WORK/restarts (CORVINADE_RESTARTS_FILE), which is printed, so
# that none of them reaches the test run's own log.
set -eu
work=$1
keeper=$3
scene=$4
rm -rf "$work/bin" "$work/wine" "$work/tmp"
mkdir -p "$work/bin" "$work/tmp"
most_starts="$(sed -n 's/.*kMostStarts = \([0-9]*\);.*/\1/p' "$(dirname "$2")/../failed_starts.h")"
hangs=none
case $scene in
  hanging-prefix) hangs=prefix ;;
  hanging-program) hangs=program ;;
esac
sed -e "s|@CORVINADE_WINE_DIR@|$work/wine|" -e "s|@CORVINADE_WINE@|$work/bin/wine|" \
    -e "s|@CORVINADE_WINESERVER@|$work/bin/wineserver|" -e "s|@CORVINADE_WINE_KEEPER@|$keeper|" \
    -e "s|@CORVINADE_WINE_PROGRAMS@|$work/bin/wineserver-run $work/bin/services.exe $work/bin/wineboot.exe|" \
    -e "s|@CORVINADE_MOST_STARTS@|$most_starts|" -e "s|^\([a-z]*_seconds\)=.*|\1=20|" \
    -e "s|^${hangs}_seconds=.*|${hangs}_seconds=0.2|" "$2" >"$work/run-under-wine.sh"
boot_fails=0
start_fails=0
helpers_fail=0
case $scene in
  half-made-prefix-*) boot_fails=${scene#half-made-prefix-} ;;
  failed-start-*) start_fails=${scene#failed-start-} ;;
  test-program-failed-start) start_fails=1 ;;
  helpers-failed-start-*) helpers_fail=${scene#helpers-failed-start-} ;;
esac
# The loader: makes the prefix (or hangs at it); starts a helper (wineboot); a program
# named kill-server.exe ends the server; tool.exe and test-program.exe fail their first
# starts as Wine does; the others do as their names say; any other program prints its
# name.
cat >"$work/bin/wine" <<EOF
#!/bin/sh
boots=\$(cat "\$0.boots" 2>/dev/null || echo 0)
starts=\$((\$(cat "\$0.starts" 2>/dev/null || echo 0) + 1))
case "\$*" in
  "wineboot -i")
    echo \$((boots + 1)) >"\$0.boots"
    mkdir -p "\$WINEPREFIX/drive_c/windows/system32"
    if [ $scene = hanging-prefix ]; then
      "$work/bin/services.exe" 600 </dev/null >/dev/null 2>&1 &
      echo \$! >"$work/left.pid"
      exec "$work/bin/wineboot.exe" 600
    fi
    if [ \$boots -lt $boot_fails ]; then
      echo "planted: wineboot left the prefix half made"
      exit 0
    fi
    : >"\$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ;;
  wineboot)
    helpers=\$((\$(cat "\$0.helpers" 2>/dev/null || echo 0) + 1))
    echo \$helpers >"\$0.helpers"
    [ \$helpers -gt $helpers_fail ] || exit 1
    if [ $scene = helpers-fail ]; then
      echo "planted: wineboot could not start services.exe"
      exit 3
    fi
    "$work/bin/services.exe" 600 </dev/null >/dev/null 2>&1 &
    echo \$! >"$work/left.pid" ;;
  kill-server.exe)
    wineserver -k
    exit 1 ;;
  tool.exe | test-program.exe)
    echo \$starts >"\$0.starts"
    [ \$starts -gt $start_fails ] || exit 1
    if [ -n "\${TEST_PREMATURE_EXIT_FILE-}" ]; then
      echo "started its tests" >"\${TEST_PREMATURE_EXIT_FILE#Z:}"
    fi
    echo "\$1 started, start \$starts" ;;
  printed-and-failed.exe)
    echo "something went wrong"
    exit 1 ;;
  started-its-tests-and-failed.exe)
    echo "started its tests" >"\${TEST_PREMATURE_EXIT_FILE#Z:}"
    exit 1 ;;
  waits-for-its-server.exe)
    # A client of the server, which the server's end ends.
    echo \$\$ >>"$work/clients"
    echo started >"$work/waiting"
    exec "$work/bin/wineboot.exe" 600 ;;
  hanging-program.exe)
    [ $scene != stopped-server ] || kill -STOP "\$(cat "$work/tmp/server.pid")"
    exec "$work/bin/wineboot.exe" 600 ;;
  *) echo "ran \$1" ;;
esac
EOF
# The server: a process named wineserver-run that works in the folder of the prefix's
# server, as Wine's does (its number in server.pid): in the foreground with -f (the test
# run's), else in the background; a server other than the test run's (-p60) is written down.
cat >"$work/bin/wineserver" <<EOF
#!/bin/sh
runs() {
  read -r pid 2>/dev/null <"$work/tmp/server.pid" && read -r stat 2>/dev/null <"/proc/\$pid/stat" &&
    case "\${stat##*") "}" in [ZX]*) false ;; esac
}
case \$1 in
  # As Wine's own, -k ends the server's processes (the helper) and the server, and returns
  # once the server has ended, not when it has been signalled; with 1 where none runs.
  -k) runs || exit 1
      read -r helper 2>/dev/null <"$work/left.pid" && kill -9 "\$helper"
      kill -9 "\$pid"; while runs; do sleep 0.05; done ;;
  -w) while runs; do sleep 0.1; done ;;
  -f | -p*)
    runs && exit 2
    [ "\$1" = -f ] || echo "started a server of its own" >>"$work/servers.log"
    dir="$work/tmp/server-\$(stat -c %D "\$WINEPREFIX")-\$(printf %x "\$(stat -c %i "\$WINEPREFIX")")"
    mkdir -p "\$dir"
    if [ "\$1" = -f ]; then
      # In the foreground; as Wine's, SIGINT ends the server's processes (the helper and its
      # clients, in WORK/clients) at once, then the server, a moment later where it had
      # clients (Wine's writes the registry first).
      echo \$\$ >"$work/tmp/server.pid"
      cd "\$dir" || exit 1
      trap 'read -r helper 2>/dev/null <"$work/left.pid" && kill -9 "\$helper"
            if [ -s "$work/clients" ]; then kill -9 \$(cat "$work/clients"); sleep 0.3; fi
            kill -9 \$run; exit 0' INT
      "$work/bin/wineserver-run" 600 &
      run=\$!
      wait \$run
      exit 0
    fi
    (cd "\$dir" && exec "$work/bin/wineserver-run" 600) </dev/null >/dev/null 2>&1 &
    echo \$! >"$work/tmp/server.pid" ;;
esac
exit 0
EOF
for program in wineserver-run services.exe wineboot.exe; do
  cp "$(command -v sleep)" "$work/bin/$program"
done
chmod +x "$work/bin/wine" "$work/bin/wineserver"
rm -f "$work/servers.log" "$work/left.pid" "$work/restarts" "$work/waiting" "$work/clients"
export CORVINADE_RESTARTS_FILE="$work/restarts"
wrapper() {
  PATH="$work/bin:$PATH" CORVINADE_WINE_UID=4242 sh "$work/run-under-wine.sh" "$@"
}
# Runs the wrapper in a test run, then stops the run; prints the restarts' lines, and has
# the wrapper's status.
in_a_test_run() {
  wrapper --start-server
  status=0
  wrapper "$@" || status=$?
  wrapper --stop-server
  cat "$work/restarts" 2>/dev/null || true
  return $status
}
# Waits, 10 s at most, until FILE is there and not empty; fails, saying so, where it is not.
wait_for() {
  for tenth in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "10 s later, $1 is not there" >&2
  return 1
}
# Running, and not a zombie that nobody has reaped yet.
runs() {
  read -r stat 2>/dev/null <"/proc/$1/stat" && case "${stat##*") "}" in [ZX]*) false ;; esac
}
# Starts a test run, as CTest would, that goes on until it is ended (its number in run),
# and returns once the run's start has ended; exits where it failed.
a_run_in_the_background() {
  (wrapper --start-server && exec sleep 600) </dev/null >/dev/null 2>&1 &
  run=$!
  until [ "$(cat /proc/$run/comm 2>/dev/null)" = sleep ]; do
    runs $run || { echo "the test run did not start" >&2; exit 1; }
    sleep 0.05
  done
}
case $scene in
  half-made-prefix-*)
    status=0
    wrapper --prepare || status=$?
    cat "$work/wine/4242/prefix.log"
    wrapper --stop-server
    exit $status
    ;;
  helpers-failed-start-* | helpers-fail)
    # As the build's first step: no restarts file, so a restart is said on standard error.
    status=0
    env -u CORVINADE_RESTARTS_FILE PATH="$work/bin:$PATH" CORVINADE_WINE_UID=4242 \
      sh "$work/run-under-wine.sh" --prepare || status=$?
    wrapper --stop-server
    echo "status $status"
    exit $status
    ;;
  hanging-prefix)
    # This holds the prefix's lock until both wait for it (/proc/locks shows them blocked
    # on it): so each has looked for a failed step before the first of them fails.
    mkdir -p "$work/wine/4242"
    lock="$work/wine/4242/lock"
    exec 9>"$lock"
    flock 9
    (exec 9>&- && wrapper --prepare) >"$work/prepare" 2>&1 &
    prepare=$!
    (exec 9>&- && wrapper waiter.exe) >"$work/waiter" 2>&1 &
    waiter=$!
    inode=$(stat -c %i "$lock")
    for tenth in $(seq 500); do
      [ "$(grep -c -- "-> FLOCK .*:$inode " /proc/locks)" = 2 ] && break
      sleep 0.02
    done
    exec 9>&-
    statuses=""
    for pid in $prepare $waiter; do
      status=0
      wait $pid || status=$?
      statuses="${statuses:+$statuses }$status"
    done
    # Either may take the lock first.
    for name in prepare waiter; do
      if grep -q "failed while this one waited" "$work/$name"; then
        waited=$name
      else
        made=$name
      fi
    done
    echo "the one that made the prefix said: $(cat "$work/${made-none}")"
    echo "the one that waited said: $(cat "$work/${waited-none}")"
    echo "their statuses: $statuses"
    echo "wineboot -i ran $(cat "$work/bin/wine.boots") times"
    wrapper --stop-server
    exit ${statuses%% *}
    ;;
  lost-server)
    wrapper --start-server
    wrapper kill-server.exe || true
    status=0
    wrapper other.exe || status=$?
    cat "$work/servers.log" 2>/dev/null || true
    wrapper --stop-server
    exit $status
    ;;
  stop-lost-server)
    wrapper --start-server
    read -r keeper keeper_start server_pid run_pid <"$work/wine/4242/test-run-server"
    kill -9 "$server_pid"
    wrapper --stop-server
    ;;
  interrupted-run-*)
    # A background job of this shell ignores SIGINT; the run as CTest does not.
    (wrapper --start-server && exec env --default-signal=INT sleep 600) &
    run=$!
    # Until the run's keeper is ready: its record names the server.
    server_pid=starting
    for tenth in $(seq 100); do
      { read -r keeper keeper_start server_pid run_pid <"$work/wine/4242/test-run-server"; } 2>/dev/null || true
      [ "${server_pid:-starting}" = starting ] || break
      sleep 0.1
    done
    wait_for "$work/left.pid"
    read -r helper <"$work/left.pid"
    # Until the run is sleep: the subshell before it ignores SIGINT.
    until [ "$(cat /proc/$run/comm 2>/dev/null)" = sleep ]; do
      runs $run || { echo "the run ended before it was sent its signal" >&2; exit 1; }
      sleep 0.05
    done
    kill -"${scene#interrupted-run-}" $run
    for tenth in $(seq 100); do
      if ! runs "$server_pid" && ! runs "$helper"; then
        echo "the run's Wine ended within $tenth tenths of a second of the run's end"
        exit 0
      fi
      sleep 0.1
    done
    echo "10 s after the run's end, its Wine still runs: $(ps -o pid=,args= -p "$server_pid,$helper")"
    exit 1
    ;;
  stopped-server)
    wrapper --start-server
    read -r keeper keeper_start server_pid run_pid <"$work/wine/4242/test-run-server"
    CORVINADE_TEST_SECONDS=0.6 wrapper hanging-program.exe || true
    status=0
    wrapper other.exe || status=$?
    wrapper --stop-server
    if runs "$server_pid"; then
      echo "the stopped server still runs"
    fi
    exit $status
    ;;
  second-run)
    a_run_in_the_background
    first=$run
    read -r keeper keeper_start server_pid run_pid <"$work/wine/4242/test-run-server"
    status=0
    wrapper --start-server || status=$?
    # The second run's stop leaves the first run's Wine alone.
    wrapper --stop-server
    runs "$keeper" || echo "the second run's stop ended the first run's keeper"
    # The first run ends: its keeper ends its Wine.
    kill $first
    for tenth in $(seq 100); do
      runs "$keeper" || break
      sleep 0.1
    done
    exit $status
    ;;
  outside-an-ended-run)
    a_run_in_the_background
    wrapper waits-for-its-server.exe &
    program=$!
    wait_for "$work/waiting"
    kill $run
    status=0
    wait $program || status=$?
    cat "$work/restarts" 2>/dev/null || true
    echo "status $status"
    [ $status = 0 ]
    ;;
  repeated-start)
    wrapper --start-server
    first="$(cat "$work/wine/4242/test-run-server")"
    status=0
    wrapper --start-server || status=$?
    [ "$(cat "$work/wine/4242/test-run-server")" = "$first" ] ||
      echo "the second start replaced the run's keeper"
    wrapper --stop-server
    exit $status
    ;;
  failed-start-*) in_a_test_run tool.exe ;;
  test-program-failed-start | started-its-tests-and-failed)
    echo "not started" >"$work/premature"
    TEST_PREMATURE_EXIT_FILE="$work/premature" in_a_test_run "${scene%-failed-start}.exe"
    ;;
  printed-and-failed) in_a_test_run printed-and-failed.exe ;;
  hanging-program)
    status=0
    wrapper hanging-program.exe || status=$?
    wrapper --stop-server
    echo "status $status"
    [ $status = 0 ]
    ;;
esac
