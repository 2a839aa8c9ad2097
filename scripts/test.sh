#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (offscreen).
# Slow tests (real 2400-baud transfers) run too when PBX_SLOW_TESTS=1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
# The fuzz targets stay built and green: each takes a fixed number of inputs
# from a fixed seed, starting from the seeds in fuzz/corpus alone, so the same
# code always gets the same verdict (about 5-20 seconds a target on an
# 8-core machine). scripts/fuzz.sh runs them longer and at random.
# PBX_FUZZ_CHECK=0 skips them.
if [[ ${PBX_FUZZ_CHECK:-1} != 0 ]]; then
  PBX_FUZZ_SEED=1 bash scripts/fuzz.sh 0 receive:150000 dump:15000 callrecord:20000 snapshotcsv:100000 \
    inifile:30000 backup:50000 || status=1
fi
# The tests run whatever the fuzz targets found.
export QT_QPA_PLATFORM=offscreen
labels=(-LE slow)
[[ ${PBX_SLOW_TESTS:-0} == 1 ]] && labels=()
ctest --test-dir build --output-on-failure -j "$(nproc)" "${labels[@]}" || status=1
if ((status)); then
  echo "scripts/test.sh: FAILED (see the fuzz targets' and the tests' output above)"
fi
exit $status
