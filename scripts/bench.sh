#!/usr/bin/env bash
# Builds the test build (build/test) and runs the benchmark program on the
# default synthesised library: processBlock at 48 kHz / 512 as a share of real
# time (idle, idle after a loud clap, default pattern, worst case, longest
# block against the median), the library's decode time, peak memory and
# decoded size, and a copy baseline; a 10-minute render through the bundle
# (the whole process's CPU time and peak memory);
# then the editor's opening time, paints, message-thread CPU and memory, and
# while the pattern plays with the editor in a host's window (shown, hidden by
# the host, never opened; with and without OpenGL) the message thread's and
# the OpenGL threads' CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
BUILD=${VELMORA_BENCH_BUILD:-build/test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_DATA_FILE="$PWD/$BUILD/testdata/VLMData.bin" >/dev/null
cmake --build "$BUILD" -j4
ctest --test-dir "$BUILD" -R '^make_library$' --output-on-failure >/dev/null
"$BUILD/tests/velmora_bench" --benchmark_filter='BM_(LibraryDecode|CopyBaseline|Processor)|runBlockProfile' "$@"

# A 10-minute render through the bundle (16th-note claps at 120 bpm, four
# clappers), streamed to a WAV file: the whole process's CPU time and peak memory.
notes=()
for ((i = 0; i < 4800; i++)); do notes+=(--note "60@$((i / 4)).$(((i % 4) * 25))"); done
/usr/bin/time -f "velmora-render, 600 s of audio: %U s user + %S s system, peak %M KiB" \
    "$BUILD/velmora-render" --plugin "$BUILD/Velmora_artefacts/Release/VST3/Velmora.vst3" \
    --out "$BUILD/bench-render.wav" --tail 0.94 --quiet "${notes[@]}"
rm -f "$BUILD/bench-render.wav"

# The editor: opening, paints and message-thread CPU, memory, and its CPU
# shown, hidden by the host and never opened (on a display with OpenGL).
source scripts/start-xvfb.sh
"$BUILD/tests/velmora_editor_bench"
