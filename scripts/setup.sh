#!/usr/bin/env bash
# Installs every Debian package needed to build the plug-ins, run the tests and the benchmarks.
# Run as root on Debian 12 (bookworm).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build ccache pkg-config \
    juce-modules-source juce-modules-source-data juce-tools \
    fst-dev libfftw3-dev \
    libgtest-dev libgmock-dev libbenchmark-dev \
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev mesa-common-dev libgl1-mesa-dri \
    libasound2-dev \
    xvfb xauth x11-apps imagemagick \
    fonts-roboto-unhinted fonts-paratype fonts-dejavu-core
