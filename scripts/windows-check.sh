#!/usr/bin/env bash
# Builds the core and the command line for Windows (MinGW-w64) and runs a few file cases under
# Wine, for the Win32 file layer that no Linux build compiles. Not part of CI: it installs
# MinGW-w64 and Wine (about 400 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(g++-mingw-w64-x86-64-posix wine64)
scripts/install-missing.sh "${packages[@]}"

out=build/windows
mkdir -p "$out"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static -I. \
  core/*.cpp core/*/*.cpp cli/command_line.cpp cli/main.cpp -o "$out/gcode2xml.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
run() { (cd "$work" && /usr/lib/wine/wine64 "$OLDPWD/$out/gcode2xml.exe" "$@" 2>&1 | tr -d '\r'); }
expect() {
  local want=$1; shift
  local got
  got=$(run "$@" | tail -1) || true
  if [ "$got" != "$want" ]; then
    echo "FAILED: gcode2xml $*"; echo "  expected: $want"; echo "  got:      $got"; exit 1
  fi
  echo "ok: gcode2xml $*"
}

printf 'G1 X1,5 Y2\r\nG0 Z3\r\n' > "$work/a.gcode"
mkdir "$work/folder"
printf 'G1 X1\n' > "$work/ro.gcode"; printf 'old' > "$work/ro.XML"; chmod 444 "$work/ro.XML"
printf 'G1 X1\n' > "$work/job.xml"
run -q a.gcode > /dev/null   # the first run sets up Wine's prefix

expect "a.gcode: wrote a.XML with 2 moves" a.gcode
cmp <(printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<Program>\r\n<Header /> \r\n<Linear AbortCondition="False" Nr="1" Source="Numerical" vel="100" acc="40" smooth="0" x="1.5" y="2" z="0" a="0" b="0" c="0" e1="0" e2="0" e3="0" Descr="" />\r\n<Linear AbortCondition="False" Nr="2" Source="Numerical" vel="100" acc="40" smooth="0" x="1.5" y="2" z="3" a="0" b="0" c="0" e1="0" e2="0" e3="0" Descr="" />\r\n</Program>\r\n') "$work/a.XML"
echo "ok: a.XML holds the expected bytes"
expect "missing.gcode: File handling error occurred. Details: EInOutError/File not found" missing.gcode
expect 'nofolder\x.gcode: File handling error occurred. Details: EInOutError/Invalid filename' 'nofolder\x.gcode'
expect "folder: File handling error occurred. Details: EInOutError/Access denied" folder
expect "ro.gcode: File handling error occurred. Details: EInOutError/Access denied" ro.gcode
[ "$(cat "$work/ro.XML")" = old ] && echo "ok: the read-only file is unchanged"
expect "job.xml: No XML file written: it would overwrite the source file job.xml" job.xml
echo "Windows build: all checks passed"
