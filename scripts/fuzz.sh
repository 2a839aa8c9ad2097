#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in build-fuzz/ and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET[:RUNS] ...]
# Targets: receive dump callrecord snapshotcsv inifile backup.
# SECONDS 0 sets no time limit. PBX_FUZZ_RUNS=N stops each target after N
# inputs (whichever of the two comes first), TARGET:N that target alone: ten
# million inputs per target, however long they take, is
# PBX_FUZZ_RUNS=10000000 scripts/fuzz.sh 0.
#
# Long runs search at random and build on each other: a target starts from
# build-fuzz/corpus/TARGET (the seeds of fuzz/corpus copied in, and every
# input earlier runs found) and keeps there what it finds.
#
# PBX_FUZZ_SEED=N makes a run repeatable instead: libFuzzer's random seed is
# N, and the target starts from the seeds of fuzz/corpus alone, keeping what
# it finds in a temporary folder that is removed afterwards. With the same
# seed, the same RUNS and the same code, every run takes the same inputs and
# gives the same verdict (scripts/test.sh runs so, with no time limit).
#
# A target that fails leaves the input in build-fuzz/crash-* (the output
# names it); fuzz/corpus/TARGET is the place to keep it once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
asked=("$@")
((${#asked[@]})) || asked=(receive dump callrecord snapshotcsv inifile backup)
targets=()
for item in "${asked[@]}"; do targets+=("${item%%:*}"); done
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPBX_FUZZ=ON \
  -DPBX_BUILD_TESTS=OFF -DPBX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "${PBX_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
export QT_QPA_PLATFORM=offscreen
# Qt keeps some allocations for the life of the process, so leaks are not
# looked for (detect_leaks=0); libFuzzer is told so too (-detect_leaks=0), or
# it would run again, to no purpose, every input that allocated more than it
# freed: whether one did varied from run to run, and so did the inputs taken.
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
seed=${PBX_FUZZ_SEED:-}
# A repeatable run also lays the process out at the same addresses every
# time: with random addresses, an input's path through the code now and then
# differed by an edge (fuzz_callrecord), and the run went on differently.
same_addresses=()
if [[ -n $seed ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
  same_addresses=(setarch "$(uname -m)" -R)
fi
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
status=0
for item in "${asked[@]}"; do
  t=${item%%:*}
  runs_n=${PBX_FUZZ_RUNS:-}
  [[ $item == *:* ]] && runs_n=${item#*:}
  maxlen=4096
  [[ $t == dump ]] && maxlen=41000
  args=(-max_total_time="$seconds" -max_len="$maxlen" -rss_limit_mb=4096 -detect_leaks=0 -print_final_stats=1)
  [[ -n $runs_n ]] && args+=(-runs="$runs_n")
  if [[ -n $seed ]]; then
    # New inputs go to the first folder, a fresh empty one; the seeds are only
    # read. No mutations from the values the target compares: they include
    # file names with random parts (temporary files, the scratch folder), so
    # two runs would try different inputs.
    mkdir -p "$found/$t"
    args+=(-seed="$seed" -reload=0 -use_cmp=0 -use_memmem=0 "$found/$t" "../fuzz/corpus/$t")
  else
    mkdir -p "build-fuzz/corpus/$t"
    cp -n fuzz/corpus/"$t"/* "build-fuzz/corpus/$t"/ 2>/dev/null || true
    args+=("corpus/$t")
  fi
  echo "== fuzz_$t for ${seconds}s${runs_n:+, at most $runs_n runs}${seed:+, seed $seed}"
  log="$found/$t.log"
  if (cd build-fuzz && "${same_addresses[@]}" ./fuzz/fuzz_"$t" "${args[@]}" >"$log" 2>&1); then
    grep -v -e "^\"" -e "dictionary. #" "$log" | tail -n 12
  else
    # The target's own words, the sanitizer's report and the input's name.
    grep -v -e "^\"" -e "dictionary. #" -e "^#[0-9]" "$log" | tail -n 60
    echo "== fuzz_$t FAILED"
    status=1
  fi
done
exit $status
