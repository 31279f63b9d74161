#!/usr/bin/env bash
# Builds the Debian package as a release is built, checks it with lintian,
# installs it on this machine, runs the installed programs on a copy of the
# installed example node and removes the package again. Needs root (dpkg)
# and the packages dpkg-dev (dpkg-shlibdeps, dpkg-buildflags), lintian, zip
# and unzip besides the build tools.
#
#   packaging/check-deb.sh [BUILD_DIR]     (default: build/deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/deb}

fail() {
  echo "check-deb: $*" >&2
  exit 1
}

for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps lintian zip unzip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
if dpkg -s nodetools >/dev/null 2>&1; then
  fail "nodetools is installed already; this check installs and removes it"
fi

echo "== configure and build (Release, Debian's hardening flags)"
# The flags a Debian package build uses: fortified libc calls, stack
# protector, full RELRO. CMake has no CPPFLAGS, so they join CXXFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake --fresh -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$build" -j2

echo "== package"
rm -f "$build"/nodetools_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/nodetools_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "no single package in $build"
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

echo "== lintian"
lintian --fail-on error "$deb"

echo "== install"
work=$(mktemp -d "${TMPDIR:-/tmp}/nodetools-deb.XXXXXX")
cleanup() {
  dpkg -r nodetools >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -i "$deb"

# Runs a command and fails unless it exits with the code expected.
expect_exit() {
  local expected=$1
  shift
  local code=0
  "$@" || code=$?
  ((code == expected)) || fail "'$*' exited $code, not $expected"
}

# Fails unless file $1 holds exactly the bytes given by printf format $2.
expect_bytes() {
  cmp -s "$1" <(printf "$2") || fail "$1 is not as expected: $(od -c "$1" | head -5)"
}

for program in pelgrin dunmoc; do
  [[ -x /usr/bin/$program ]] || fail "/usr/bin/$program is not installed"
  [[ -f /usr/share/man/man1/$program.1.gz ]] || fail "no manual page $program.1.gz"
  expect_exit 0 "/usr/bin/$program" --version >"$work/version"
  expect_bytes "$work/version" "$program $version\r\n"
done
[[ -f /usr/share/doc/nodetools/copyright ]] || fail "no copyright file"

echo "== the example node, as examples/demo.sh runs it"
examples=/usr/share/doc/nodetools/examples
cp -r "$examples"/packets "$examples"/compress.cfg "$examples"/hobrun.bat \
  "$examples"/tarnlist.cfg "$work"
mkdir "$work/outbound" "$work/badmail"
cd "$work"

expect_exit 0 /usr/bin/pelgrin @hobrun.bat -ntossing.log -r
[[ $(unzip -Z1 outbound/139c0005.SA0) == $'00a1b2c3.PKT\n00a1b2c4.PKT' ]] ||
  fail "outbound/139c0005.SA0 does not hold both packets"
[[ $(unzip -Z1 outbound/139c0064.sa0) == 00a1b2c5.pkt ]] ||
  fail "outbound/139c0064.sa0 does not hold the lower-case packet"
expect_bytes outbound/139c0005.DLO '#outbound/139c0005.SA0\r\n'
expect_bytes outbound/139c0064.dlo '#outbound/139c0064.sa0\r\n'
expect_bytes tossing.log ''
# Every request was done: the packets are packed, the busy flags given
# back, no request left over, and -r took the batch file away.
[[ -z $(ls packets) ]] || fail "packets left: $(ls packets)"
[[ $(ls outbound | sort | tr '\n' ' ') == \
  "139c0005.DLO 139c0005.SA0 139c0064.dlo 139c0064.sa0 " ]] ||
  fail "unexpected files in outbound: $(ls outbound)"
for file in S s E e hobrun.bat hobrun.bat.taken; do
  [[ ! -e $file ]] || fail "$file should not exist"
done

expect_exit 0 /usr/bin/dunmoc 2:5020/5 SYSOP.NEWAREA
[[ $(ls badmail) == 1.MSG ]] || fail "badmail holds $(ls badmail), not 1.MSG"
[[ $(head -c 6 badmail/1.MSG) == Dunmoc ]] || fail "badmail/1.MSG is not dunmoc's"
grep -q 'AREA:SYSOP.NEWAREA' badmail/1.MSG || fail "badmail/1.MSG names no area"
expect_exit 0 /usr/bin/dunmoc -d
[[ -z $(ls badmail) ]] || fail "dunmoc -d left $(ls badmail)"
cd - >/dev/null

echo "== remove"
dpkg -r nodetools
for program in pelgrin dunmoc; do
  [[ ! -e /usr/bin/$program ]] || fail "/usr/bin/$program is still there"
done
echo "check-deb: $deb passed"
