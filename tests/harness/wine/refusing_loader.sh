#!/bin/sh
# Stands in for Wine's 32-bit loader as a kernel that runs no 32-bit x86 code starts it: it
# says what the shell says then, and exits as the shell does. For the 32-bit Windows build's
# check on a machine that runs 32-bit code (.ci/run): cmake --preset windows-i686
# -DCORVINADE_WINE=<this file>.
echo "$0: Exec format error" >&2
exit 126
