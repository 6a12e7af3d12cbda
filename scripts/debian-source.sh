#!/usr/bin/env bash
# Downloads the files of one of Debian's source packages into DEST, through an APT set-up of its
# own kept in APTDIR (bookworm's deb-src list, made on first use): the machine's apt set-up is
# left as it is. apt checks the files against Debian's signed index. A list fetched long ago may
# no longer name the version asked for: it is then fetched again, once.
#   scripts/debian-source.sh APTDIR PACKAGE[=VERSION] DEST
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 APTDIR PACKAGE[=VERSION] DEST" >&2; exit 2; }
apt=$1 package=$2 dest=$3
if [ ! -f "$apt/apt.conf" ]; then
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  echo "deb-src http://deb.debian.org/debian bookworm main" > "$apt/sources.list"
  cat > "$apt/apt.conf" <<CONF
APT::Sandbox::User "root";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
CONF
  APT_CONFIG=$apt/apt.conf apt-get update -qq
fi
mkdir -p "$dest"
download() { (cd "$dest" && APT_CONFIG=$apt/apt.conf apt-get source -qq --download-only "$package"); }
download || { APT_CONFIG=$apt/apt.conf apt-get update -qq && download; }
