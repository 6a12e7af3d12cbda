#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs every test: a
# short run of each fuzz target, the tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the optimised build with warnings as errors, its .deb (checked, installed, run and removed
# again), and last the Windows build tested under Wine: with the window on a machine of
# GCODE2XML_WINDOW_CORES cores or more (the window's Qt is cross-built from source first),
# the core and the command line alone on a smaller one.
# Builds and tests use every core; GCODE2XML_JOBS=N uses N.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
start=$SECONDS
stage_start=$SECONDS
stages=()
stage() { # the name of the stage that has just ended
  stages+=("$(printf '%-28s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
report() {
  echo "== stages ($jobs jobs on $(nproc) cores):"
  printf '   %s\n' "${stages[@]}"
  echo "   total                        $((SECONDS - start)) s"
}
trap report EXIT

scripts/setup.sh
scripts/check-format.sh
python3 scripts/check-layers.py
stage "set-up, formatting, layers"

cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"
fuzz/run.sh "${FUZZ_SECONDS:-30}" build/fuzz
stage "fuzzing"

cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"
stage "sanitizers"

cmake --preset ci
cmake --build --preset ci -j"$jobs"
ctest --preset ci -j"$jobs"
stage "optimised"

scripts/package-check.sh
stage "package"

# The Windows window needs Qt cross-built from source: about 10 minutes from an empty cache
# with 15 cores, 45 to 80 with 2 (docs/packaging.md).
window_cores=${GCODE2XML_WINDOW_CORES:-6}
if [ "$jobs" -ge "$window_cores" ]; then
  echo "== Windows: the window, the command line and their tests under Wine ($jobs jobs)"
  scripts/windows-build.sh
  stage "Windows with the window"
else
  echo "== Windows: the core and the command line only, not the window: $jobs jobs, fewer than" \
    "the $window_cores its Qt build needs to fit in CI's time (GCODE2XML_WINDOW_CORES)"
  scripts/windows-build.sh --no-window
  stage "Windows without the window"
fi
