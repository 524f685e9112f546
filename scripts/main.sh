#!/usr/bin/env bash
# The main job: builds the plug-in (Release), makes the default sample library,
# installs the data file and the bundle, and renders a demo through the
# installed bundle.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"

BUILD="$ROOT/build/release"
OUT="$ROOT/build/out"
DATA_FILE="${VELMORA_DATA_FILE:-/usr/share/Quillfen/Velmora/VLMData.bin}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_DATA_FILE="$DATA_FILE"
cmake --build "$BUILD" -j "$JOBS"

mkdir -p "$OUT"
echo "== making the default sample library"
rm -rf "$OUT/library-wav"
"$BUILD/velmora-library" synth "$OUT/library-wav"
"$BUILD/velmora-library" pack "$OUT/library-wav" "$OUT/VLMData.bin"
bash "$ROOT/scripts/spectrograms.sh" "$OUT/library-wav" "$OUT/spectrograms"

echo "== installing the data file to $DATA_FILE"
SUDO=""
if [ "$(id -u)" -ne 0 ] && [ ! -w "$(dirname "$DATA_FILE")" ]; then SUDO="sudo"; fi
$SUDO mkdir -p "$(dirname "$DATA_FILE")"
$SUDO install -m 0644 "$OUT/VLMData.bin" "$DATA_FILE"
"$BUILD/velmora-library" info "$DATA_FILE"

BUNDLE="$BUILD/Velmora_artefacts/Release/VST3/Velmora.vst3"
if [ -d "$BUNDLE" ]; then
    echo "== installing $BUNDLE to $HOME/.vst3"
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Velmora.vst3"
    cp -r "$BUNDLE" "$HOME/.vst3/"
fi

if [ -x "$BUILD/velmora-render" ] && [ -d "$HOME/.vst3/Velmora.vst3" ]; then
    echo "== rendering a demo through the installed bundle"
    bash "$ROOT/scripts/demo.sh" "$BUILD/velmora-render" "$HOME/.vst3/Velmora.vst3" "$OUT"
fi

echo "== done"
echo "data file: $DATA_FILE"
echo "bundle:    $HOME/.vst3/Velmora.vst3"
echo "outputs:   $OUT"
