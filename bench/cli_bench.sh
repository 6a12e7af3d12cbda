#!/usr/bin/env bash
# Times the command line on generated G-code beside what bounds it, in one run:
#   cat of the input (the read floor); bench/write_floor, which reads the input and writes the
#   output's number of ready-made bytes into a new file with 1 MiB write() calls (the floor for
#   a program that makes its bytes); gcode2xml writing a new output, and gcode2xml replacing the
#   output of the run before (the common re-run), flushed to the disk and with --no-sync; and,
#   up to 1M lines, bench/convert.awk (the same conversion as a user would write it in awk),
#   whose output must be identical.
# Peak memory is the largest resident size of the runs, also as a multiple of the input's size.
# Usage: bench/cli_bench.sh [BUILD_DIR] [LINES[,LINES...]] [RUNS]
#   e.g. bench/cli_bench.sh build/ci 1000000,5000000,10000000 5
# 10M lines need about 0.3 GB of input and 3 x 1.7 GB of output files at once (in $TMPDIR).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
sizes=${2:-1000000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load before: $(uptime)"

# Median wall time, median CPU time (user and system) and largest peak memory of RUNS runs of a
# command. `prepare` runs before each run, untimed; the caches are written back (sync) before
# each. CPU time moves less with the machine's load than wall time does.
measure() {
  local name=$1 prepare=$2; shift 2
  local times=() cpus=() peak=0
  for _ in $(seq "$runs"); do
    eval "$prepare"
    sync
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2>&1
    read -r seconds user system kb < "$work/time"
    times+=("$seconds")
    cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
    (( kb > peak )) && peak=$kb
  done
  local median cpu
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  awk -v n="$name" -v t="$median" -v c="$cpu" -v kb="$peak" -v in_kb="$input_kb" 'BEGIN {
    printf "%-28s %6.2f s  cpu %6.2f s   peak %6d MB  %4.2fx the input\n", n, t, c, kb / 1024,
           kb / in_kb }'
  result=$median
  result_cpu=$cpu
}

summary=()
for lines in ${sizes//,/ }; do
  rm -f "$work"/*
  "$build/bench/gen_gcode" "$lines" 1 > "$work/in.gcode"
  "$build/cli/gcode2xml" -q "$work/in.gcode" 2> /dev/null
  mv "$work/in.XML" "$work/first.XML"
  out_bytes=$(stat -c %s "$work/first.XML")
  input_kb=$(( $(stat -c %s "$work/in.gcode") / 1024 ))
  echo
  echo "input: $lines lines, $(( input_kb / 1024 )) MB; output: $(( out_bytes / 1048576 )) MB"

  measure "cat (read floor)" ":" sh -c "cat '$work/in.gcode' > /dev/null"
  measure "write_floor (new file)" "rm -f '$work/floor.XML'" \
    "$build/bench/write_floor" "$work/in.gcode" "$work/floor.XML" "$out_bytes"
  floor=$result
  rm -f "$work/floor.XML"
  measure "gcode2xml, new output" "rm -f '$work/in.XML'" \
    "$build/cli/gcode2xml" -q "$work/in.gcode"
  fresh=$result
  fresh_cpu=$result_cpu
  # Each run replaces the output of the run before, as a user converting again does.
  cp "$work/first.XML" "$work/in.XML"
  measure "gcode2xml, replacing it" ":" "$build/cli/gcode2xml" -q "$work/in.gcode"
  replacing=$result
  cmp -s "$work/in.XML" "$work/first.XML" || echo "gcode2xml's outputs differ between runs"
  measure "  the same, --no-sync" ":" "$build/cli/gcode2xml" -q --no-sync "$work/in.gcode"
  unsynced=$result
  rm -f "$work/in.XML"

  if (( lines <= 1000000 )); then
    measure "mawk" "rm -f '$work/run.XML'" \
      sh -c "mawk -f '$here/convert.awk' '$work/in.gcode' > '$work/run.XML'"
    mawk=$result
    mawk_cpu=$result_cpu
    cmp -s "$work/run.XML" "$work/first.XML" && echo "mawk output identical to gcode2xml's"
  else
    mawk=0
    mawk_cpu=0
  fi

  awk -v f="$floor" -v g="$fresh" -v r="$replacing" -v a="$mawk" -v gc="$fresh_cpu" \
    -v ac="$mawk_cpu" -v u="$unsynced" 'BEGIN {
    printf "gcode2xml: new output %.2fx the floor, replacing %.2fx the floor (+%.2f s)",
           (f > 0 ? g / f : 0), (f > 0 ? r / f : 0), r - g
    printf ", the flush %+.2f s", r - u
    if (a > 0) printf ", %.1fx faster than mawk (%.1fx by CPU time)", (g > 0 ? a / g : 0),
                      (gc > 0 ? ac / gc : 0)
    printf "\n" }'
  summary+=("$(awk -v l="$lines" -v f="$floor" -v g="$fresh" -v r="$replacing" 'BEGIN {
    printf "%9d lines: per million lines: floor %.3f s, new output %.3f s, replacing %.3f s",
           l, f * 1e6 / l, g * 1e6 / l, r * 1e6 / l }')")
done

if (( ${#summary[@]} > 1 )); then
  echo
  printf '%s\n' "${summary[@]}"
fi
echo "load after: $(uptime)"
