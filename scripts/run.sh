#!/usr/bin/env bash
# Installs what is missing, builds the converter and starts its window.
# (The command line is built beside it: build/release/cli/gcode2xml.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/jobs.sh
cmake --preset release
cmake --build --preset release -j"$jobs"
exec build/release/gui/GCODE_2_XML_Converter "$@"
