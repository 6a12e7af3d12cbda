#!/usr/bin/env bash
# Builds the window and the command line for Windows (MinGW-w64), packs them with the Qt and
# runtime DLLs they need into build/windows-gui/gcode2xml-windows.zip, runs the tests under
# Wine and takes a screenshot of the window there.
#
# Qt (qtbase, Widgets only) and QScintilla are cross-built from Debian's source packages into
# a cache folder, reused when present: ${GCODE2XML_WINDOWS_CACHE:-~/.cache/gcode2xml-windows}.
# From an empty cache this takes about 3 minutes on 15 cores, 6 on 6, most of an hour on 2.
#
#   scripts/windows-build.sh              everything
#   scripts/windows-build.sh --deps-only  only Qt and QScintilla into the cache
#   scripts/windows-build.sh --no-tests   build and pack, no Wine
#   scripts/windows-build.sh --no-window  no Qt: the core and the command line, and their tests
#                                         under Wine (a few minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
deps_only=0
run_tests=1
window=1
for arg in "$@"; do
  case $arg in
    --deps-only) deps_only=1 ;;
    --no-tests) run_tests=0 ;;
    --no-window) window=0 ;;
    *) echo "usage: $0 [--deps-only] [--no-tests] [--no-window]" >&2; exit 2 ;;
  esac
done

source scripts/jobs.sh
cache=${GCODE2XML_WINDOWS_CACHE:-$HOME/.cache/gcode2xml-windows}
# The host's moc, uic and rcc (qt6-base-dev-tools) must be the version of the Qt built here.
qt_version=6.4.2
qt=$cache/qt-$qt_version-mingw
qsci=$cache/qscintilla-mingw
gtest=$cache/googletest-mingw
libxml2=$cache/libxml2-mingw
toolchain=$repo/cmake/mingw-w64.cmake
# Builds of the dependencies yield to everything else on the machine.
nice=(nice -n 19)
log() { printf '== %s  %s\n' "$(date +%T)" "$*"; }

packages=(g++-mingw-w64-x86-64-posix wine64 fonts-wine qt6-base-dev-tools libqscintilla2-qt6-dev
  googletest libtomlplusplus-dev dpkg-dev xvfb xauth imagemagick zip cmake ninja-build)
scripts/install-missing.sh "${packages[@]}"
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case $host_qt in
  "$qt_version"+*) ;;
  *) echo "qt6-base-dev-tools is $host_qt; the Qt built here is $qt_version" >&2; exit 1 ;;
esac

# Debian's source packages, through an APT set-up of our own (write_licences asks it too).
fetch_source() { # package destination
  "$repo/scripts/debian-source.sh" "$cache/apt" "$1" "$2"
}

build_qt() {
  [ -f "$qt/.built" ] && return
  local src=$cache/src/qtbase
  # A build cut short goes on where it stopped.
  if [ -f "$cache/build/qtbase/build.ninja" ] && [ -d "$src" ]; then
    log "Qt $qt_version: going on with the build begun before"
  else
    configure_qt
  fi
  log "Qt $qt_version: building with $jobs jobs (2 minutes with 15, 5 with 6, half an hour with 2)"
  "${nice[@]}" cmake --build "$cache/build/qtbase" -j"$jobs" > "$cache/qtbase-build.log" 2>&1 ||
    { tail -40 "$cache/qtbase-build.log"; exit 1; }
  cmake --install "$cache/build/qtbase" > /dev/null
  rm -rf "$cache/build/qtbase" "$src"
  touch "$qt/.built"
}

configure_qt() {
  local src=$cache/src/qtbase
  log "Qt $qt_version: fetching the source"
  rm -rf "$src" "$cache/build/qtbase" "$qt"
  # The very source of the host's tools.
  fetch_source "qt6-base=$host_qt" "$cache/src"
  mkdir -p "$src"
  tar -xf "$cache"/src/qt6-base_"$qt_version"*.orig.tar.xz -C "$src" --strip-components=1
  log "Qt $qt_version: configuring"
  # Widgets only. Debian's source lacks src/3rdparty/wintab, hence no tablet events.
  "${nice[@]}" cmake -S "$src" -B "$cache/build/qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$qt" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_icu=OFF -DFEATURE_network=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
    > "$cache/qtbase-configure.log" 2>&1 ||
    { tail -40 "$cache/qtbase-configure.log"; exit 1; }
}

