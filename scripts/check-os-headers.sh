#!/usr/bin/env bash
# Fails when engine code outside Corvel/os includes a system header of the OS
# or of the platform libraries (SDL, libcurl, Ogg Vorbis): all such calls go
# through the OS layer.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
pattern='#include <(unistd|fcntl|dirent|pthread|signal|spawn|poll|pwd|link|dlfcn|strings|termios|ucontext|netdb|SDL[A-Za-z0-9_]*|vorbis/[a-z]+|ogg/[a-z]+|curl/[a-z]+|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'
hits=$(grep -rnE "$pattern" Corvel Pelgin Vistra Verdano --include='*.cpp' --include='*.h' | grep -v '^Corvel/os/' || true)
if [ -n "$hits" ]; then
  echo "system headers outside Corvel/os:"
  echo "$hits"
  exit 1
fi
echo "OS headers stay in Corvel/os"
