#!/usr/bin/env bash
# The engine's two entry points on a Debian 12 machine:
#   ./build.sh run [engine arguments]  - set up, build optimised and start the engine on demo/
#   ./build.sh test                    - set up, build with sanitizers and run every test
# Both install what is missing and reuse what is already installed and built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

usage() {
  echo "usage: $0 run [arguments] | test" >&2
  exit 2
}

[ $# -ge 1 ] || usage
what="$1"
shift

bash scripts/setup.sh

case "$what" in
  run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVERDANO_TESTS=OFF -DVERDANO_BENCHMARKS=OFF >/dev/null
    cmake --build build/release -j "$jobs"
    if [ -x scripts/pack-demo.sh ]; then
      bash scripts/pack-demo.sh build/release
    fi
    [ -f demo/Maps/Demo/height.grid ] || build/release/tools/demomap demo/Maps/Demo
    cd demo
    exec ../build/release/Verdano/verdano "$@"
    ;;
  test)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANO_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null
    cmake --build build/asan -j "$jobs"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300
    ;;
  *)
    usage
    ;;
esac
