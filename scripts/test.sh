#!/usr/bin/env bash
# Builds the plug-ins and every test program (Debug, so JUCE's assertions are live) and runs the
# whole test suite. Editor and hosting tests need an X display: without one, the suite runs
# under Xvfb. Packages of the set-up script's list that are missing are installed first.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/packages.sh"
mapfile -t missing < <(tessaline_missing_packages)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Missing packages: ${missing[*]}; installing them with apt-get."
    tessaline_install_packages "${missing[@]}"
fi
build="${TESSALINE_TEST_BUILD_DIR:-$root/build-tests}"
jobs="${TESSALINE_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_BUILD_TESTS=ON
cmake --build "$build" --parallel "$jobs"

# Tests whose threads race each other on purpose measure what a crowded machine does to them
# as much as what the code does, and a test of keyboard input needs the focus of the one display,
# which a window of any test running beside it can take: these run on their own after the rest.
serial='^(MultiStateFilter\.ChangesFromOtherThreadsWhileProcessing|ConvolverSplit\.BackgroundThreadConvolvesWhatArrivesAndStopsCleanly|GainTap\.TimerDeliversAudioThreadLevelsOnTheMessageThread|PluginEditor\.ArrowKeysStepTheSelectedBandAndOtherKeysPassThrough)$'

# Both runs must pass; the serial one reports last.
run_ctest='ctest --test-dir "$build" --output-on-failure -E "$serial" --parallel "$jobs" "$@" &&
           ctest --test-dir "$build" --output-on-failure -R "$serial" "$@"'
export build jobs serial

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 2400x1300x24" bash -c "$run_ctest" run_ctest "$@"
else
    bash -c "$run_ctest" run_ctest "$@"
fi
