#!/bin/sh
# a_wine_of_its_own.sh WORK TEMPLATE SCENE: the Wine wrapper (made from TEMPLATE,
# run-under-wine.sh.in) in WORK, with a Wine of its own, as a user number of its own (so
# that root does not hand the wrapper to nobody). The scenes:
#   half-made-prefix-N  --prepare, where the first N "wineboot -i" end well but leave the
#                       prefix half made (no kernel32.dll); then the prefix's log
#   lost-server         a test run's server started, ended by the first program it runs,
#                       then a second program: how both ended, and whether either started
#                       a server of its own; its status is the second's
#   stop-lost-server    a test run's server started, with a helper (its number in
#                       WORK/left.pid), and ended; then the run's stop step, whose status
#                       is this one's
set -eu
work=$1
scene=$3
rm -rf "$work/bin" "$work/wine" "$work/tmp"
mkdir -p "$work/bin" "$work/tmp"
sed -e "s|@CORVINADE_WINE_DIR@|$work/wine|" -e "s|@CORVINADE_WINE@|$work/bin/wine|" "$2" \
  >"$work/run-under-wine.sh"
fails=0
case $scene in half-made-prefix-*) fails=${scene#half-made-prefix-} ;; esac
# The loader: makes the prefix; starts a helper (wineboot); a program named kill-server.exe
# ends the server; any other program prints its name.
cat >"$work/bin/wine" <<EOF
#!/bin/sh
boots=\$(cat "\$0.boots" 2>/dev/null || echo 0)
case "\$*" in
  "wineboot -i")
    echo \$((boots + 1)) >"\$0.boots"
    mkdir -p "\$WINEPREFIX/drive_c/windows/system32"
    if [ \$boots -lt $fails ]; then
      echo "planted: wineboot left the prefix half made"
      exit 0
    fi
    : >"\$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ;;
  wineboot)
    "$work/bin/services.exe" 600 </dev/null >/dev/null 2>&1 &
    echo \$! >"$work/left.pid" ;;
  kill-server.exe)
    wineserver -k
    exit 1 ;;
  *) echo "ran \$1" ;;
esac
EOF
# The server: a process named wineserver-run that works in the folder where the wrapper
# looks for a prefix's server (its number in server.pid). -p60 (a program's own server) is
# written down.
cat >"$work/bin/wineserver" <<EOF
#!/bin/sh
runs() {
  read -r pid 2>/dev/null <"$work/tmp/server.pid" && read -r stat 2>/dev/null <"/proc/\$pid/stat" &&
    case "\${stat##*") "}" in [ZX]*) false ;; esac
}
case \$1 in
  # As Wine's own, -k returns once the server has ended, not when it has been signalled.
  -k) ! runs || { kill -9 "\$pid"; while runs; do sleep 0.05; done; } ;;
  -w) while runs; do sleep 0.1; done ;;
  -p*)
    runs && exit 2
    [ "\$1" = -p ] || echo "started a server of its own" >>"$work/servers.log"
    dir="$work/tmp/server-\$(stat -c %D "\$WINEPREFIX")-\$(printf %x "\$(stat -c %i "\$WINEPREFIX")")"
    mkdir -p "\$dir"
    (cd "\$dir" && exec "$work/bin/wineserver-run" 600) </dev/null >/dev/null 2>&1 &
    echo \$! >"$work/tmp/server.pid" ;;
esac
exit 0
EOF
cp "$(command -v sleep)" "$work/bin/wineserver-run"
cp "$(command -v sleep)" "$work/bin/services.exe"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
rm -f "$work/servers.log" "$work/left.pid"
wrapper() {
  PATH="$work/bin:$PATH" CORVINADE_WINE_UID=4242 sh "$work/run-under-wine.sh" "$@"
}
case $scene in
  half-made-prefix-*)
    status=0
    wrapper --prepare || status=$?
    cat "$work/wine/4242/prefix.log"
    wrapper --stop-server
    exit $status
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
    read -r server_pid run_pid <"$work/wine/4242/test-run-server"
    kill -9 "$server_pid"
    wrapper --stop-server
    ;;
esac
