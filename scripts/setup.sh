#!/usr/bin/env bash
# Installs every Debian package needed to build the plug-ins, run the tests and the benchmarks
# (the list is in packages.sh). Run on Debian 12 (bookworm) as root or as a user who may use sudo.
set -euo pipefail

source "$(dirname "$0")/packages.sh"
tessaline_install_packages "${tessaline_packages[@]}"
