#!/usr/bin/env bash
# Times the command line with and without a robot setup on generated G-code, end to end (a new
# output each run), the commands taken in turn so that a change of the machine's load touches
# them alike:
#   machine reading without a setup; with the example setup (dist/robot-example.toml) but
#   without max_moves; with the whole example (parts of 5000 moves);
#   the default reading without a setup; with placement only (offset and rotate_z);
#   the whole example without max_moves and with an extruder axis (e1); the same with
#   motion.tolerance = 0.05 (thinning); with motion.max_acceleration = 4000 (the time estimate's
#   stopping at every point; every conversion times its program at the programmed speeds).
# Prints the median wall and CPU seconds of RUNS runs of each, the largest peak memory, and
# each setup's median wall time as a multiple of its reading's without a setup (the extruder's
# the thinning's and the estimate's as a multiple of machine+setup's, the same setup without
# them).
# Usage: bench/robot_bench.sh [BUILD_DIR] [LINES] [RUNS]    e.g. bench/robot_bench.sh build/ci 1000000 5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
lines=${2:-1000000}
runs=${3:-5}
cli=$build/cli/gcode2xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/gen_gcode" "$lines" > "$work/in.gcode"
example=$here/../dist/robot-example.toml
grep -v '^max_moves' "$example" > "$work/whole.toml"
cp "$example" "$work/parts.toml"
printf '[placement]\noffset = [400.0, -100.0, 50.0]\nrotate_z = 90.0\n' > "$work/place.toml"
{ cat "$work/whole.toml"; printf '\n[extruder]\naxis = "e1"\n'; } > "$work/extruder.toml"
sed 's/^# tolerance *= *0.05/tolerance = 0.05/' "$work/whole.toml" > "$work/thinning.toml"
grep -q '^tolerance = 0.05' "$work/thinning.toml"
sed 's/^# max_acceleration *= *4000/max_acceleration = 4000/' "$work/whole.toml" > "$work/estimate.toml"
grep -q '^max_acceleration = 4000' "$work/estimate.toml"

names=(machine machine+setup machine+setup+parts default default+placement machine+setup+extruder
  machine+setup+thinning machine+setup+estimate)
args=("--machine" "--machine --robot $work/whole.toml" "--machine --robot $work/parts.toml"
  "" "--robot $work/place.toml" "--machine --robot $work/extruder.toml"
  "--machine --robot $work/thinning.toml" "--machine --robot $work/estimate.toml")
declare -A walls cpus peaks
echo "load before: $(uptime)"
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
      "$cli" -q ${args[$i]} -o "$work/out/p.XML" "$work/in.gcode" > /dev/null 2>&1
    read -r seconds user system kb < "$work/time"
    walls[$i]+="$seconds "
    cpus[$i]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
    (( kb > ${peaks[$i]:-0} )) && peaks[$i]=$kb
  done
done
echo "load after: $(uptime)"
median() { tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
printf '%-22s %8s %8s %9s %7s\n' "$lines lines" "wall s" "cpu s" "peak MB" "x wall"
for i in "${!names[@]}"; do
  base=0; [[ ${names[$i]} == default* ]] && base=3
  [[ ${names[$i]} == *+extruder || ${names[$i]} == *+thinning || ${names[$i]} == *+estimate ]] &&
    base=1
  w=$(median "${walls[$i]}"); b=$(median "${walls[$base]}")
  printf '%-22s %8s %8s %9.1f %7.2f\n' "${names[$i]}" "$w" "$(median "${cpus[$i]}")" \
    "$(awk -v k="${peaks[$i]}" 'BEGIN { print k / 1024 }')" "$(awk -v a="$w" -v b="$b" 'BEGIN { print a / b }')"
done
