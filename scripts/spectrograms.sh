#!/usr/bin/env bash
# Spectrograms of the default library: for each clap type one take of layer 3
# on the ribbon close microphone (the first 120 ms), its ambience take (600 ms)
# and one take of the echo-chamber set (1.5 s), each on a fixed time axis so
# that libraries can be compared picture by picture.
#   scripts/spectrograms.sh [WAV_DIR [OUT_DIR [NAME_PREFIX]]]
# WAV_DIR defaults to build/out/library-wav (made by scripts/main.sh), OUT_DIR
# to build/out/spectrograms. Needs sox (scripts/setup.sh installs it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WAV_DIR="${1:-$ROOT/build/out/library-wav}"
OUT_DIR="${2:-$ROOT/build/out/spectrograms}"
PREFIX="${3:-}"
mkdir -p "$OUT_DIR"

picture() {
    local take="$1" seconds="$2" title="$3"
    local in="$WAV_DIR/$take.wav" out="$OUT_DIR/$PREFIX$take.png"
    if [ ! -f "$in" ]; then
        echo "spectrograms: no $in" >&2
        exit 1
    fi
    # Mono, padded or cut to the same length, 0-24 kHz, 80 dB below full scale.
    sox -V1 "$in" -n remix - rate 48k pad 0 "$seconds" trim 0 "$seconds" \
        spectrogram -x 900 -y 257 -z 80 -t "$title" -c "$PREFIX$take" -o "$out"
    echo "spectrograms: $out"
}

for take in Ba_V3_R_1 Cl_V3_R_1 So_V3_R_1 Sn_V3_R_1; do
    picture "$take" 0.12 "$take (close, first 120 ms)"
done

picture Ba_V3_A_1 0.6 "Ba_V3_A_1 (ambience, first 600 ms)"
picture Ec_V3_E_1 1.5 "Ec_V3_E_1 (echo chamber, first 1.5 s)"