build_qsci() {
  [ -f "$qsci/.built" ] && return
  log "QScintilla: fetching the source"
  local src=$cache/src/qscintilla
  rm -rf "$src" "$cache/build/qscintilla" "$qsci"
  fetch_source qscintilla2 "$cache/src"
  mkdir -p "$src"
  tar -xf "$cache"/src/qscintilla2_*.orig.tar.* -C "$src" --strip-components=1
  log "QScintilla: building"
  # qmake (the host's, through the wrapper Qt installed) takes the compilers' prefix from the
  # Qt's qdevice.pri, read before any argument; the compilers of that prefix must be the POSIX
  # thread model's, as Qt's were.
  grep -q '^CROSS_COMPILE' "$qt/mkspecs/qdevice.pri" ||
    echo 'CROSS_COMPILE = x86_64-w64-mingw32-' >> "$qt/mkspecs/qdevice.pri"
  mkdir -p "$cache/bin" "$cache/build/qscintilla"
  ln -sf /usr/bin/x86_64-w64-mingw32-gcc-posix "$cache/bin/x86_64-w64-mingw32-gcc"
  ln -sf /usr/bin/x86_64-w64-mingw32-g++-posix "$cache/bin/x86_64-w64-mingw32-g++"
  (
    cd "$cache/build/qscintilla"
    export PATH=$cache/bin:$PATH
    "${nice[@]}" "$qt/bin/qmake" "$src/src/qscintilla.pro" CONFIG-=debug_and_release \
      CONFIG+=release > "$cache/qscintilla-build.log" 2>&1 &&
      "${nice[@]}" make -j"$jobs" >> "$cache/qscintilla-build.log" 2>&1 ||
      { tail -40 "$cache/qscintilla-build.log"; exit 1; }
  )
  mkdir -p "$qsci/include" "$qsci/lib" "$qsci/bin"
  cp -r "$src/src/Qsci" "$qsci/include/"
  find "$cache/build/qscintilla" -name 'qscintilla2_qt6.dll' -exec cp {} "$qsci/bin/" \;
  find "$cache/build/qscintilla" -name 'libqscintilla2_qt6.a' -exec cp {} "$qsci/lib/" \;
  [ -f "$qsci/bin/qscintilla2_qt6.dll" ] && [ -f "$qsci/lib/libqscintilla2_qt6.a" ]
  rm -rf "$cache/build/qscintilla" "$src"
  touch "$qsci/.built"
}

build_gtest() {
  [ -f "$gtest/.built" ] && return
  log "GoogleTest: building"
  rm -rf "$cache/build/googletest" "$gtest"
  "${nice[@]}" cmake -S /usr/src/googletest -B "$cache/build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF > /dev/null
  "${nice[@]}" cmake --build "$cache/build/googletest" -j"$jobs" > /dev/null
  cmake --install "$cache/build/googletest" > /dev/null
  rm -rf "$cache/build/googletest"
  touch "$gtest/.built"
}

# Only for the tests, which check that the programs are well-formed XML.
build_libxml2() {
  [ -f "$libxml2/.built" ] && return
  log "libxml2: building"
  local src=$cache/src/libxml2
  rm -rf "$src" "$cache/build/libxml2" "$libxml2"
  fetch_source libxml2 "$cache/src"
  mkdir -p "$src"
  tar -xf "$cache"/src/libxml2_*.orig.tar.* -C "$src" --strip-components=1
  "${nice[@]}" cmake -S "$src" -B "$cache/build/libxml2" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$libxml2" -DBUILD_SHARED_LIBS=ON \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_THREADS=ON > /dev/null
  "${nice[@]}" cmake --build "$cache/build/libxml2" -j"$jobs" > /dev/null
  cmake --install "$cache/build/libxml2" > /dev/null
  rm -rf "$cache/build/libxml2" "$src"
  touch "$libxml2/.built"
}

