#!/usr/bin/env bash
# Two builds of gcode2xml side by side on one input: their outputs and messages compared byte
# for byte, then paired runs of bench/write_floor (read the input, write as many bytes into a new
# file), the build before and this one, in alternating order, pinned to two cores; medians of
# the wall times, each as a multiple of the floor's, and each build's peak memory.
# Usage: bench/compare_builds.sh BEFORE_BUILD_DIR THIS_BUILD_DIR INPUT RUNS [GCODE2XML OPTIONS...]
#   e.g. bench/compare_builds.sh ../main/build/ci build/ci 10M.gcode 7 --no-sync --machine
# Cores: CORES=6,7 (default 0,1). Outputs go to a scratch folder ($TMPDIR), removed after.
set -euo pipefail
before=$(cd "$1" && pwd)/cli/gcode2xml
now=$(cd "$2" && pwd)/cli/gcode2xml
floor=$(cd "$2" && pwd)/bench/write_floor
input=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
runs=$4
shift 4
cores=${CORES:-0,1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Output, messages and exit status of each build, compared; the peak memory of each.
for build in before now; do
  mkdir "$work/$build"
  binary=$before
  [[ $build == now ]] && binary=$now
  (cd "$work/$build" && /usr/bin/time -f "%M" -o ../$build.peak taskset -c "$cores" \
     "$binary" "$@" "$input" -o out.xml > stdout 2> stderr; echo $? > status) || true
done
if diff -r "$work/before" "$work/now" > /dev/null; then same=same; else same=DIFFERENT; fi
bytes=$(cat "$work"/now/*.xml | wc -c)
rm -rf "$work/before" "$work/now"

run() {
  rm -f "$work"/o*.xml
  local start end
  start=$(date +%s.%N)
  taskset -c "$cores" "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  rm -f "$work"/o*.xml
  echo "$end - $start" | bc
}
floors=() befores=() nows=()
for i in $(seq "$runs"); do
  order=(floor before now)
  (( i % 2 == 0 )) && order=(now before floor)
  for which in "${order[@]}"; do
    case $which in
      floor) floors+=("$(run "$floor" "$input" "$work/o.xml" "$bytes")") ;;
      before) befores+=("$(run "$before" "$@" -q "$input" -o "$work/o.xml")") ;;
      now) nows+=("$(run "$now" "$@" -q "$input" -o "$work/o.xml")") ;;
    esac
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
f=$(median "${floors[@]}")
b=$(median "${befores[@]}")
n=$(median "${nows[@]}")
printf '%s %s: outputs %s, %s bytes\n' "$(basename "$input")" "$*" "$same" "$bytes"
printf '  floor  %.3f s\n' "$f"
printf '  before %.3f s (%.2fx the floor), peak %d MB\n' "$b" "$(echo "$b / $f" | bc -l)" \
  $(( $(cat "$work/before.peak") / 1024 ))
printf '  now    %.3f s (%.2fx the floor), peak %d MB\n' "$n" "$(echo "$n / $f" | bc -l)" \
  $(( $(cat "$work/now.peak") / 1024 ))
echo "  load: $(cut -d' ' -f1-3 /proc/loadavg), cores $cores, $runs runs each"
