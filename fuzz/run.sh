#!/usr/bin/env bash
# Runs each fuzz target for SECONDS, from the seeds in fuzz/seeds/<target> and, for the targets
# that read G-code, the shared corpus of real G-code where it is beside the repository (read,
# never written). A target with a dictionary (fuzz/<target>.dict) gets it.
# Usage: [MAX_LEN=bytes] fuzz/run.sh SECONDS [BUILD_DIR] [TARGET...]
# Build first with: cmake --preset fuzz && cmake --build --preset fuzz
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:?seconds}
build=$(cd "${2:-$here/../build/fuzz}" && pwd)  # absolute: fuzz_options works in a folder of its own
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_convert fuzz_loader fuzz_machine fuzz_setup fuzz_options)
shared=$here/../../shared/corpus
status=0
for target in "${targets[@]}"; do
  work=$build/corpus/$target
  mkdir -p "$work" "$build/artifacts"
  name=${target#fuzz_}
  extra=()
  flags=()
  case $target in
    fuzz_setup) ;;
    # The command's messages and programs are discarded, the fuzzer's reports kept.
    fuzz_options) flags+=(-close_fd_mask=3) ;;
    *) [ -d "$shared" ] && extra+=("$shared") ;;
  esac
  [ -f "$here/$name.dict" ] && flags+=(-dict="$here/$name.dict")
  echo "== $target for $seconds s"
  log=$build/$target.log
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${MAX_LEN:-65536}" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "${flags[@]}" "$work" "$here/seeds/$name" "${extra[@]}" > "$log" 2>&1
  result=$?
  grep -E '^(stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)|SUMMARY|.*property broken|==[0-9]+==ERROR)' "$log"
  if [ $result -ne 0 ]; then
    echo "$target failed (exit $result); the input is in $build/artifacts, the log in $log"
    status=1
  fi
done
exit $status