# The program's licence (GPL-3.0-or-later), the licences of what the zip holds beside it, and
# where their sources are: Qt (LGPL-3.0, whose text adds to the GPL-3.0's), QScintilla
# (GPL-3.0), toml++ (MIT, compiled in) and the MinGW-w64 runtime DLLs.
write_licences() { # folder
  local folder=$1 apt=$cache/apt version qsci_version qsci_source
  version=$(sed -n 's/^project(gcode2xml VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
  mkdir -p "$folder/licenses"
  cp "$repo/LICENSE" "$folder/LICENSE"
  cp /usr/share/common-licenses/GPL-3 "$folder/licenses/GPL-3.0.txt"
  cp /usr/share/common-licenses/LGPL-3 "$folder/licenses/LGPL-3.0.txt"
  cp /usr/share/doc/libtomlplusplus-dev/copyright "$folder/licenses/tomlplusplus.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/licenses/mingw-w64-gcc-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$folder/licenses/mingw-w64-runtime.txt"
  qsci_version=$(sed -n 's/^#define QSCINTILLA_VERSION_STR *"\(.*\)"/\1/p' \
    "$qsci/include/Qsci/qsciglobal.h")
  # The Debian source the QScintilla built here came from (the archive's, when it was fetched).
  qsci_source=$(APT_CONFIG=$apt/apt.conf apt-cache showsrc qscintilla2 2> /dev/null |
    sed -n 's/^Version: //p' | head -1)
  [ -n "$qsci_source" ] || qsci_source=$(dpkg-query -W -f='${Version}' libqscintilla2-qt6-dev)
  sed 's/$/\r/' > "$folder/THIRD-PARTY.txt" <<TEXT
GCODE to XML Converter for Talvo Programs, version $version, for Windows

The programs GCODE_2_XML_Converter.exe and gcode2xml.exe are free software under the
GNU General Public License, version 3 or any later version (GPL-3.0-or-later): see LICENSE.
They come with no warranty.

This folder also holds the following, each under its own licence. Their sources are those
Debian 12 (bookworm) ships; snapshot.debian.org keeps every version of them.

Qt $qt_version (qtbase: Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms, styles)
  Licence: GNU Lesser General Public License, version 3 (licenses/LGPL-3.0.txt, which adds
  to licenses/GPL-3.0.txt).
  Source: Debian source package qt6-base $host_qt,
    https://snapshot.debian.org/package/qt6-base/$host_qt/
  or upstream, https://download.qt.io/archive/qt/${qt_version%.*}/$qt_version/submodules/qtbase-everywhere-src-$qt_version.tar.xz
  Built from it as scripts/windows-build.sh in the program's source says; the DLLs may be
  replaced with other builds of Qt $qt_version.

QScintilla $qsci_version (qscintilla2_qt6.dll)
  Licence: GNU General Public License, version 3 (licenses/GPL-3.0.txt).
  Source: Debian source package qscintilla2 $qsci_source,
    https://snapshot.debian.org/package/qscintilla2/$qsci_source/
  or upstream, https://www.riverbankcomputing.com/software/qscintilla/

toml++ (compiled into both programs)
  Licence: MIT (licenses/tomlplusplus.txt).
  Source: Debian source package tomlplusplus $(dpkg-query -W -f='${Version}' libtomlplusplus-dev).

MinGW-w64 runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll)
  Licences: GPL-3.0 with the GCC Runtime Library Exception
  (licenses/mingw-w64-gcc-runtime.txt); winpthreads under the MIT (Expat) and BSD licences
  (licenses/mingw-w64-runtime.txt).
  Source: Debian source packages gcc-mingw-w64 and mingw-w64.
TEXT
}

start=$SECONDS
if [ "$window" -eq 1 ]; then
  build_qt
  build_qsci
fi
build_gtest
build_libxml2
log "dependencies ready ($((SECONDS - start)) s)"
[ "$deps_only" -eq 1 ] && exit 0

