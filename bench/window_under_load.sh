#!/bin/bash
# Runs a window test program whole and shuffled, again and again, on a
# machine made busy on purpose: stress-ng keeps LOAD processes spinning at
# the lowest priority (nice 19), so the load average stays above LOAD while
# other work on the machine goes first. A crash leaves a core file and its
# backtrace (gdb) in the run's folder; the figure is how many runs passed.
#
# Usage: bench/window_under_load.sh BUILD_DIR [RUNS] [PROGRAM] [LOAD] [PARALLEL]
#   RUNS 30, PROGRAM update_window_tests, LOAD 30, PARALLEL 3 (programs at once).
# TINDRA_LOAD_TEST_NICE (default 0) runs the test programs at that priority:
# 19 puts them level with the spinning processes, behind everything else,
# which starves them far more than the load average says.
# The load ends with the last run, and at the latest after TINDRA_LOAD_LIMIT
# seconds (default 5400): a run still going then finishes without it.
# Needs stress-ng (apt-get install stress-ng) and gdb for the backtraces.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [RUNS] [PROGRAM] [LOAD] [PARALLEL]}" && pwd)
runs=${2:-30}
program=${3:-update_window_tests}
load=${4:-30}
parallel=${5:-3}
limit=${TINDRA_LOAD_LIMIT:-5400}
test_nice=${TINDRA_LOAD_TEST_NICE:-0}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
for tool in stress-ng gdb; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 77; }
done
work=$(mktemp -d /tmp/tindra-load-XXXXXX)
stress=""
trap '[ -n "$stress" ] && kill "$stress" 2>/dev/null; wait 2>/dev/null' EXIT
trap 'exit 130' INT TERM

nice -n 19 stress-ng --cpu "$load" --timeout "${limit}s" --quiet &
stress=$!

# One whole, shuffled run of the program in a folder of its own; prints one line.
run_one() {
  local n=$1 dir="$work/run$1"
  mkdir -p "$dir" && cd "$dir" || return
  ulimit -c unlimited
  local start=$SECONDS
  nice -n "$test_nice" "$root/tests/support/private-network.sh" "$build/bin/$program" --gtest_shuffle \
    --gtest_random_seed="$n" >output.txt 2>&1
  local rc=$?
  local verdict=passed
  [ "$rc" -eq 0 ] || verdict="FAILED (status $rc)"
  echo "run $n: $verdict in $((SECONDS - start)) s, load average $(cut -d' ' -f1 /proc/loadavg)"
  local core
  for core in "$dir"/core*; do
    [ -e "$core" ] || continue
    echo "  core $core:"
    gdb -batch -ex "bt 25" "$build/bin/$program" "$core" 2>/dev/null | grep '^#' | sed 's/^/    /'
  done
  [ "$rc" -eq 0 ] || grep -E '^\[  FAILED|Failure|crashed' output.txt | head -5 | sed 's/^/  /'
}
export -f run_one
export work build program root test_nice

{
  echo "$program whole and shuffled, $runs runs, $parallel at a time (nice $test_nice), under stress-ng --cpu $load (nice 19)"
  echo "started $(date '+%Y-%m-%d %H:%M'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  seq 1 "$runs" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
} | tee "$work/runs.txt"
passed=$(grep -c ': passed' "$work/runs.txt")
echo "$passed of $runs runs passed ($(date '+%H:%M')); run folders in $work" | tee -a "$work/runs.txt"
cp "$work/runs.txt" "$here/window_under_load.latest.txt"
