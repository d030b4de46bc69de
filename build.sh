#!/usr/bin/env bash
# The engine's two entry points on a Debian 12 machine:
#   ./build.sh run [engine arguments]  - set up, build optimised and start the engine on demo/
#   ./build.sh test                    - set up, build with sanitizers and run every test
# JOBS limits the parallel build and test jobs (default: the number of cores).
# Both install what is missing and reuse what is already installed and built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

usage() {
  echo "usage: $0 run [arguments] | test" >&2
  exit 2
}

# The demo's web server (tests/web/httpd.py serving demo/www) runs beside the
# engine: its port, the first line it prints, goes to the engine as
# "-webport <port>", and the server is ended by its PID when this script
# exits. The course asks for its pages late in the run, so the server waits
# longer than its default minute for them. Without python3 or a port the
# demo skips its web requests.
web_pid=""
web_port=""
web_out=""
stop_web_server() {
  if [ -n "$web_pid" ]; then
    kill "$web_pid" 2>/dev/null || true
    wait "$web_pid" 2>/dev/null || true
  fi
  [ -z "$web_out" ] || rm -f "$web_out"
}
start_web_server() {
  command -v python3 >/dev/null || return 0
  web_out="$(mktemp)"
  trap stop_web_server EXIT
  trap 'exit 130' INT TERM
  python3 tests/web/httpd.py --root demo/www --idle 600 >"$web_out" 2>/dev/null &
  web_pid=$!
  for _ in $(seq 50); do
    # Only a whole first line: the port may still be on its way.
    if [ "$(wc -l <"$web_out")" -ge 1 ]; then
      web_port="$(head -n 1 "$web_out" | tr -dc '0-9')"
      [ -z "$web_port" ] || return 0
      break
    fi
    kill -0 "$web_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "build.sh: the demo web server did not start; the web demo is skipped" >&2
  web_port=""
}

# ---- Stage timing: each stage prints its wall-clock time as it ends, and
# the list of all of them is printed again at exit (the CI log's summary).
stage_log=""
stage_name=""
stage_t0=0
stage_begin() {
  stage_name="$1"
  stage_t0=$(date +%s)
}
stage_end() {
  local took=$(( $(date +%s) - stage_t0 ))
  echo "build.sh: stage $stage_name took $took s"
  stage_log+="$(printf '  %-10s %5d s' "$stage_name" "$took")"$'\n'
}
print_stages() {
  [ -z "$stage_log" ] || printf 'build.sh: time by stage\n%s' "$stage_log"
}
# ---- end of stage timing

# After a headless course ran to its close: no shot written once the UI
# scenario took its test panels off the screen shows them (tools/shotcheck).
check_demo_shots() {
  local data="${XDG_DATA_HOME:-$HOME/.local/share}/Verdano" log
  log=$(ls -t "$data"/logs/* 2>/dev/null | head -n 1)
  [ -n "$log" ] && grep -q "demo course: course 8" "$log" || return 0
  ../build/release/tools/shotcheck "$log" "$data/shots"
}

[ $# -ge 1 ] || usage
what="$1"
shift

stage_begin set-up
bash scripts/setup.sh
stage_end

case "$what" in
  run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVERDANO_TESTS=OFF -DVERDANO_BENCHMARKS=OFF >/dev/null
    cmake --build build/release -j "$jobs"
    if [ -x scripts/pack-demo.sh ]; then
      bash scripts/pack-demo.sh build/release
    fi
    start_web_server
    cd demo
    status=0
    ../build/release/Verdano/verdano ${web_port:+-webport "$web_port"} "$@" || status=$?
    [ "$status" -ne 0 ] || check_demo_shots || status=$?
    exit "$status"
    ;;
  test)
    stage_begin configure
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANO_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" >/dev/null
    stage_end
    stage_begin build
    # The output is kept: a warning about the engine's own code fails the build.
    cmake --build build/asan -j "$jobs" 2>&1 | tee build/asan/build-output.txt
    bash scripts/check-warnings.sh build/asan/build-output.txt
    stage_end
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    # What stays allocated inside SDL itself (see the file) is no leak of ours.
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-sdl.supp:print_suppressions=0}"
    stage_begin test
    status=0
    ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300 \
      | tee build/asan/ctest-output.txt || status=$?
    stage_end
    # A CI machine's disk may be nearly full: once the sanitizer tests have
    # run there, their build keeps only what the report below reads (the
    # programs and ninja's log), not the objects and libraries they were
    # linked from, before the second build starts.
    if [ -n "${CI:-}" ]; then
      find build/asan \( -name '*.o' -o -name '*.a' -o -name '*.gch' \) -delete
    fi
    # The thread tests once more under ThreadSanitizer, in a build of their
    # own that holds only them and the engine sources they reach
    # (tests/tsan/ThreadTests.cmake, ThreadEngineSources.txt). Unoptimised:
    # the checker instruments every access at any level, optimising costs a
    # quarter of this build's compile time, and the tests take no longer.
    stage_begin thread-tests
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANO_TSAN=ON -DVERDANO_TSAN_TESTS_ONLY=ON \
      -DVERDANO_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" >/dev/null
    cmake --build build/tsan -j "$jobs" --target thread_tests
    ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 || status=$?
    stage_end
    # ---- Where the time went: slowest compiles, links and tests.
    bash scripts/ci-report.sh build/asan build/asan/ctest-output.txt 10 || true
    print_stages
    exit "$status"
    ;;
  *)
    usage
    ;;
esac
