#!/bin/sh
# Gets wine ready for the tests of the Windows build: makes the prefix they
# run in ($WINEPREFIX, else ~/.wine) and starts its wine server. Wine sets a
# new prefix up on its first start, which takes longer than a test may
# wait; and with the server kept between programs, each start of a test
# program takes a fraction of a second instead of seconds.
set -eu
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
prefix="${WINEPREFIX:-$HOME/.wine}"
mkdir -p "$prefix"

# The server ends by itself 60 s after the last program of the prefix has
# ended. One that runs already is used as it is.
wineserver -p60 2>/dev/null || true
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -u
fi
# Proves that programs start, and starts the prefix's services once.
wine cmd /c exit 0
