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
log="$prefix/wine-prefix.log"

# The server ends by itself 60 s after the last program of the prefix has
# ended; one that runs already is used as it is. Neither it nor the
# services wine starts with the first program may keep an output of ours
# open, or ctest would wait for them to end: their output goes to the log.
wineserver -p60 </dev/null >>"$log" 2>&1 || true
if [ ! -f "$prefix/system.reg" ]; then
  if ! wineboot -u </dev/null >>"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi
# Proves that programs start.
if ! wine cmd /c exit 0 </dev/null >>"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
