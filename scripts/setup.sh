#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing Velmora.
set -euo pipefail

packages=(
    cmake ninja-build pkg-config g++ ccache patch
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libfuzzer-14-dev libclang-rt-14-dev llvm-14
    xvfb xauth x11-utils xdotool imagemagick time
    fonts-liberation2 sox qemu-user
    locales
)

# Locales the tests run the plug-in under: hosts take the user's number
# locale, and these two write numbers with a decimal comma (Turkish also
# folds case differently).
test_locales=(de_DE.UTF-8 tr_TR.UTF-8)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Generates each test locale that the C library cannot load yet; the
# entry in /etc/locale.gen keeps it across a later locale-gen run.
generate_locales() {
    local loc lang charset
    for loc in "${test_locales[@]}"; do
        if LC_ALL="$loc" locale -k decimal_point 2>/dev/null | grep -q 'decimal_point=","'; then
            continue
        fi
        lang="${loc%%.*}"
        charset="${loc#*.}"
        echo "setup: generating locale $loc"
        if [ -f /etc/locale.gen ] && ! grep -q "^$loc $charset\$" /etc/locale.gen; then
            echo "$loc $charset" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
        $SUDO localedef -i "$lang" -f "$charset" "$loc"
    done
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
else
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

generate_locales
