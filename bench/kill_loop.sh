#!/usr/bin/env bash
# Stops the command line at random moments, by SIGKILL, SIGTERM and SIGINT, while it writes a
# program in parts (a setup of small output.max_moves), and while it rewrites a program with a
# second hard link in place; after each, checks what it left:
#   - SIGTERM, SIGINT: the run ended by its signal or finished; the parts are all of the earlier
#     run or all of the new one, each whole, with no journal, copy or temporary file left;
#   - SIGKILL: the same, or a journal is left, and the next run of the same conversion says so
#     in a note and leaves the parts all of the new program.
# "mixed" counts outputs with parts of both runs, "cut short" outputs or parts that are neither
# run's whole program, "refused" next runs that failed, "not told" next runs that found a journal
# without a note, "left behind" journals, copies or temporary files after a signal. 0 of each is
# the aim.
# Usage: bench/kill_loop.sh [BUILD_DIR] [KILLS_PER_MODE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
kills=${2:-200}
cli=$build/cli/gcode2xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$build/bench/gen_gcode" 20000 > job.gcode
"$build/bench/gen_gcode" 150000 > big.gcode
split=(--set output.max_moves=150)
# Two programs that differ in every part: the acceleration of every move.
acceleration=(40 41)

# The checksums of every part of each program, as a clean run writes them.
reference() {  # NAME VERSION ARGS...
  local name=$1 version=$2
  shift 2
  mkdir -p "ref$version"
  "$cli" -q --acceleration "${acceleration[$version]}" "$@" -o "ref$version/$name.XML" "$name.gcode" 2> /dev/null
  (cd "ref$version" && md5sum -- * | sort -k2) > "sums-$name-$version"
  rm -rf "ref$version"
}
reference job 0 "${split[@]}"
reference job 1 "${split[@]}"
reference big 0
reference big 1
parts=$(wc -l < sums-job-0)
echo "program in $parts parts (output.max_moves=150), and one of $(( $(stat -c %s big.gcode) >> 20 )) MB of G-code with a second hard link"

# Which program the outputs of NAME hold now: 0 or 1, "mixed" or "cut".
state() {  # FOLDER NAME
  local sums zero=sums-$2-0 one=sums-$2-1
  sums=$(cd "$1" && md5sum -- *.XML | sort -k2)
  if [[ $sums == "$(cat "$zero")" ]]; then echo 0
  elif [[ $sums == "$(cat "$one")" ]]; then echo 1
  else
    # Every part one of the two runs' whole parts, of both: mixed; else cut short.
    local name sum
    while read -r sum name; do
      if ! grep -qx "$sum  $name" "$zero" && ! grep -qx "$sum  $name" "$one"; then
        echo cut
        return
      fi
    done <<< "$sums"
    echo mixed
  fi
}

# The shortest time of five runs, in seconds (the least touched by other work on the machine).
run_time() {  # ARGS...
  local times=() i start
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$cli" -q "$@" > /dev/null 2>&1
    times+=($(( $(date +%s%N) - start )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 1p | awk '{ printf "%.4f", $1 / 1e9 }'
}

# KIND (parts, linked) SIGNAL: the loop; prints one line of counts.
loop() {
  local kind=$1 signal=$2
  local out=$work/out-$kind-$signal
  rm -rf "$out" && mkdir "$out"
  local source args=()
  if [[ $kind == parts ]]; then
    source=job.gcode
    args=("${split[@]}")
  else
    source=big.gcode
  fi
  local target=$out/${source%.gcode}.XML
  "$cli" -q --acceleration "${acceleration[0]}" "${args[@]}" -o "$target" "$source" 2> /dev/null
  if [[ $kind == linked ]]; then ln "$target" "$out/other-name.LINK"; fi
  local now=0 seconds
  seconds=$(run_time --acceleration "${acceleration[1]}" "${args[@]}" -o "$target" "$source")
  local old=0 new=0 ended=0 recovered=0 bare=0 unnoted=0 mixed=0 cut=0 refused=0 left=0 i
  for ((i = 0; i < kills; i++)); do
    local next=$(( 1 - now ))
    # (A shell without job control starts it with SIGINT ignored; env gives it back.)
    env --default-signal=INT "$cli" -q --acceleration "${acceleration[$next]}" "${args[@]}" \
      -o "$target" "$source" 2> "$work/err" &
    local pid=$!
    # Anywhere from the start to past the end, most often in its second half, where the
    # outputs are put in place.
    sleep "$(awk -v t="$seconds" -v r="$RANDOM" 'BEGIN { printf "%.4f", t * (0.2 + 1.0 * r / 32767) }')"
    kill "-$signal" "$pid" 2> /dev/null || true
    local status=0
    { wait "$pid" || status=$?; } 2> /dev/null  # (without the shell's report of the kill)
    [[ $status -gt 128 ]] && ended=$((ended + 1))
    # A journal that names no file yet (the kill came as it was made) had nothing in place (the
    # check below sees the earlier program whole): a later run removes it without a word.
    local journal=no
    compgen -G "$out/.gcode2xml-*.journal" > /dev/null && journal=empty &&
      grep -qsE '^(rename|rewrite) ' "$out"/.gcode2xml-*.journal && journal=yes
    [[ $journal == empty ]] && bare=$((bare + 1))
    if [[ $signal == KILL && $journal == yes ]]; then
      # The next run finishes the cut-off one and says so.
      if ! "$cli" -q --acceleration "${acceleration[$next]}" "${args[@]}" -o "$target" "$source" 2> "$work/err"; then
        refused=$((refused + 1))
      elif grep -q ": note: a run stopped while" "$work/err"; then
        recovered=$((recovered + 1))
      else
        unnoted=$((unnoted + 1))
      fi
    fi
    local held
    held=$(state "$out" "${source%.gcode}")
    if [[ $kind == linked ]]; then
      [[ $(stat -c %i "$target") == $(stat -c %i "$out/other-name.LINK") ]] || held=cut
    fi
    case $held in
      "$now") old=$((old + 1)) ;;
      "$next") new=$((new + 1)); now=$next ;;
      mixed) mixed=$((mixed + 1)) ;;
      *) cut=$((cut + 1)) ;;
    esac
    if [[ $held == mixed || $held == cut ]]; then
      # Put whole again for the next round.
      "$cli" -q --acceleration "${acceleration[$now]}" "${args[@]}" -o "$target" "$source" 2> /dev/null || true
    fi
    if [[ $signal != KILL ]]; then
      # Nothing of the run's own may stay behind: no journal, copy or temporary file.
      compgen -G "$out/.gcode2xml-*" > /dev/null && left=$((left + 1)) && rm -f "$out"/.gcode2xml-*
      compgen -G "$out/.*.gcode2xml-backup" > /dev/null && left=$((left + 1)) && rm -f "$out"/.*.gcode2xml-backup
    fi
    if [[ $signal == KILL ]]; then
      # A later run removes the temporary files of a killed one after a day; here, at once.
      rm -f "$out"/.gcode2xml-*.tmp
    fi
  done
  printf '%-7s SIG%-4s run %6.3f s | kills %4d: earlier %4d, new %4d, ended by signal %4d, recovered by the next run %3d (journals naming no file %d) | mixed %d, cut short %d, refused %d, not told %d, left behind %d\n' \
    "$kind" "$signal" "$seconds" "$kills" "$old" "$new" "$ended" "$recovered" "$bare" "$mixed" "$cut" \
    "$refused" "$unnoted" "$left"
}

for kind in parts linked; do
  for signal in KILL TERM INT; do
    loop "$kind" "$signal"
  done
done
