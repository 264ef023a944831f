#!/bin/sh
# prepare_with_a_failing_wine.sh WORK TEMPLATE FAILS: the Wine wrapper (made from TEMPLATE,
# run-under-wine.sh.in) makes its prefix (--prepare) in WORK with a Wine of its own, whose
# first FAILS "wineboot -i" end well but leave the prefix half made (no kernel32.dll); then
# prints the prefix's log. As a user number of its own, so that root does not hand the
# wrapper to nobody.
set -eu
work=$1
fails=$3
rm -rf "$work/bin" "$work/wine"
mkdir -p "$work/bin"
sed -e "s|@CORVINADE_WINE_DIR@|$work/wine|" -e "s|@CORVINADE_WINE@|$work/bin/wine|" "$2" \
  >"$work/run-under-wine.sh"
cat >"$work/bin/wine" <<EOF
#!/bin/sh
boots=\$(cat "\$0.boots" 2>/dev/null || echo 0)
if [ "\$1 \$2" = "wineboot -i" ]; then
  echo \$((boots + 1)) >"\$0.boots"
  mkdir -p "\$WINEPREFIX/drive_c/windows/system32"
  if [ \$boots -lt $fails ]; then
    echo "planted: wineboot left the prefix half made"
    exit 0
  fi
  : >"\$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
fi
EOF
printf '#!/bin/sh\ncase $1 in -p*) exit 2 ;; esac\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
PATH="$work/bin:$PATH" CORVINADE_WINE_UID=4242 sh "$work/run-under-wine.sh" --prepare
cat "$work/wine/4242/prefix.log"
