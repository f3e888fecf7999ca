# The Debian 12 packages needed to build the plug-ins, run the tests and the benchmarks, and how
# they are installed. Sourced by setup.sh (which installs them all) and by test.sh (which installs
# the ones that are missing).

tessaline_packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source juce-modules-source-data juce-tools
    fst-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev mesa-common-dev libgl1-mesa-dri
    libasound2-dev
    xvfb xauth x11-apps imagemagick
    fonts-roboto-unhinted fonts-paratype fonts-dejavu-core
)

# Prints the packages of the list that are not installed, one per line. Asks dpkg only, so it
# takes a moment and needs neither root nor the network; prints nothing without dpkg.
tessaline_missing_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0
    local -A installed=()
    local package status
    # A package dpkg has never heard of makes dpkg-query fail; the others are still listed.
    while read -r package status; do
        if [ "$status" = "ii" ]; then installed[$package]=1; fi
    done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${tessaline_packages[@]}" \
                 2>/dev/null || true)
    for package in "${tessaline_packages[@]}"; do
        if [ -z "${installed[$package]:-}" ]; then echo "$package"; fi
    done
}

# Installs the given packages with apt-get, through sudo when not run as root (sudo drops the
# caller's environment, hence env for the non-interactive front end).
tessaline_install_packages() {
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    if [ "$(id -u)" -ne 0 ]; then apt=(sudo "${apt[@]}"); fi
    "${apt[@]}" update
    "${apt[@]}" install -y --no-install-recommends "$@"
}
