#!/usr/bin/env bash
# Prints where a sanitizer build spent its time: the slowest translation units
# and links of the last build (from the build folder's .ninja_log) and the
# slowest tests of the last ctest run (from its output, saved by build.sh).
#   scripts/ci-report.sh <build folder> [ctest output file] [how many]
set -u

dir="${1:?usage: $0 <build folder> [ctest output] [count]}"
ctest_out="${2:-}"
count="${3:-10}"

# .ninja_log keeps one line per output and build: the last line for an output
# is the time of its last build. Outputs the build no longer has (a batch of
# sources renamed, a target removed) are left out.
steps() {
  local outputs
  outputs="$(mktemp)"
  ninja -C "$dir" -t targets all 2>/dev/null | sed 's/: [^:]*$//' >"$outputs"
  awk -F'\t' -v want="$1" '
    FNR == NR { current[$0] = 1; have = 1; next }
    !/^#/ { ms[$4] = $2 - $1 }
    END { for (o in ms)
            if ((!have || o in current) && ((o ~ /\.(o|gch)$/) == (want == "objects")))
              printf "%8.1f  %s\n", ms[o] / 1000, o }' \
    "$outputs" "$dir/.ninja_log" | sort -rn | head -n "$count"
  rm -f "$outputs"
}
if [ -f "$dir/.ninja_log" ]; then
  echo "== Slowest translation units of the last build (s) =="
  steps objects
  echo "== Slowest links and other steps of the last build (s) =="
  steps others
fi

# ctest prints "  n/N Test   #k: Name ......   Passed    1.23 sec".
if [ -n "$ctest_out" ] && [ -f "$ctest_out" ]; then
  echo "== Slowest tests (s) =="
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*[^0-9]*([0-9]+\.[0-9]+) sec$/\2  \1/p' "$ctest_out" \
    | sort -rn | head -n "$count" | awk '{ printf "%8.2f  %s\n", $1, $2 }'
fi
