# The sanitizer builds; sourced by sanitize.sh and fuzz.sh (after env.sh).
#
#   build/asan  clang, AddressSanitizer + UndefinedBehaviorSanitizer, with
#               libFuzzer coverage: every test, the host tests through an
#               ASan bundle, and the fuzz targets (JUCE compiled once for all)
#   build/tsan  clang, ThreadSanitizer: only the unit tests (no bundle, no host)

ASAN_BUILD="$ROOT/build/asan"
TSAN_BUILD="$ROOT/build/tsan"

# Findings stop the run; JUCE's own findings are listed, with reasons, in
# tests/sanitizers (UBSan at compile time, TSan at run time).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp}"

configure_sanitizer_build() # BUILD_DIR SANITIZER EXTRA_CMAKE_ARGS...
{
    local build="$1" sanitizer="$2"
    shift 2
    CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DVELMORA_SANITIZE="$sanitizer" \
        -DVELMORA_DATA_FILE="$build/testdata/VLMData.bin" "$@" >/dev/null
}

build_asan()
{
    configure_sanitizer_build "$ASAN_BUILD" address -DVELMORA_FUZZ=ON
    cmake --build "$ASAN_BUILD" -j "$JOBS"
}

build_tsan()
{
    configure_sanitizer_build "$TSAN_BUILD" thread
    cmake --build "$TSAN_BUILD" -j "$JOBS" --target velmora_tests
}
