#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine and fetches the sources
# of the script libraries that the build compiles itself. Safe to repeat: it
# only installs what is missing and only fetches what is not unpacked yet.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/third_party/src"

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev xz-utils
  zlib1g-dev libexpat1-dev libstb-dev libsquish-dev libgmp-dev
  libsdl2-dev libcurl4-openssl-dev libegl-dev libgl-dev libegl1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool
  ca-certificates python3 openssl lld
  libtinygltf-dev nlohmann-json3-dev
  libfreetype-dev fonts-droid-fallback fonts-dejavu-core
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
updated=0
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  updated=1
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages: name, upstream version, folder the upstream tarball unpacks to.
sources=(
  "lua5.1 5.1.5 lua-5.1.5"
  "luasocket 3.1.0 luasocket-3.1.0"
  "lua-filesystem 1.8.0 lua-filesystem-1.8.0"
)

need_fetch=0
for s in "${sources[@]}"; do
  set -- $s
  [ -f "$deps/$3/.unpacked" ] || need_fetch=1
done
[ "$need_fetch" -eq 0 ] && exit 0

# A deb-src entry derived from the machine's own apt source list: the same
# entries with their type changed.
srclist=/etc/apt/sources.list.d/verdano-deb-src.sources
if [ ! -f "$srclist" ] && [ ! -f /etc/apt/sources.list.d/verdano-deb-src.list ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$srclist" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | as_root tee /etc/apt/sources.list.d/verdano-deb-src.list >/dev/null
  else
    echo "setup: no apt source list to derive a deb-src entry from" >&2
    exit 1
  fi
  updated=0
fi
[ "$updated" -eq 1 ] || as_root apt-get update -qq

mkdir -p "$deps"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for s in "${sources[@]}"; do
  set -- $s
  name=$1 version=$2 dir=$3
  [ -f "$deps/$dir/.unpacked" ] && continue
  echo "setup: fetching the source of $name $version"
  mkdir -p "$work/$name"
  # The packaging tarball of a source package may be missing from the archive;
  # only the upstream tarball is needed, and it is checked against the .dsc.
  (cd "$work/$name" && apt-get source --download-only "$name=$(apt-cache showsrc "$name" | awk '/^Version:/{print $2; exit}')" >/dev/null 2>&1) || true
  dsc=$(ls "$work/$name"/*.dsc 2>/dev/null | head -n 1 || true)
  orig=$(ls "$work/$name"/*.orig.tar.* 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ] || [ -z "$orig" ]; then
    echo "setup: could not download the source package $name" >&2
    exit 1
  fi
  want=$(awk '/^Checksums-Sha256:/{f=1; next} /^[^ ]/{f=0} f && $3 == "'"$(basename "$orig")"'" {print $1}' "$dsc")
  have=$(sha256sum "$orig" | awk '{print $1}')
  if [ -z "$want" ] || [ "$want" != "$have" ]; then
    echo "setup: checksum of $(basename "$orig") does not match its .dsc" >&2
    exit 1
  fi
  rm -rf "${deps:?}/$dir"
  tar -xf "$orig" -C "$deps"
  if [ ! -d "$deps/$dir" ]; then
    echo "setup: $(basename "$orig") did not unpack to $dir" >&2
    exit 1
  fi
  touch "$deps/$dir/.unpacked"
done
