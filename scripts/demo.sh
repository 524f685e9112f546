#!/usr/bin/env bash
# Renders a short demo through a Velmora bundle: four bars of running
# transport at 100 bpm (the built-in pattern follows it) with a clap of each
# type played by MIDI notes on top. The render is offline, so the plug-in
# decodes its library before the first block and every clap sounds, though
# the render starts the moment the plug-in is loaded. Writes demo.wav and a
# picture of its waveform, demo.png, next to it.
#   scripts/demo.sh RENDER_TOOL BUNDLE OUT_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 RENDER_TOOL BUNDLE OUT_DIR" >&2
    exit 2
fi

RENDER="$1"
BUNDLE="$2"
OUT_DIR="$3"
mkdir -p "$OUT_DIR"

# C, D, E and F play Basic, Bright, Soft and Snap; positions are in beats.
NOTES=(
    --note 60:100@0.5  --note 62:90@1.5   --note 64:100@2.5  --note 65:100@3.5
    --note 60:100@8.5  --note 60:70@8.75  --note 65:100@10.5 --note 62:100@12.5
    --note 64:80@13.25 --note 65:105@14.5
)

echo "demo: 4 bars at 100 bpm, 4/4, transport running, $(( ${#NOTES[@]} / 2 )) MIDI notes (one clap of each type, then a few more)"
echo "demo: bundle $BUNDLE"
"$RENDER" --plugin "$BUNDLE" --out "$OUT_DIR/demo.wav" \
    --rate 48000 --block 512 --bpm 100 --sig 4/4 --bars 4 --tail 1.5 \
    --picture "$OUT_DIR/demo.png" "${NOTES[@]}"
echo "demo: wrote $OUT_DIR/demo.wav and its waveform picture $OUT_DIR/demo.png"
