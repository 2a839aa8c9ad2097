#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (offscreen).
# Slow tests (real 2400-baud transfers) run too when PBX_SLOW_TESTS=1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
labels=(-LE slow)
[[ ${PBX_SLOW_TESTS:-0} == 1 ]] && labels=()
ctest --test-dir build --output-on-failure -j "$(nproc)" "${labels[@]}"
