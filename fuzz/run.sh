#!/usr/bin/env bash
# Runs each fuzz target for SECONDS, from the seeds in fuzz/seeds/<target> and, where it is
# beside the repository, the shared corpus of real G-code (read, never written).
# Usage: [MAX_LEN=bytes] fuzz/run.sh SECONDS [BUILD_DIR] [TARGET...]
# Build first with: cmake --preset fuzz && cmake --build --preset fuzz
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:?seconds}
build=${2:-$here/../build/fuzz}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_convert fuzz_loader fuzz_machine)
shared=$here/../../shared/corpus
status=0
for target in "${targets[@]}"; do
  work=$build/corpus/$target
  mkdir -p "$work" "$build/artifacts"
  extra=()
  [ -d "$shared" ] && extra+=("$shared")
  echo "== $target for $seconds s"
  log=$build/$target.log
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${MAX_LEN:-65536}" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$work" "$here/seeds/${target#fuzz_}" "${extra[@]}" > "$log" 2>&1
  result=$?
  grep -E '^(stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)|SUMMARY|.*property broken|==[0-9]+==ERROR)' "$log"
  if [ $result -ne 0 ]; then
    echo "$target failed (exit $result); the input is in $build/artifacts, the log in $log"
    status=1
  fi
done
exit $status
