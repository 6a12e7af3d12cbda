#!/usr/bin/env bash
# Times the command line on generated G-code beside what bounds it, in one run:
#   cat of the input (the read floor), cp of a file the size of the output (the write floor),
#   gcode2xml, and bench/convert.awk (the same conversion as a user would write it in awk).
# Usage: bench/cli_bench.sh [BUILD_DIR] [LINES] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
lines=${2:-1000000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/gen_gcode" "$lines" 1 > "$work/in.gcode"
"$build/cli/gcode2xml" -q "$work/in.gcode" 2> /dev/null
mv "$work/in.XML" "$work/out-size.XML"
echo "input: $lines lines, $(du -m "$work/in.gcode" | cut -f1) MB; output: $(du -m "$work/out-size.XML" | cut -f1) MB"

# Median wall time and largest peak memory of RUNS runs of a command; each run writes anew.
measure() {
  local name=$1; shift
  local times=() peak=0
  for _ in $(seq "$runs"); do
    rm -f "$work"/run.XML "$work"/in.XML
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1
    read -r seconds kb < "$work/time"
    times+=("$seconds")
    (( kb > peak )) && peak=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  printf '%-28s %6s s   peak %6d MB\n' "$name" "$median" $(( peak / 1024 ))
  eval "result_${name//[^a-z]/_}=$median"
}

measure "cat (read floor)" sh -c "cat '$work/in.gcode' > /dev/null"
measure "cp (write floor)" cp "$work/out-size.XML" "$work/run.XML"
measure "gcode2xml" "$build/cli/gcode2xml" -q "$work/in.gcode"
measure "mawk" sh -c "mawk -f '$here/convert.awk' '$work/in.gcode' > '$work/run.XML'"
cmp -s "$work/run.XML" "$work/out-size.XML" && echo "mawk output identical to gcode2xml's"

awk -v c="$result_cat__read_floor_" -v w="$result_cp__write_floor_" -v g="$result_gcode_xml" \
    -v a="$result_mawk" 'BEGIN {
  floor = c + w
  printf "gcode2xml: %.2fx the read and write floors (%.2f s), %.1fx faster than mawk\n",
         (floor > 0 ? g / floor : 0), floor, (g > 0 ? a / g : 0)
}'
