#!/usr/bin/env bash
# Rewrites tests/tsan/ThreadEngineSources.txt, the engine sources the
# ThreadSanitizer build compiles. Run it after adding or changing a thread
# test whose link then reports undefined engine symbols (or, to drop sources
# the tests no longer reach, now and then). It builds the thread tests
# against the whole engine once, in a build folder of its own, and lists the
# sources their code reaches (scripts/tsan-sources.py). The small thread
# programs that link an engine library take from it only what the main
# program reaches too; their links would name anything more.
#   bash scripts/tsan-sources.sh [build folder]   (JOBS=n, default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/tsan-sources}"
list="$root/tests/tsan/ThreadEngineSources.txt"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANO_TSAN=ON \
  -DVERDANO_TSAN_TESTS_ONLY=OFF -DVERDANO_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--emit-relocs" >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target tsan_threads

sources="$(python3 "$root/scripts/tsan-sources.py" "$root" "$build" "$build/tests/tsan_threads")"
{
  grep '^#' "$list"
  printf '%s\n' "$sources"
} > "$list.tmp"
mv "$list.tmp" "$list"
echo "tsan-sources: $(printf '%s\n' "$sources" | wc -l) engine sources in $list"
