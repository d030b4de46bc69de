#!/usr/bin/env bash
# Turns the pack sources of the demo into the packs the engine mounts:
# every folder demo/packs/<path>/<Name>.qpk.d/ becomes demo/<path>/<Name>.qpk
# (for example demo/packs/Packs/Boot/Base.qpk.d/ -> demo/Packs/Boot/Base.qpk).
# A pack is rebuilt only when something in its source folder is newer.
# PACK_DEMO_CODEC=zlib|lzss|lzis compresses the files inside the packs.
# Content made by tools/mkcontent (the demo's sounds, and its models through
# tools/vmdl) is generated first. Once the packs are made, the demo map
# (demo/Maps/Demo/) is made by the engine running the map's script headless
# when the map has no grids yet or the script is newer than them.
# With a step name, only that step runs: the generated content (sounds,
# patterns, textures, materials, models, movies: each writes its own pack
# source folder, so they may run side by side), then packs, then map. The
# test build runs them as tests of their own that way.
# Usage: scripts/pack-demo.sh <build-dir> [step]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
steps=(sounds patterns textures materials models movies packs map)
usage() {
  echo "usage: $0 <build-dir> [step]   (steps: ${steps[*]})" >&2
  exit 2
}
[ $# -eq 1 ] || [ $# -eq 2 ] || usage
only="${2:-}"
if [ -n "$only" ] && [[ " ${steps[*]} " != *" $only "* ]]; then
  usage
fi
# True when the step is to run: the one named, or every one.
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
# Runs a command in the background, at most as many at once as there are
# cores; wait_all waits for the rest. A failed command fails the script.
slots="$(nproc 2>/dev/null || echo 2)"
running=0
in_background() {
  if [ "$running" -ge "$slots" ]; then
    wait -n
    running=$((running - 1))
  fi
  "$@" &
  running=$((running + 1))
}
wait_all() {
  while [ "$running" -gt 0 ]; do
    wait -n
    running=$((running - 1))
  done
}
build="$1"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
qpk="$build/tools/qpk"
if [ ! -x "$qpk" ]; then
  echo "pack-demo: $qpk is not built" >&2
  exit 1
fi
src="$root/demo/packs"
[ -d "$src" ] || exit 0

# Generated content is made again when its maker changed: the demo's sounds
# become the boot pack Sounds.qpk.
mkcontent="$build/tools/mkcontent"
sounds="$src/Packs/Boot/Sounds.qpk.d"
if want sounds && [ -x "$mkcontent" ] && { [ ! -d "$sounds" ] || [ "$mkcontent" -nt "$sounds" ]; }; then
  rm -rf "$sounds.tmp"
  "$mkcontent" sounds "$sounds.tmp"
  rm -rf "$sounds"
  mv "$sounds.tmp" "$sounds"
  echo "pack-demo: generated the demo sounds"
fi

# The editor's brush patterns (mkcontent) become the boot pack Patterns.qpk.
patterns="$src/Packs/Boot/Patterns.qpk.d"
if want patterns && [ -x "$mkcontent" ] && { [ ! -d "$patterns" ] || [ "$mkcontent" -nt "$patterns" ]; }; then
  rm -rf "$patterns.tmp"
  "$mkcontent" patterns "$patterns.tmp"
  rm -rf "$patterns"
  mv "$patterns.tmp" "$patterns"
  echo "pack-demo: generated the editor's brush patterns"
fi

# The demo's textures (tools/assetgen) become the boot pack Textures.qpk.
assetgen="$build/tools/assetgen"
textures="$src/Packs/Boot/Textures.qpk.d"
if want textures && [ -x "$assetgen" ] && { [ ! -d "$textures" ] || [ "$assetgen" -nt "$textures" ]; }; then
  rm -rf "$textures.tmp"
  "$assetgen" textures "$textures.tmp"
  rm -rf "$textures"
  mv "$textures.tmp" "$textures"
  echo "pack-demo: generated the demo textures"
fi

# The demo's material set: demo/materials/demo.xml written by assetgen as
# Materials/demo.mtlbin (with ".materials" and ".strings") in Materials.qpk.
mtlsrc="$root/demo/materials/demo.xml"
materials="$src/Packs/Boot/Materials.qpk.d"
if want materials && [ -x "$assetgen" ] && { [ ! -d "$materials" ] || [ "$assetgen" -nt "$materials" ] || [ "$mtlsrc" -nt "$materials" ]; }; then
  rm -rf "$materials.tmp"
  "$assetgen" materials "$mtlsrc" "$materials.tmp/Materials/demo.mtlbin"
  rm -rf "$materials"
  mv "$materials.tmp" "$materials"
  echo "pack-demo: generated the demo materials"
fi

# The demo's models and animations: made as glTF by mkcontent, converted by
# vmdl (its lines list each model and animation) and packed into the boot
# pack Models.qpk, whose root is the main asset folder.
vmdl="$build/tools/vmdl"
models="$src/Packs/Boot/Models.qpk.d"
if want models && [ -x "$mkcontent" ] && [ -x "$vmdl" ] &&
   { [ ! -d "$models" ] || [ "$mkcontent" -nt "$models" ] || [ "$vmdl" -nt "$models" ]; }; then
  work="$(mktemp -d)"
  "$mkcontent" models "$work/gltf"
  mkdir -p "$work/assets"
  rm -rf "$models.tmp"
  mkdir -p "$models.tmp"
  # Each conversion reads only its own glTF file: they run side by side,
  # each from the asset folder, the root of the names it writes.
  in_assets() { cd "$work/assets" && exec "$@"; }
  packed=()
  singles=()
  while read -r kind source target name depth; do
    mkdir -p "$work/assets/$(dirname "$target")"
    if [ "$kind" = anim ]; then
      in_background in_assets "$vmdl" anim "$work/gltf/$source" "$target" --model "$name"
    else
      in_background in_assets "$vmdl" model "$work/gltf/$source" "$target" --name "$name" ${depth:+--depth "$depth"}
    fi
    if [ "$kind" = single ]; then
      singles+=("$target")
    else
      packed+=("$target")
      [ -z "$depth" ] || packed+=("$depth")
    fi
  done < "$work/gltf/models.txt"
  wait_all
  for target in "${singles[@]}"; do
    # Kept as a file of its own, for the mesh cache.
    mkdir -p "$models.tmp/$(dirname "$target")"
    cp "$work/assets/$target" "$models.tmp/$target"
  done
  (cd "$work/assets" && "$vmdl" pack "$models.tmp" "${packed[@]}")
  rm -rf "$work" "$models"
  mv "$models.tmp" "$models"
  echo "pack-demo: generated the demo models"
fi

# The demo's movies, made by vmov from procedural pictures: the intro with
# mkcontent's tone sweep, and the menu's looping logo with alpha.
vmov="$build/tools/vmov"
movies="$src/Packs/Boot/Movies.qpk.d"
if want movies && [ -x "$mkcontent" ] && [ -x "$vmov" ] &&
   { [ ! -d "$movies" ] || [ "$mkcontent" -nt "$movies" ] || [ "$vmov" -nt "$movies" ] ||
     [ "${BASH_SOURCE[0]}" -nt "$movies" ]; }; then
  work="$(mktemp -d)"
  "$mkcontent" sweep "$work/sweep.wav"
  rm -rf "$movies.tmp"
  mkdir -p "$movies.tmp/Movies"
  "$vmov" make "$movies.tmp/Movies/intro.vmv" --size 320x180 --fps 15 --key 15 --procedural intro --count 45 \
    --wav "$work/sweep.wav" >/dev/null
  "$vmov" make "$movies.tmp/Movies/logo.vmv" --size 64x64 --fps 15 --key 30 --alpha --procedural logo --count 32 >/dev/null
  rm -rf "$work" "$movies"
  mv "$movies.tmp" "$movies"
  echo "pack-demo: generated the demo movies"
fi

# One pack from its source folder, when something in the folder is newer.
make_pack() {
  local dir="$1" rel out packdir
  rel="${dir#"$src"/}"
  out="$root/demo/${rel%.d}"
  if [ -f "$out" ] && [ -z "$(find "$dir" -newer "$out" -print -quit)" ]; then
    return 0
  fi
  mkdir -p "$(dirname "$out")"
  rm -f "$out.tmp"
  # A source folder holding only ".keep" (git keeps no empty folder) makes an empty pack.
  packdir="$dir"
  if [ "$(ls -A "$dir")" = ".keep" ]; then
    packdir="$(mktemp -d)"
  fi
  "$qpk" create "$out.tmp" "$packdir" ${PACK_DEMO_CODEC:-}
  [ "$packdir" = "$dir" ] || rmdir "$packdir"
  mv -f "$out.tmp" "$out"
  echo "pack-demo: ${out#"$root"/}"
}
# Each pack has a folder and a file of its own: they are made side by side.
if want packs; then
  while IFS= read -r -d '' dir; do
    in_background make_pack "$dir"
  done < <(find "$src" -type d -name '*.qpk.d' -print0 | sort -z)
  wait_all
fi

# The demo map: the engine runs pelgin/demo/demomap.lua from the boot pack
# ("-mapgen" with a scratch map holding only mapdata.lua to open a world
# on), which saves the map into a writable folder of its own and logs
# it ("made AppData/DemoMap/ at <folder>") with the grid files' MD5 and the
# passability hash; that folder then takes the place of demo/Maps/Demo/ (the
# old one moved aside first and removed last). Nothing is drawn in that run.
verdano="$build/Verdano/verdano"
map="$root/demo/Maps/Demo"
mapscripts=("$src/Packs/Boot/Base.qpk.d/pelgin/demo/demomap.lua" "$src/Packs/Boot/Base.qpk.d/pelgin/demo/mapsave.lua")
stale=0
[ -f "$map/height.grid" ] || stale=1
# The map is made again when its scripts or the engine that makes it changed.
for f in "${mapscripts[@]}" "$verdano"; do
  if [ "$f" -nt "$map/height.grid" ]; then stale=1; fi
done
if want map && [ -x "$verdano" ] && [ "$stale" = 1 ]; then
  maplog="$build/demomap.log"
  # A script that fails before it quits would leave the engine running.
  rm -rf "$map.gen" && mkdir -p "$map.gen" && cp "$map/mapdata.lua" "$map.gen/"
  # The run gets a data and runtime folder of its own: the user's engine
  # data stays untouched, and an engine the user has open (one instance per
  # runtime folder) does not stop it.
  maphome="$(mktemp -d)"
  trap 'rm -rf "$maphome"' EXIT
  mkdir -m 700 "$maphome/run"
  # The map is made by script alone: the run draws nothing and opens no
  # dialog (VERDANO_TEST), which leaves its grids byte for byte the same.
  (cd "$root/demo" && VERDANO_TEST=1 XDG_DATA_HOME="$maphome/data" XDG_RUNTIME_DIR="$maphome/run" \
    timeout 300 "$verdano" -mapgen Maps/Demo.gen/ >"$maplog" 2>&1) || true
  rm -rf "$map.gen"
  made="$(sed -n 's/^.*demo map: made AppData\/DemoMap\/ at \(.*\)$/\1/p' "$maplog" | tail -n 1)"
  if [ -z "$made" ] || [ ! -f "$made/height.grid" ]; then
    echo "pack-demo: making the demo map failed (see $maplog):" >&2
    grep "demo map:" "$maplog" >&2 || tail -n 20 "$maplog" >&2
    exit 1
  fi
  grep "demo map:" "$maplog" | sed 's/^.*demo map: /pack-demo: map: /'
  rm -rf "$map.new" "$map.old"
  cp -r "$made" "$map.new"
  [ ! -d "$map" ] || mv "$map" "$map.old"
  mv "$map.new" "$map"
  rm -rf "$map.old"
fi
