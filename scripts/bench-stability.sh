#!/usr/bin/env bash
# Runs every benchmark program of a release build several times, with the
# heap kept (the benchmarks' own setting) and with the allocator's defaults
# (VERDANO_BENCH_HEAP=default), and prints for each ratio the benchmarks print
# its median and spread over the runs, per heap setting and per clock.
#
#   scripts/bench-stability.sh [-b build/release] [-n 3] [-j 1] [-f REGEX]
#                              [-o OUTDIR] [-l 60] [-k 600] [-H "kept default"]
#                              [-s OUTDIR]
#
#   -b  build folder holding bench/bench_*          (build/release)
#   -n  runs of each program per heap setting        (3)
#   -j  programs run side by side                    (1)
#   -f  only programs whose name matches this regex  (all)
#   -o  folder for each run's log and the summary    (a new /tmp folder)
#   -l  seconds after which a run is named as slow   (60)
#   -k  seconds after which a run is stopped         (600)
#   -H  heap settings to run                         ("kept default")
#   -s  only summarise the logs already in OUTDIR
#
# The runs go round by round (every program and heap setting once, then the
# next round), so that a change in the machine's load falls on all of them
# alike rather than on one program's three runs. A ratio's spread is the
# largest distance of a run from the median, in per cent of the median; one
# over the limit (20 %, VERDANO_STABLE_LIMIT) is flagged. Exit status 1 when a
# run failed or a ratio is unstable.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
runs=3
jobs=1
filter='.'
out=""
slow=60
kill_after=600
heaps="kept default"
summary_only=0

while getopts "b:n:j:f:o:l:k:H:s:" opt; do
  case "$opt" in
  b) build="$OPTARG" ;;
  n) runs="$OPTARG" ;;
  j) jobs="$OPTARG" ;;
  f) filter="$OPTARG" ;;
  o) out="$OPTARG" ;;
  l) slow="$OPTARG" ;;
  k) kill_after="$OPTARG" ;;
  H) heaps="$OPTARG" ;;
  s) out="$OPTARG"; summary_only=1 ;;
  *) sed -n '7,19p' "$0" >&2; exit 2 ;;
  esac
done

[ -n "$out" ] || out="$(mktemp -d /tmp/bench-stability.XXXXXX)"
mkdir -p "$out"
# Each run starts in the output folder: the paths must not depend on where
# the script was started.
build="$(cd "$build" && pwd)"
out="$(cd "$out" && pwd)"

# One run: name heap round. Writes NAME.HEAP.ROUND.log and a line
# "name heap round status seconds" to runs.txt.
run_one() {
  local name="$1" heap="$2" round="$3"
  local log="$out/$name.$heap.$round.log" start end status
  start=$(date +%s.%N)
  if [ "$heap" = default ]; then
    (cd "$out" && VERDANO_BENCH_HEAP=default timeout -k 10 "$kill_after" "$build/bench/$name") >"$log" 2>&1
  else
    (cd "$out" && env -u VERDANO_BENCH_HEAP timeout -k 10 "$kill_after" "$build/bench/$name") >"$log" 2>&1
  fi
  status=$?
  end=$(date +%s.%N)
  local secs
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  # One short line per run: appends of this size do not interleave.
  echo "$name $heap $round $status $secs" >>"$out/runs.txt"
  echo "$(date -u +%H:%M:%S) $name $heap run $round: exit $status, $secs s" >&2
}
export -f run_one
export out build kill_after

if [ "$summary_only" = 0 ]; then
  mapfile -t programs < <(find "$build/bench" -maxdepth 1 -type f -executable -name 'bench_*' -printf '%f\n' |
    grep -E -- "$filter" | sort)
  if [ "${#programs[@]}" = 0 ]; then
    echo "bench-stability: no benchmark programs in $build/bench match '$filter'" >&2
    exit 2
  fi
  echo "bench-stability: ${#programs[@]} programs, $runs runs, heap: $heaps, $jobs side by side; logs in $out" >&2
  : >"$out/runs.txt"
  for ((round = 1; round <= runs; ++round)); do
    for name in "${programs[@]}"; do
      for heap in $heaps; do
        printf '%s %s %s\n' "$name" "$heap" "$round"
      done
    done
  done | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _
fi

python3 - "$out" "$slow" "${VERDANO_STABLE_LIMIT:-20}" <<'EOF' | tee "$out/summary.txt"
import collections, glob, os, re, statistics, sys

out, slow, limit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
line_re = re.compile(r"^(.*?)\s+real\s+(\S+)\s+cpu\s+(\S+)\s+\(median of")

# ratios[(program, what)][heap][clock] -> list of values over the runs
ratios = collections.defaultdict(lambda: collections.defaultdict(lambda: collections.defaultdict(list)))
for log in sorted(glob.glob(os.path.join(out, "*.log"))):
    program, heap, _ = os.path.basename(log)[:-4].rsplit(".", 2)
    seen = collections.Counter()
    with open(log, errors="replace") as f:
        for line in f:
            m = line_re.match(line.rstrip("\n"))
            if not m:
                continue
            what = m.group(1).strip()
            # A program may print the same label twice (e.g. per case).
            seen[what] += 1
            if seen[what] > 1:
                what = "%s #%d" % (what, seen[what])
            for clock, text in (("real", m.group(2)), ("cpu", m.group(3))):
                try:
                    ratios[(program, what)][heap][clock].append(float(text))
                except ValueError:
                    pass

def spread(values):
    """Median and the largest distance from it in per cent of it."""
    med = statistics.median(values)
    if med == 0:
        return med, float("inf") if max(values) != min(values) else 0.0
    return med, 100.0 * max(abs(v - med) for v in values) / abs(med)

failed, slow_runs = [], []
if os.path.exists(os.path.join(out, "runs.txt")):
    for line in open(os.path.join(out, "runs.txt")):
        name, heap, rnd, status, secs = line.split()
        if status != "0":
            failed.append("%s (%s heap, run %s): exit %s%s" % (name, heap, rnd, status,
                          ", stopped after the time limit" if status in ("124", "137") else ""))
        if float(secs) > slow:
            slow_runs.append("%s (%s heap, run %s): %s s" % (name, heap, rnd, secs))

heaps = sorted({h for r in ratios.values() for h in r}, key=lambda h: (h != "kept", h))
print("Spread = largest distance of a run from the median, in %% of the median; "
      "'!' marks one over %g %%." % limit)
print("%-24s %-58s %-5s %s" % ("program", "ratio", "clock",
      "   ".join("%-6s median  spread runs" % h for h in heaps)))
unstable = 0
for (program, what) in sorted(ratios):
    for clock in ("real", "cpu"):
        cells, flag = [], False
        for heap in heaps:
            values = ratios[(program, what)][heap][clock]
            if not values:
                cells.append("%-6s %8s %7s %4s" % (heap, "-", "-", 0))
                continue
            med, pct = spread(values)
            bad = len(values) > 1 and pct > limit
            flag |= bad
            cells.append("%-6s %#8.4g %6.1f%%%s %3d" % (heap, med, pct, "!" if bad else " ", len(values)))
        unstable += flag
        print("%-24s %-58s %-5s %s" % (program.replace("bench_", ""), what[:58], clock, "   ".join(cells)))

print("\n%d ratio clocks over %g %%." % (unstable, limit))
print("Runs that failed: %s" % ("none" if not failed else ""))
for f in failed:
    print("  " + f)
print("Runs over %g s: %s" % (slow, "none" if not slow_runs else ""))
for s in slow_runs:
    print("  " + s)
sys.exit(1 if failed or unstable else 0)
EOF
