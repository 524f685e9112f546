#!/usr/bin/env bash
# Runs the built Release test suite (scripts/test.sh builds it) several times in
# a row on an oversubscribed CPU, as a busy machine runs it: ctest, the virtual
# display and busy loops all pinned to the same cores.
#   bash scripts/test-loaded.sh [RUNS=3] [CORES=0-3] [BUSY_LOOPS=6] [CTEST_JOBS=4]
set -euo pipefail
source "$(dirname "$0")/env.sh"
RUNS=${1:-3}
CORES=${2:-0-3}
BUSY=${3:-6}
CTEST_JOBS=${4:-4}
BUILD="$ROOT/build/test"

unset DISPLAY
source "$ROOT/scripts/start-xvfb.sh"
taskset -pc "$CORES" "$VELMORA_XVFB_PID" >/dev/null

busy=()
for _ in $(seq "$BUSY"); do
    taskset -c "$CORES" bash -c 'while :; do :; done' &
    busy+=($!)
done
trap 'kill "${busy[@]}" "$VELMORA_XVFB_PID" 2>/dev/null || true' EXIT

failed=0
for run in $(seq "$RUNS"); do
    start=$(date +%s)
    if taskset -c "$CORES" ctest --test-dir "$BUILD" -j "$CTEST_JOBS" --output-on-failure > "$BUILD/loaded-run-$run.log" 2>&1; then
        outcome=passed
    else
        outcome=FAILED
        failed=1
    fi
    echo "run $run of $RUNS: $outcome in $(( $(date +%s) - start )) s ($(grep -E 'tests passed' "$BUILD/loaded-run-$run.log"))"
    grep -A40 'The following tests FAILED' "$BUILD/loaded-run-$run.log" || true
done
exit $failed
