#!/usr/bin/env bash
# Fails when a build's output holds a compiler warning about the engine's own
# code: tools, tests and benchmarks included, standard-library headers
# included (their warnings come from our calls), the fetched third-party
# sources (third_party/) left out. A false positive is silenced at its line
# with a comment saying why.
#   scripts/check-warnings.sh <build output file>
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <build output file>" >&2; exit 2; }
found="$(grep -E '^[^ :]+:[0-9]+:[0-9]+: warning: ' "$1" | grep -v '/third_party/' | sort -u || true)"
if [ -n "$found" ]; then
  echo "check-warnings: the build warned about the engine's own code:" >&2
  echo "$found" >&2
  exit 1
fi
