#!/usr/bin/env bash
# Times the command line on generated G-code beside the floors that bound it, in one run, in
# paired rounds: each round runs every command once, one after the other, and a ratio is taken
# round by round, so that the machine's load moves both sides of it alike.
#   floor                 bench/write_floor: reads the input and writes the output's number of
#                         ready-made bytes into a new file with 1 MiB write() calls
#   floor + fdatasync     the same, then flushed to the disk (the floor of a durable program)
#   default               gcode2xml writing a new output, flushed to the disk (the default)
#   default, replacing    the same over the output of the run before (the common re-run)
#   --no-sync             a new output, not flushed
#   --machine             machine reading, a new output, flushed
#   --robot SETUP         the example robot setup (dist/robot-example.toml: a program in parts
#                         of 5000 moves, line numbers, a workspace), flushed
# and, up to 1M lines, bench/convert.awk under mawk once (the same conversion in awk), whose
# output must be gcode2xml's byte for byte;
# and prints the medians of the time, the peak memory (largest resident size) of each, and the
# medians of the ratios: default / floor + fdatasync, --no-sync / floor, --machine / default.
# With BASE_BUILD, the same commands of a second build (the build before a change) run beside
# each of this build's, in turn, and their outputs are compared with this build's (cmp) in the
# warm-up round before the timed ones; the ratios of this build's to the other's follow.
#
# Usage: [CORES=A,B] [BASE_BUILD=DIR] bench/cli_bench.sh [--cores A,B] [BUILD_DIR]
#            [LINES[,LINES...]] [RUNS]
#   e.g. CORES=0,1 BASE_BUILD=../main/build/ci bench/cli_bench.sh build/ci 1000000,10000000 5
# CORES pins every command to those cores (taskset -c); by default none. The defaults are
# build/release, 1000000,10000000,30000000 lines and 5 rounds. The files go to a new folder in
# $TMPDIR: 30M lines need about 1 GB of input and 5.4 GB for each output there at once (about
# 11 GB with a BASE_BUILD, 16 GB with the floor's); the script checks the space first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=${CORES:-}
if [[ ${1:-} == --cores ]]; then
  cores=$2
  shift 2
fi
build=$(cd "${1:-$here/../build/release}" && pwd)
sizes=${2:-1000000,10000000,30000000}
runs=${3:-5}
base=${BASE_BUILD:+$(cd "$BASE_BUILD" && pwd)}
setup=$here/../dist/robot-example.toml
pin=()
[[ -n $cores ]] && pin=(taskset -c "$cores")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

builds=(new)
declare -A cli=([new]=$build/cli/gcode2xml)
if [[ -n $base ]]; then
  builds+=(base)
  cli[base]=$base/cli/gcode2xml
fi
for b in "${builds[@]}"; do mkdir -p "$work/out-$b"; done

echo "build: $build${base:+; beside it: $base}; pinned: ${cores:-no}; $runs rounds"
echo "load before: $(uptime)"

