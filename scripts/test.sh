#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (offscreen).
# Slow tests (real 2400-baud transfers) run too when PBX_SLOW_TESTS=1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# The fuzz targets stay built and green: a few seconds each (scripts/fuzz.sh
# runs them longer). PBX_FUZZ_SECONDS=0 skips them.
fuzz_seconds=${PBX_FUZZ_SECONDS:-5}
if [[ $fuzz_seconds != 0 ]]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi
export QT_QPA_PLATFORM=offscreen
labels=(-LE slow)
[[ ${PBX_SLOW_TESTS:-0} == 1 ]] && labels=()
ctest --test-dir build --output-on-failure -j "$(nproc)" "${labels[@]}"
