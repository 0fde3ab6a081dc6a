#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each one for a
# bounded time, one process at a time, under AddressSanitizer and
# UndefinedBehaviorSanitizer. The seeds in fuzz/corpus/<target>/ run first;
# what the fuzzer learns goes to build-fuzz/corpus/<target>/ and is reused by
# the next run.
#   fuzz/run.sh [seconds-per-target] [target...]     (default 30 s, every target)
#   fuzz/run.sh --build-only                         (builds them, runs none)
# A failure names the target and the input that broke it, kept under
# build-fuzz/artifacts/<target>/; rerun it with build-fuzz/bin/fuzz_<target> <input>.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz="$root/fuzz"
build="$root/build-fuzz"
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds="${1:-30}"
[ $# -gt 0 ] && shift
case "$seconds" in '' | *[!0-9]*) echo "fuzz/run.sh: seconds must be a whole number, got '$seconds'" >&2; exit 2 ;; esac

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$fuzz"/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

log() { printf '== %s\n' "$*" >&2; }

log "building the fuzz targets in $build"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTINDRA_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" >"$build/configure.log" 2>&1 || {
  tail -n 30 "$build/configure.log" >&2
  echo "fuzz/run.sh: configuring the fuzz build failed (is clang with libclang-rt-14-dev installed?)" >&2
  exit 1
}
cmake --build "$build" -j2 --target fuzzers -- --no-print-directory >"$build/build.log" 2>&1 || {
  tail -n 60 "$build/build.log" >&2
  echo "fuzz/run.sh: building the fuzz targets failed (full log: $build/build.log)" >&2
  exit 1
}

[ "$build_only" -eq 1 ] && exit 0

# Leaks count as findings; a failed check or sanitizer report ends the run.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset LSAN_OPTIONS

failed=()
for target in "${targets[@]}"; do
  binary="$build/bin/fuzz_$target"
  seeds="$fuzz/corpus/$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  logfile="$build/logs/$target.log"
  if [ ! -x "$binary" ]; then
    echo "fuzz/run.sh: no fuzz target '$target' (expected $binary)" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$corpus" "$artifacts" "$(dirname "$logfile")"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts")
  [ -f "$fuzz/$target.dict" ] && args+=(-dict="$fuzz/$target.dict")
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$binary" "${args[@]}" "${dirs[@]}" >"$logfile" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logfile" | tail -n 1)
    log "$target: ${runs:-?} runs in ${seconds} s, no findings"
  else
    failed+=("$target")
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$logfile" | tail -n 1)
    grep -E 'ERROR: |fuzz check failed|runtime error|SUMMARY' "$logfile" | head -n 8 >&2 || true
    echo "FUZZ FAILED: $target; input: ${input:-none saved}; log: $logfile" >&2
    [ -n "$input" ] && echo "  reproduce: $binary $input" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: findings or errors in: ${failed[*]}" >&2
  exit 1
fi
