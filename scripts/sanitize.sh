#!/usr/bin/env bash
# The sanitizer stage of the tests (scripts/test.sh runs it after the main
# test build): every test under AddressSanitizer + UndefinedBehaviorSanitizer
# (the host tests load an ASan build of the bundle), the threaded tests under
# ThreadSanitizer, then each fuzzer for FUZZ_SECONDS (default 60).
set -euo pipefail
source "$(dirname "$0")/env.sh"
source "$ROOT/scripts/sanitizers.sh"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

# The tests that run threads against each other: the loader against
# getSample, parameter changes from two threads, listeners added and removed
# while another thread walks them, two instances in one process, an offline
# block waiting for the loader.
THREADED='make_library|SampleManagerConcurrency|InitThread|ProcessorLoader|Threading|NotificationQueue'
THREADED+='|RemovedListener|Sequencer.SetEnabledNotifies|ProcessorClaps.(Notifications|PendingNotifications)'
THREADED+='|Audition.TheAudioThread|ProcessorOffline'

echo "== ASan+UBSan build"
build_asan
echo "== ASan+UBSan tests"
# The editor tests open OpenGL editors (in-process and through the bundle):
# the GL libraries and Mesa's driver stay loaded, so that LeakSanitizer can
# name X11's and Mesa's own leaks, which tests/sanitizers/lsan-gl.supp lists.
gl_libs=/usr/lib/$(gcc -print-multiarch)
LD_PRELOAD="$gl_libs/libGL.so.1:$gl_libs/libGLX_mesa.so.0:$gl_libs/dri/swrast_dri.so" \
LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan-gl.supp" \
    ctest --test-dir "$ASAN_BUILD" -j "$JOBS" --output-on-failure --timeout 900

echo "== TSan build"
build_tsan
echo "== TSan tests"
ctest --test-dir "$TSAN_BUILD" -j "$JOBS" --output-on-failure --timeout 900 -R "$THREADED"

echo "== fuzzing, ${FUZZ_SECONDS} s each"
bash "$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS" --no-build
