#!/usr/bin/env bash
# Builds and runs every test. Used by CI (.ci/run).
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"

BUILD="$ROOT/build/test"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_DATA_FILE="$BUILD/testdata/VLMData.bin" -DVELMORA_LOG_ASSERTIONS=ON
cmake --build "$BUILD" -j "$JOBS"

source "$ROOT/scripts/start-xvfb.sh"
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure

# The same tests under AddressSanitizer+UndefinedBehaviorSanitizer and the
# threaded ones under ThreadSanitizer, then each fuzzer for a minute.
bash "$ROOT/scripts/sanitize.sh"