# Bytes a size needs at once: the input (34 bytes a line), the floor's output and each build's
# (180 bytes a line), and a tenth more.
largest=0
for lines in ${sizes//,/ }; do (( lines > largest )) && largest=$lines; done
need=$(( largest * (34 + 180 * (1 + ${#builds[@]})) * 11 / 10 ))
free=$(df --output=avail -B1 "$work" | tail -1)
df -h "$work"
if (( free < need )); then
  echo "cli_bench: $(( need >> 20 )) MB needed in $work for $largest lines, $(( free >> 20 )) MB free" >&2
  exit 1
fi

declare -A times peaks

# Runs a command once and keeps its time (ns) and peak memory (KB) under NAME. PREPARE runs
# first, untimed, then a sync writes back what earlier runs left in the caches.
run() {  # NAME PREPARE COMMAND...
  local name=$1 prepare=$2
  shift 2
  eval "$prepare"
  sync
  local start end kb
  start=$(date +%s%N)
  if ! /usr/bin/time -f %M -o "$work/mem" "${pin[@]}" "$@" > "$work/stdout" 2> "$work/stderr"; then
    echo "cli_bench: $name failed:" >&2
    cat "$work/stderr" "$work/mem" >&2
    exit 1
  fi
  end=$(date +%s%N)
  kb=$(tail -1 "$work/mem")
  times[$name]+="$(( end - start )) "
  (( kb > ${peaks[$name]:-0} )) && peaks[$name]=$kb
  return 0
}

median() {  # VALUES...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# The median, over the rounds, of NAME's time over OTHER's in the same round.
ratio() {  # NAME OTHER
  local -a a b
  read -ra a <<< "${times[$1]}"
  read -ra b <<< "${times[$2]}"
  local i quotients=()
  for i in "${!a[@]}"; do
    quotients+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { print x / y }')")
  done
  median "${quotients[@]}"
}

peak_mb() {  # NAME
  echo $(( ${peaks[$1]} >> 10 ))
}

seconds() {  # NAME
  local -a all
  read -ra all <<< "${times[$1]}"
  median "${all[@]}" | awk '{ printf "%.3f", $1 / 1e9 }'
}

# The outputs of the builds' runs of one command are the same, byte for byte.
same_outputs() {  # WHAT
  [[ ${#builds[@]} -gt 1 ]] || return 0
  if diff -rq "$work/out-new" "$work/out-base" > "$work/diff"; then
    compared+=("$1")
  else
    echo "cli_bench: the outputs of $1 differ between the builds:" >&2
    head "$work/diff" >&2
    differ=1
  fi
}

kinds=(default replacing no-sync machine robot)
declare -A args=(
  [default]=""
  [replacing]=""
  [no-sync]="--no-sync"
  [machine]="--machine"
  [robot]="--robot $setup"
)

for lines in ${sizes//,/ }; do
  times=()
  peaks=()
  compared=()
  differ=0
  rm -rf "$work"/in.gcode "$work"/floor.XML "$work"/out-*/*
  "$build/bench/gen_gcode" "$lines" 1 > "$work/in.gcode"
  "${cli[new]}" -q --no-sync -o "$work/out-new/p.XML" "$work/in.gcode" 2> /dev/null
  out_bytes=$(stat -c %s "$work/out-new/p.XML")
  in_bytes=$(stat -c %s "$work/in.gcode")
  echo
  echo "input: $lines lines, $(( in_bytes >> 20 )) MB; output: $(( out_bytes >> 20 )) MB; load: $(uptime | sed 's/.*average: //')"

  # Round 0 warms up (the first run after the files are made is often much slower) and compares
  # the builds' outputs; its times are not kept.
  for (( round = 0; round <= runs; round++ )); do
    order=("${builds[@]}")
    (( round % 2 == 0 && ${#builds[@]} > 1 )) && order=(base new)
    run floor "rm -f '$work/floor.XML'" \
      "$build/bench/write_floor" "$work/in.gcode" "$work/floor.XML" "$out_bytes"
    run floor-sync "rm -f '$work/floor.XML'" \
      "$build/bench/write_floor" --fdatasync "$work/in.gcode" "$work/floor.XML" "$out_bytes"
    rm -f "$work/floor.XML"
    for kind in "${kinds[@]}"; do
      for b in "${order[@]}"; do
        # Each writes a new output but the replacing run, which replaces the default's.
        prepare="rm -rf '$work/out-$b'/*"
        [[ $kind == replacing ]] && prepare=":"
        # shellcheck disable=SC2086
        run "$b $kind" "$prepare" "${cli[$b]}" -q ${args[$kind]} -o "$work/out-$b/p.XML" \
          "$work/in.gcode"
      done
      (( round == 0 )) && same_outputs "$kind"
    done
    (( round == 0 )) && times=()
  done
  if (( lines <= 1000000 )); then
    # The same conversion as a user would write it in awk: once, its output checked.
    run mawk ":" sh -c "mawk -f '$here/convert.awk' '$work/in.gcode' > '$work/out-new/awk.XML'"
    "${cli[new]}" -q --no-sync -o "$work/out-new/p.XML" "$work/in.gcode" 2> /dev/null
    if cmp -s "$work/out-new/awk.XML" "$work/out-new/p.XML"; then
      echo "mawk: $(seconds mawk) s, its output byte for byte gcode2xml's"
    else
      echo "cli_bench: mawk's output differs from gcode2xml's" >&2
      differ=1
    fi
  fi
  rm -rf "$work"/out-*/*

  printf '%-28s %9s %9s\n' "" "median" "peak"
  for name in floor floor-sync; do
    printf '%-28s %7s s %6d MB\n' "$name" "$(seconds "$name")" "$(peak_mb "$name")"
  done
  for b in "${builds[@]}"; do
    for kind in "${kinds[@]}"; do
      printf '%-28s %7s s %6d MB\n' "$b $kind" "$(seconds "$b $kind")" "$(peak_mb "$b $kind")"
    done
  done
  echo "ratios, medians of the rounds' ($lines lines):"
  for b in "${builds[@]}"; do
    printf '  %-4s default / floor-sync %5.2f   --no-sync / floor %5.2f   --machine / default %5.2f   replacing / default %5.2f\n' \
      "$b" "$(ratio "$b default" floor-sync)" "$(ratio "$b no-sync" floor)" \
      "$(ratio "$b machine" "$b default")" "$(ratio "$b replacing" "$b default")"
  done
  if [[ ${#builds[@]} -gt 1 ]]; then
    printf '  new / base:'
    for kind in "${kinds[@]}"; do printf ' %s %.2f' "$kind" "$(ratio "new $kind" "base $kind")"; done
    echo
    (( differ == 0 )) && echo "  outputs byte for byte the same in both builds: ${compared[*]}"
  fi
  echo "load after: $(uptime | sed 's/.*average: //')"
done
(( ${differ:-0} == 0 ))
