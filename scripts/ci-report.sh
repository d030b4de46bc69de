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
# is the time of its last build. A step of several outputs (a test program and
# the suite list written beside it, under two spellings of its path) has one
# line for each, with the same times and command: it is listed once, by the
# first output it names. Outputs the build no longer has (a batch of sources
# renamed, a target removed) are left out.
steps() {
  local outputs
  outputs="$(mktemp)"
  ninja -C "$dir" -t targets all 2>/dev/null | sed 's/: [^:]*$//' >"$outputs"
  awk -F'\t' -v want="$1" '
    FNR == NR { current[$0] = 1; have = 1; next }
    !/^#/ { step[$4] = $1 "\t" $2 "\t" $5; ms[$4] = $2 - $1; line[$4] = FNR }
    END {
      for (o in step) {
        if (have && !(o in current)) continue
        k = step[o]
        if (!(k in name) || line[o] < line[name[k]]) name[k] = o
        if (o ~ /\.(o|gch)$/) object[k] = 1
      }
      for (k in name)
        if ((k in object) == (want == "objects"))
          printf "%8.1f  %s\n", ms[name[k]] / 1000, name[k]
    }' "$outputs" "$dir/.ninja_log" | sort -rn
  rm -f "$outputs"
}
if [ -f "$dir/.ninja_log" ]; then
  objects="$(steps objects)"
  others="$(steps others)"
  printf '== The last build: %d compile steps (%.0f s), %d other steps (%.0f s) ==\n' \
    "$(grep -c . <<<"$objects")" "$(awk '{ s += $1 } END { print s }' <<<"$objects")" \
    "$(grep -c . <<<"$others")" "$(awk '{ s += $1 } END { print s }' <<<"$others")"
  echo "== Slowest translation units of the last build (s) =="
  head -n "$count" <<<"$objects"
  echo "== Slowest links and other steps of the last build (s) =="
  head -n "$count" <<<"$others"
fi

# ctest prints "  n/N Test   #k: Name ......   Passed    1.23 sec".
if [ -n "$ctest_out" ] && [ -f "$ctest_out" ]; then
  echo "== Slowest tests (s) =="
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*[^0-9]*([0-9]+\.[0-9]+) sec$/\2  \1/p' "$ctest_out" \
    | sort -rn | head -n "$count" | awk '{ printf "%8.2f  %s\n", $1, $2 }'
fi
