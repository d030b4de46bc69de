#!/usr/bin/env bash
# Builds the libFuzzer targets of the script-world reader and the value
# serializer with clang (ASan + UBSan) into build/fuzz. Needs clang and
# libclang-rt-14-dev; not part of CI. Usage:
#   fuzz/build-persist-fuzzers.sh
#   build/fuzz/fuzzUnpersist -max_total_time=600 build/fuzz/corpus-unpersist
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/fuzz"
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$san -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$san -fsanitize=fuzzer-no-link" \
  -DVERDANO_TESTS=OFF -DVERDANO_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "${JOBS:-4}" --target Pelgin
for target in fuzzUnpersist fuzzUnserialize; do
  [ -f "$root/fuzz/$target.cpp" ] || continue
  clang++ -std=c++20 -g -O1 $san -fsanitize=fuzzer -I"$root" -I"$out/lua-gen/include" \
    "$root/fuzz/$target.cpp" "$out/Pelgin/libPelgin.a" "$out/Corvel/libCorvel.a" \
    "$out/libluasocket.a" "$out/liblfs.a" "$out/liblua51.a" -lz -lpthread -o "$out/$target"
  mkdir -p "$out/corpus-${target#fuzz}"
  FUZZ_WRITE_SEEDS="$out/corpus-${target#fuzz}" "$out/$target" || true
done
