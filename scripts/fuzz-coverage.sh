#!/usr/bin/env bash
# How much of our code each fuzzer's corpus reaches: the fuzz targets built
# with clang's source-based coverage (build/fuzzcov, no sanitizer), every
# input of the corpus (build/asan/fuzz/corpus/<name>, grown by fuzz.sh) and
# of the seeds run once, and the lines covered in the files it is aimed at.
#   bash scripts/fuzz-coverage.sh [FUZZER...]
set -euo pipefail
source "$(dirname "$0")/env.sh"
source "$ROOT/scripts/sanitizers.sh"

COV_BUILD="$ROOT/build/fuzzcov"
FUZZERS=("$@")
[ ${#FUZZERS[@]} -gt 0 ] || FUZZERS=(data_file wav_entry state_restore parameter_text)

declare -A TARGETS=(
    [data_file]="SampleManager DataScrambler WavEntryCheck SampleLibraryLayout"
    [wav_entry]="SampleManager WavEntryCheck"
    [state_restore]="KV4AudioProcessor"
    [parameter_text]="KV4Parameters"
)

bash "$ROOT/scripts/setup.sh"
configure_sanitizer_build "$COV_BUILD" "" -DVELMORA_FUZZ=ON -DVELMORA_COVERAGE=ON
cmake --build "$COV_BUILD" -j "$JOBS" --target $(printf 'fuzz_%s ' "${FUZZERS[@]}") velmora_fuzz_seeds

# The state fuzzer plays claps from the test library that the sanitizer
# tests made, when they have run.
if [ -f "$ASAN_BUILD/testdata/VLMData.bin" ]; then
    mkdir -p "$COV_BUILD/testdata"
    cp -f "$ASAN_BUILD/testdata/VLMData.bin" "$COV_BUILD/testdata/VLMData.bin"
fi

for name in "${FUZZERS[@]}"; do
    profiles="$COV_BUILD/fuzz/profiles/$name"
    rm -rf "$profiles"
    mkdir -p "$profiles" "$ASAN_BUILD/fuzz/corpus/$name"

    LLVM_PROFILE_FILE="$profiles/%p.profraw" "$COV_BUILD/tests/fuzz/fuzz_$name" -runs=0 \
        "$ASAN_BUILD/fuzz/corpus/$name" "$COV_BUILD/fuzz/seeds/$name" >"$profiles/run.log" 2>&1
    llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"

    # Only our sources are instrumented; of them, only the files this fuzzer
    # is aimed at are reported.
    keep="^($(tr ' ' '|' <<<"${TARGETS[$name]}"))[.]cpp$"
    others="/($(find "$ROOT/source" -name '*.cpp' -o -name '*.h' | xargs -n1 basename | grep -Ev "$keep" \
                  | sed 's|[.]|[.]|g' | paste -sd '|'))$"

    echo "== $name: $(ls "$ASAN_BUILD/fuzz/corpus/$name" "$COV_BUILD/fuzz/seeds/$name" | grep -c .) inputs"
    llvm-cov-14 report "$COV_BUILD/tests/fuzz/fuzz_$name" -instr-profile="$profiles/merged.profdata" \
        -ignore-filename-regex="$others" | sed "s|$ROOT/source/||"
done
