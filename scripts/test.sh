#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs every test: a
# short run of each fuzz target, the tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the optimised build with warnings as errors, its .deb (checked, installed, run and removed
# again), and last the core and the command line built for Windows and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh

cmake --preset fuzz
cmake --build --preset fuzz -j2
fuzz/run.sh "${FUZZ_SECONDS:-30}" build/fuzz

cmake --preset asan
cmake --build --preset asan -j2
ctest --preset asan

cmake --preset ci
cmake --build --preset ci -j2
ctest --preset ci

scripts/package-check.sh

# The core and the command line for Windows, their tests under Wine. The window's Qt takes
# half an hour and more to cross-build from an empty cache: scripts/windows-build.sh by hand.
scripts/windows-build.sh --no-window