mingw_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
# toml++ is headers only: the host's, copied apart so that no other host header is seen.
toml=$cache/tomlplusplus
rm -rf "$toml" && mkdir -p "$toml" && cp -r /usr/include/toml++ "$toml/"
if [ "$window" -eq 1 ]; then
  build=build/windows-gui
  log "building the window, the command line and the tests"
  options=(-DCMAKE_PREFIX_PATH="$qt;$qsci;$gtest;$libxml2" -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  build=build/windows-core
  log "building the command line and the tests"
  options=(-DCMAKE_PREFIX_PATH="$gtest;$libxml2" -DGCODE2XML_GUI=OFF)
fi
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DGCODE2XML_WERROR=ON -DGCODE2XML_BENCH=OFF "${options[@]}" \
  -DTOMLPLUSPLUS_INCLUDE_DIR="$toml" \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$repo/$build/bin" > "$build/configure.log" 2>&1 ||
  { tail -40 "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs"

if [ "$window" -eq 1 ]; then
  # What windeployqt would do (it runs on Windows only): the programs, the DLLs they load, found
  # by their import tables, and the Qt plugins loaded by name.
  dll_dirs=("$qt/bin" "$qsci/bin" "${mingw_dirs[@]}")
  copy_dlls() { # folder: adds every DLL its programs and DLLs import, from dll_dirs
    local folder=$1 changed=1 file name dir
    while [ "$changed" -eq 1 ]; do
      changed=0
      while IFS= read -r file; do
        for name in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
          [ -e "$folder/$name" ] && continue
          for dir in "${dll_dirs[@]}"; do
            if [ -f "$dir/$name" ]; then cp "$dir/$name" "$folder/"; changed=1; break; fi
          done
        done
      done < <(find "$folder" -name '*.exe' -o -name '*.dll')
    done
  }
  package=$build/gcode2xml-windows
  rm -rf "$package" "$package.zip"
  mkdir -p "$package/platforms" "$package/styles"
  cp "$build/bin/GCODE_2_XML_Converter.exe" "$build/bin/gcode2xml.exe" "$package/"
  cp "$qt/plugins/platforms/qwindows.dll" "$package/platforms/"
  cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
  copy_dlls "$package"
  find "$package" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  write_licences "$package"
  (cd "$build" && zip -qr9 gcode2xml-windows.zip gcode2xml-windows)
  log "wrote $package.zip: $(du -k "$package.zip" | cut -f1) KB ($(du -sk "$package" | cut -f1) KB unpacked)"
  (cd "$package" && find . -type f | sort | sed 's/^/  /')

  # The icon and the manifest are resources of the window's program.
  resources=$(x86_64-w64-mingw32-objdump -s -j .rsrc "$package/GCODE_2_XML_Converter.exe" |
    sed -n 's/^ [0-9a-f]* \(\([0-9a-f]\{8\} \?\)\{1,4\}\).*/\1/p' | tr -d ' \n')
  for part in PerMonitorV2 true/pm; do
    hex=$(printf '%s' "$part" | od -An -tx1 | tr -d ' \n')
    case $resources in *"$hex"*) ;; *) echo "FAILED: the manifest lacks $part" >&2; exit 1 ;; esac
  done
  # Resource types (the first level of the resource tree): 0x0e an icon group, 0x18 a manifest.
  types=$(x86_64-w64-mingw32-objdump -p "$package/GCODE_2_XML_Converter.exe" |
    sed -n 's/^[0-9a-f]*   Entry: ID: 0x0000\([0-9a-f]*\),.*/\1/p' | tr '\n' ' ')
  for type in 0e 18; do
    case " $types" in *" $type "*) ;; *) echo "FAILED: resource types $types" >&2; exit 1 ;; esac
  done
  log "the window's program holds its icon and its DPI-aware manifest"
fi
[ "$run_tests" -eq 0 ] && { log "done ($((SECONDS - start)) s)"; exit 0; }

