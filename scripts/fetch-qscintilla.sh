#!/usr/bin/env bash
# Unpacks Debian's source of QScintilla into DEST with the project's patches applied, for the
# window to build it in (cmake/qscintilla). The version is that of the installed
# libqscintilla2-qt6-dev (the newest of bookworm without it); the download is kept in
# ${GCODE2XML_DEPS_CACHE:-$HOME/.cache/gcode2xml}. Nothing is done when DEST already holds that
# version with these patches, unpacked by this script as it is.
#   scripts/fetch-qscintilla.sh DEST
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
dest=$1
here=$(cd "$(dirname "$0")/.." && pwd)
patches=("$here"/cmake/qscintilla/*.patch)
cache=${GCODE2XML_DEPS_CACHE:-$HOME/.cache/gcode2xml}
version=$(dpkg-query -W -f='${source:Version}' libqscintilla2-qt6-dev 2>/dev/null || true)
stamp="qscintilla2 ${version:-newest} $(cat "${patches[@]}" "$0" | sha256sum | cut -d' ' -f1)"
if [ -f "$dest/.fetched" ] && [ "$(cat "$dest/.fetched")" = "$stamp" ]; then exit 0; fi

downloads=$cache/src/qscintilla2-${version:-newest}
if ! ls "$downloads"/qscintilla2_*.orig.tar.* > /dev/null 2>&1; then
  rm -rf "$downloads"
  "$here/scripts/debian-source.sh" "$cache/apt" "qscintilla2${version:+=$version}" "$downloads"
fi

rm -rf "$dest"
mkdir -p "$dest"
tar -xf "$downloads"/qscintilla2_*.orig.tar.* -C "$dest" --strip-components=1
for patch in "${patches[@]}"; do patch -s -p1 -d "$dest" < "$patch"; done
# Its copyright file, installed beside the program's where it is built into the program.
tar -xOf "$downloads"/qscintilla2_*.debian.tar.* debian/copyright > "$dest/debian-copyright"
echo "$stamp" > "$dest/.fetched"
