#!/usr/bin/env bash
# Fails when code below the application shell includes one of the shell's
# headers (Pelgin/app/): the core, the script host, the world and the
# renderer reach the shell only through interfaces they own, which the shell
# implements and hands down at start-up. Only the shell itself and the
# product may include them.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
dirs=()
for d in Corvel Pelgin Vistra; do
  [ -d "$d" ] && dirs+=("$d")
done
hits=""
if [ ${#dirs[@]} -gt 0 ]; then
  hits=$(grep -rnE '#include[[:space:]]*"Pelgin/app/' "${dirs[@]}" --include='*.cpp' --include='*.h' \
    | grep -v '^Pelgin/app/' || true)
fi
if [ -n "$hits" ]; then
  echo "shell headers included below the shell:"
  echo "$hits"
  exit 1
fi
echo "shell headers stay in the shell"
