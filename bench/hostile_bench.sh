#!/usr/bin/env bash
# Peak memory and time of the command line and of the window on inputs no slicer writes.
# Usage: bench/hostile_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
random.seed(1)
def write(name, data):
    with open(f"{work}/{name}", "wb") as f:
        f.write(data)
write("empty.gcode", b"")
write("only-ctrl-z.gcode", b"\x1a")
write("random-10MB.gcode", bytes(b for b in random.randbytes(10_500_000) if b != 0x1a)[:10_000_000])
write("nul-bytes.gcode", b"G1 X1\x00\x00Y2\n\x00\x00\x00\n" * 100_000)
write("invalid-utf8.gcode", b"G1 X\xff\xfe Y\xc3( Z\xed\xa0\x80\n" * 100_000)
write("one-line-100MB.gcode", b"G1 X" + b"7" * (100 << 20) + b" Y2")
write("ten-million-lines.gcode", b";\n;\n;\n;\n;\n;\n;\n;\n;\nG1 X1\n" * 1_000_000)
write("blanks-and-controls.gcode", b" \t\x01\x02\x1b\x7f\r\n\x0b\x0c\n" * 1_000_000)
PY

printf '%-28s %9s | %-22s | %-22s\n' "input" "size" "command line" "window (drop to shown)"
for file in "$work"/*.gcode; do
  size=$(stat -c %s "$file")
  /usr/bin/time -f "%e %M" -o "$work/cli.time" "$build/cli/gcode2xml" -q "$file" 2> /dev/null
  read -r cli_s cli_kb < "$work/cli.time"
  window=$(QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$file" 2> /dev/null)
  shown=$(sed -n 's/^table shown after the drop  *\([0-9.]*\) s$/\1/p' <<< "$window")
  peak=$(sed -n 's/^memory: peak  *\([0-9]*\) MB$/\1/p' <<< "$window")
  printf '%-28s %7d MB | %6.2f s %7d MB | %6.2f s %7d MB\n' "$(basename "$file")" \
    $(( size >> 20 )) "$cli_s" $(( cli_kb >> 10 )) "$shown" "$peak"
done
