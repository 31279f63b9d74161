#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for SECONDS (default 30) each,
# starting from its seed corpus under fuzz/corpus/<target>/. New inputs go
# to a scratch directory, never into the repository. A target that finds a
# crash, a leak or a timeout fails the script; its input is kept under
# build/fuzz/artifacts/<target>/ and its log tail is shown.
#
#   cmake --preset fuzz && cmake --build --preset fuzz && fuzz/run.sh 30
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
bin=build/fuzz/fuzz
artifacts=build/fuzz/artifacts
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nodetools-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  if [[ ! -x "$bin/$target" ]]; then
    echo "$target: no binary at $bin/$target (build the fuzz preset first)"
    failed+=("$target")
    continue
  fi
  mkdir -p "$scratch/$target" "$scratch/tmp" "$artifacts/$target"
  log="$scratch/$target.log"
  # libFuzzer writes new inputs into the first corpus directory only. The
  # target's own temporary directory goes to the scratch directory too, so
  # that a crash, which skips its removal, leaves nothing behind.
  if TMPDIR="$scratch/tmp" "$bin/$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target/" \
      "$scratch/$target" "$corpus" >"$log" 2>&1; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" || echo done)"
  else
    echo "$target: FAILED, input kept in $artifacts/$target/"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
