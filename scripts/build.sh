#!/usr/bin/env bash
# Builds the plug-ins in Release and installs them into the user's plug-in folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"
jobs="${TESSALINE_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALINE_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$jobs"

artefacts="$build/plugins/Tessaline_artefacts/Release"

install_bundle() {
    local source="$1" destination_folder="$2"
    [ -e "$source" ] || return 0
    mkdir -p "$destination_folder"
    rm -rf "$destination_folder/$(basename "$source")"
    cp -R "$source" "$destination_folder/"
    echo "Installed $(basename "$source") into $destination_folder"
}

install_bundle "$artefacts/VST3/Tessaline.vst3" "$HOME/.vst3"
install_bundle "$artefacts/VST/Tessaline.so" "$HOME/.vst"
install_bundle "$artefacts/AAX/Tessaline.aaxplugin" "$HOME/.aax"
