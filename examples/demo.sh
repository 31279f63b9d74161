#!/usr/bin/env bash
# Builds pelgrin and dunmoc, lays out the example node in a scratch
# directory and runs both tools there the way a sysop's batch file would.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target pelgrin dunmoc >/dev/null
bin="$root/build/default"

work=$(mktemp -d "${TMPDIR:-/tmp}/nodetools-demo.XXXXXX")
cp -r examples/packets examples/compress.cfg examples/hobrun.bat examples/tarnlist.cfg "$work"
mkdir "$work/outbound" "$work/badmail"
cd "$work"
echo "== the example node in $work"
ls -l packets

show() { echo; echo "\$ $*"; "$@"; }

echo
echo "== packing the tosser's requests with zip"
show cat hobrun.bat
show "$bin/packer/pelgrin" @hobrun.bat -ntossing.log -r
show ls -l outbound
show unzip -l outbound/139c0005.SA0
show unzip -l outbound/139c0064.sa0
echo; echo "\$ cat -A outbound/139c0005.DLO outbound/139c0064.dlo"
cat -A outbound/139c0005.DLO outbound/139c0064.dlo

echo
echo "== writing an empty message for a new area, then cleaning it up"
show "$bin/badmsg/dunmoc" 2:5020/5 SYSOP.NEWAREA
show ls -l badmail
show xxd badmail/1.MSG
show "$bin/badmsg/dunmoc" -d
show ls -l badmail
