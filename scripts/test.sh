#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the optimised build with
# warnings as errors, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake --preset ci
cmake --build --preset ci -j2
ctest --preset ci

cmake --preset asan
cmake --build --preset asan -j2
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz -j2
fuzz/run.sh "${FUZZ_SECONDS:-30}" build/fuzz
