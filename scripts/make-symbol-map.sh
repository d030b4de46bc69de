#!/usr/bin/env bash
# Writes the symbol map of an executable beside it (name.map): the crash
# report reads it to turn addresses into function names.
set -euo pipefail
exe="$1"
map="$2"
{
  echo " Symbols of $(basename "$exe")"
  echo
  echo "  Address          Type  Name"
  echo
  nm -C -n --defined-only "$exe" | awk 'NF >= 3 && $1 ~ /^[0-9a-fA-F]+$/'
  echo
} > "$map.tmp"
mv "$map.tmp" "$map"
