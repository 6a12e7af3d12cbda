#!/usr/bin/env bash
# Builds the .deb with CPack from the ci preset's build, checks it with lintian (no errors, no
# warnings), desktop-file-validate, appstreamcli and mandoc, installs it on this machine with
# apt-get, runs both programs from it, and removes it again, with any package it pulled in.
# Installing needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600)

if dpkg-query -W -f='${Status}' gcode2xml 2>/dev/null | grep -q "install ok installed"; then
  echo "gcode2xml is installed on this machine; this check installs and removes it, so remove it"
  echo "first (apt-get remove gcode2xml)."
  exit 1
fi

source scripts/jobs.sh
cmake --preset ci > /dev/null
cmake --build --preset ci -j"$jobs" --target gcode2xml GCODE_2_XML_Converter gcode2xml_desktop_files
out=build/package
rm -rf "$out"
(umask 022 && cpack --config build/ci/CPackConfig.cmake -B "$out" > "$out.log") ||
  { cat "$out.log"; exit 1; }
debs=("$out"/gcode2xml_*.deb)
deb=$(realpath "${debs[0]}")
echo "Package: $deb, $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends

work=$(mktemp -d)
window=
installed=()
cleanup() {
  [ -n "$window" ] && kill "$window" 2> /dev/null
  if [ ${#installed[@]} -gt 0 ]; then
    echo "Removing: ${installed[*]}"
    "${apt[@]}" purge "${installed[@]}" > /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

lintian --fail-on error,warning --display-info "$deb"
echo "ok: lintian"

dpkg-deb -x "$deb" "$work/root"
id=$(cd "$work/root/usr/share/applications" && ls -- *.desktop)
id=${id%.desktop}
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$id.metainfo.xml"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  zcat "$page" | mandoc -Tlint -W style || fail "mandoc finds faults in ${page##*/}"
  [ -z "$(man --warnings -l "$page" 2>&1 > /dev/null)" ] || fail "groff warns about ${page##*/}"
  lexgrog "$page" > /dev/null || fail "lexgrog finds no NAME line in ${page##*/}"
done
echo "ok: desktop entry, AppStream metadata and manual pages"

# Whatever apt-get installs beside the package goes again with it.
mapfile -t installed < <(apt-get install -s "$deb" 2> /dev/null | awk '/^Inst /{print $2}')
[ ${#installed[@]} -gt 0 ] || fail "apt-get would install nothing"
echo "Installing: ${installed[*]}"
"${apt[@]}" install "$deb" > /dev/null
[ "$(command -v gcode2xml)" = /usr/bin/gcode2xml ] || fail "gcode2xml is not /usr/bin/gcode2xml"

version=$(dpkg-query -W -f='${Version}' gcode2xml)
[ "$(gcode2xml --version)" = "gcode2xml $version" ] || fail "gcode2xml --version: $(gcode2xml --version)"
echo "ok: gcode2xml --version says $version"

cd "$work"
printf 'G1 X1,5 Y2 Z0\nG0 Z3\n' > part.nc
expected=$'part.nc: note: about 0 s at the programmed speeds\npart.nc: wrote part.XML with 2 moves'
[ "$(gcode2xml part.nc 2>&1)" = "$expected" ] || fail "gcode2xml part.nc: $(gcode2xml part.nc 2>&1)"
cmp part.XML <(printf '%s\r\n' '<?xml version="1.0" encoding="UTF-8"?>' '<Program>' '<Header /> ' \
  '<Linear AbortCondition="False" Nr="1" Source="Numerical" vel="100" acc="40" smooth="0" x="1.5" y="2" z="0" a="0" b="0" c="0" e1="0" e2="0" e3="0" Descr="" />' \
  '<Linear AbortCondition="False" Nr="2" Source="Numerical" vel="100" acc="40" smooth="0" x="1.5" y="2" z="3" a="0" b="0" c="0" e1="0" e2="0" e3="0" Descr="" />' \
  '</Program>') || fail "part.XML differs from the expected program"
echo "ok: the installed gcode2xml converts part.nc"

# The file types as a file manager sees them, after the package's triggers updated the MIME and
# desktop databases: text named like G-code opens with the window; a binary NetCDF file named
# .nc stays NetCDF.
printf 'G0 X0 Y0 Z0\n' > part.gcode
cp part.gcode part.ngc
cp part.gcode part.TAP
printf 'CDF\001\0\0\0\0' > data.nc
ContentType() { gio info -a standard::content-type "$1" | awk '/content-type/{print $2}'; }
for file in part.gcode part.nc part.ngc part.TAP; do
  type=$(ContentType "$file")
  apps=$(gio mime "$type")
  [[ $apps == *"$id.desktop"* ]] || fail "$file ($type) does not open with $id.desktop"
done
[ "$(ContentType data.nc)" = application/x-netcdf ] || fail "data.nc is $(ContentType data.nc)"
echo "ok: .gcode, .nc, .ngc and .TAP files open with $id.desktop; NetCDF stays NetCDF"

# The window as the desktop entry starts it, with a file: it must still be running after some
# seconds (it runs until it is closed).
command=$(sed -n 's/^Exec=//p' "/usr/share/applications/$id.desktop")
command=${command/\%f/$work/part.gcode}
# shellcheck disable=SC2086 # the desktop entry's command line is split on blanks on purpose
mkdir -m 700 runtime
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen $command > window.log 2>&1 &
window=$!
sleep 3
kill -0 "$window" 2> /dev/null || { cat window.log; fail "the window ended: $command"; }
kill "$window"
wait "$window" 2> /dev/null || true
window=
[ ! -s window.log ] || { cat window.log; fail "the window wrote to its output"; }
echo "ok: the window ran 3 s offscreen: $command"

"${apt[@]}" purge "${installed[@]}" > /dev/null
installed=()
! dpkg-query -W gcode2xml > /dev/null 2>&1 || fail "gcode2xml is still installed"
[ ! -e /usr/bin/gcode2xml ] || fail "/usr/bin/gcode2xml is still there"
echo "Package check: all checks passed; the package is removed again"
