#!/usr/bin/env bash
# Builds the project and runs every test preset: default (with the tests
# against the real archivers, mailer and tosser), sanitize (AddressSanitizer
# and UndefinedBehaviorSanitizer) and windows (pelgrin.exe and dunmoc.exe
# cross-built with mingw-w64 and tested under wine). Installs the Debian
# packages the tests need first, as root or through sudo; without either it
# lists what is missing and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make googletest libgtest-dev libgmock-dev libbenchmark-dev
          zip unzip arj p7zip-full binkd crashmail mandoc e2fsprogs
          g++-mingw-w64-x86-64 wine wine64)
missing=()
# A package removed but not purged is still known to dpkg ("deinstall ok
# config-files"): only "install ok installed" means its files are there.
for package in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == \
     "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them (apt-get install ${missing[*]}) as root, then run this again." >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "== tests =="
cmake --workflow --preset default

echo "== tests under the sanitizers =="
cmake --workflow --preset sanitize

echo "== Windows programs, tested under wine =="
cmake --workflow --preset windows
