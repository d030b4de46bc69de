#!/usr/bin/env bash
# Fails when a build's output holds a compiler warning about the engine's own
# code: the sources under Corvel/, Pelgin/, Vistra/ and Verdano/ and the
# tests, tools, benchmarks and fuzz targets (tests/, tools/, bench/, fuzz/),
# including warnings inside standard-library headers whose last call site
# ("inlined from ... at <file>") is one of them. The fetched third-party
# sources are left out.
# A false positive is silenced at its line with a comment.
#   scripts/check-warnings.sh <build output file>
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <build output file>" >&2; exit 2; }
found="$(awk '
  function ours(path) {
    return path ~ /(^|\/)(Corvel|Pelgin|Vistra|Verdano|tests|tools|bench|fuzz)\// && path !~ /(^|\/)third_party\//
  }
  /^\[[0-9]+\/[0-9]+\] / { site = "" }
  / inlined from .* at [^ ]+:[0-9]+:[0-9]+[:,]$/ {
    s = $NF; sub(/[:,]$/, "", s)
    if (site == "" && s !~ /^\/usr\/include\//) site = s
  }
  /^[^ :]+:[0-9]+:[0-9]+: warning: / {
    split($0, part, ":")
    if (ours(part[1]) || (part[1] ~ /^\/usr\/include\// && ours(site)))
      print (part[1] ~ /^\/usr\/include\// ? site " (in " part[1] ")" : $0)
    site = ""
  }' "$1" | sort -u)"
if [ -n "$found" ]; then
  echo "check-warnings: the build warned about the engine's own code:" >&2
  echo "$found" >&2
  exit 1
fi
