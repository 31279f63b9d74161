#!/bin/sh
# Lints the manual pages named as arguments with mandoc. Any message at
# warning level or above fails: lintian and man readers trip over the same
# faults. Exits 77, which CTest takes as a skip, when mandoc is missing.
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed"
  exit 77
fi
messages=$(mandoc -T lint -W warning "$@" 2>&1)
status=$?
if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
  printf '%s\n' "$messages"
  echo "mandoc exit status $status"
  exit 1
fi