# Under Wine. It does not hand variables that begin with QT_ to Windows programs, and a fatal
# Qt error opens a modal box there that waits forever: everything runs under timeout.
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEPREFIX=$cache/wineprefix
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }
if [ "$window" -eq 1 ]; then
  # Windows draws dialogs in "MS Shell Dlg", which it maps to Tahoma, a font every Windows has
  # and a new Wine prefix lacks (Debian's fonts-wine holds Wine's own). Without it Wine falls
  # back to the first font it knows, here DejaVu Math TeX Gyre, in which Qt's line edits draw
  # no text at all: the window's fields would look empty.
  [ -f "$WINEPREFIX/system.reg" ] || timeout 300 "$wine" wineboot --init > /dev/null 2>&1 || true
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -u /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
fi
winepath_dirs=("$libxml2/bin" "${mingw_dirs[@]}")
[ "$window" -eq 1 ] && winepath_dirs+=("$qt/bin" "$qsci/bin")
WINEPATH=$(for dir in "${winepath_dirs[@]}"; do winpath "$dir"; printf ';'; done)
export WINEPATH
export GCODE2XML_CLI
GCODE2XML_CLI=$(winpath "$build/bin/gcode2xml.exe")
failed=()
for test in "$build"/bin/*_test.exe; do
  name=$(basename "$test" .exe)
  log "under Wine: $name"
  if ! (cd "$build/bin" && timeout 1800 "$wine" "$name.exe" --gtest_brief=1 2>&1 |
    tr -d '\r' | tee "$repo/$build/$name.log" | grep -E '^\[  (PASSED|FAILED|SKIPPED) |Failure|Skipped' |
    head -40; exit "${PIPESTATUS[0]}"); then
    failed+=("$name")
  fi
done
if [ "$window" -eq 1 ]; then
  # Windows' own platform: a native window with its border and system menu, its fonts, and the
  # text its fields draw (needs an X server).
  log "under Wine, the windows platform: the window's border, system menu, fonts and fields"
  windows_tests=WindowOnWindows.*:Window.NoTextIsClipped:Window.TheFieldsDrawTheirTextAndWhatIsTyped
  (cd "$build/bin" && timeout 300 xvfb-run -a "$wine" cmd /c \
    "set QT_QPA_PLATFORM=windows&& window_test.exe --gtest_filter=$windows_tests" 2>&1 |
    tr -d '\r' | grep -E '^\[  (PASSED|FAILED|SKIPPED) |Failure|Skipped|Expected|Which is|drawn' ||
    true) | tee "$build/window_test_windows.log"
  grep -q '^\[  PASSED  \] 3 tests' "$build/window_test_windows.log" || failed+=(window_test_windows)

  # The packed folder alone (no WINEPATH), with a file given on the command line, as Explorer
  # opens a file with it; then a screenshot. Wine's own desktop draws the window's border, which
  # an X server without a window manager would not.
  log "under Wine: the packed window with a file, screenshot $build/window.png"
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  unzip -q "$package.zip" -d "$unpacked"
  sample=../shared/corpus/kliment__Printrun__testgeometry.gcode
  if [ -f "$sample" ]; then
    cp "$sample" "$unpacked/part.gcode"
  else
    printf 'G0 X0 Y0 Z5\nG1 Z0 F600\nG1 X40 Y0\nG1 X40 Y30\nG1 X0 Y30\nG1 X0 Y0\n' > "$unpacked/part.gcode"
  fi
  timeout 300 xvfb-run -a -s "-screen 0 1080x800x24" bash -c '
    WINEPATH= timeout 120 "$0" explorer /desktop=gcode2xml,1080x800 "$1" "$2" &
    sleep 30
    import -window root "$3"
    kill $!
    wait' "$wine" "$(winpath "$unpacked/gcode2xml-windows/GCODE_2_XML_Converter.exe")" \
    "$(winpath "$unpacked/part.gcode")" "$repo/$build/window.png" || true
  "${wine%/*}/wineserver" -k || true
  [ -s "$build/window.png" ] || failed+=(screenshot)
fi

log "done ($((SECONDS - start)) s)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED under Wine: ${failed[*]} (logs in $build/)" >&2
  exit 1
fi
echo "Windows build: every test passed under Wine"
