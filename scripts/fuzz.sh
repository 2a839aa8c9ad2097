#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in build-fuzz/ and runs each for SECONDS (default 60), starting from
# the seed corpora in fuzz/corpus (copied, so the seeds in the repository stay as
# they are). Usage: scripts/fuzz.sh [SECONDS] [TARGET ...]
# Targets: receive dump callrecord snapshotcsv inifile backup.
# SECONDS 0 sets no time limit. PBX_FUZZ_RUNS=N stops each target after N
# inputs (whichever of the two comes first): ten million inputs per target,
# however long they take, is PBX_FUZZ_RUNS=10000000 scripts/fuzz.sh 0.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(receive dump callrecord snapshotcsv inifile backup)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPBX_FUZZ=ON \
  -DPBX_BUILD_TESTS=OFF -DPBX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "${PBX_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
export QT_QPA_PLATFORM=offscreen
# Qt keeps some allocations for the life of the process; leaks are checked per input only.
# malloc_context_size=0: AddressSanitizer records no stack for each allocation and
# free. Qt and SQLite are built without frame pointers, so the fast unwinder takes
# stale stack words for frames and nearly every allocation made through them
# records a new stack, which the sanitizer keeps for the life of the process: the
# resident set grew by about 55 MB per 100,000 inputs (fuzz_callrecord) and a run
# of millions of inputs would reach -rss_limit_mb. To see where a crashing input's
# memory was allocated and freed, run it alone with true stacks:
#   ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=0 build-fuzz/fuzz/fuzz_TARGET CRASH-FILE
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:malloc_context_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  maxlen=4096
  [[ $t == dump ]] && maxlen=41000
  runs=()
  [[ -n ${PBX_FUZZ_RUNS:-} ]] && runs=(-runs="$PBX_FUZZ_RUNS")
  echo "== fuzz_$t for ${seconds}s${PBX_FUZZ_RUNS:+, at most $PBX_FUZZ_RUNS runs}"
  if ! (cd build-fuzz && ./fuzz/fuzz_"$t" -max_total_time="$seconds" "${runs[@]}" -max_len="$maxlen" \
        -rss_limit_mb=4096 -print_final_stats=1 "corpus/$t" 2>&1 | grep -v -e "^\"" -e "dictionary. #" | tail -n 12); then
    status=1
  fi
done
exit $status
