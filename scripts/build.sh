#!/usr/bin/env bash
# Configures and builds in build/: everything (the console, the simulator, the
# tests and benchmarks), or only the targets named, e.g.
#   scripts/build.sh pbxconsole pbxsim
# ccache is used when it is installed (it is optional).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=()
(($#)) && targets=(--target "$@")
cmake --build build -j "${PBX_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
