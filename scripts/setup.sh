#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, where it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libbenchmark-dev libxml2-dev libtomlplusplus-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev libqscintilla2-qt6-dev
  libgl-dev xvfb xauth mawk time patch  # patch: QScintilla is built from Debian's source
  dpkg-dev file lintian desktop-file-utils appstream mandoc man-db libglib2.0-bin shared-mime-info
  imagemagick  # the README's screenshots: import -window root
  python3  # scripts/check-layers.py
  linuxcnc-uspace  # rs274, LinuxCNC's interpreter: the machine reading's oracle in the tests
)

exec "$(dirname "$0")/install-missing.sh" "${packages[@]}"
