#!/usr/bin/env bash
# Fails when engine code outside Corvel/os includes a system header of the OS
# or of the platform libraries (SDL, libcurl, Ogg Vorbis): all such calls go
# through the OS layer. GL and EGL headers stay in Vistra/device/gl.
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
# GL and EGL belong to the device layer's GL back end alone.
gl_hits=$(grep -rnE '#include <(GL|EGL|KHR|GLES[0-9]*)/' Corvel Pelgin Vistra Verdano --include='*.cpp' --include='*.h' |
  grep -v '^Vistra/device/gl/' || true)
if [ -n "$gl_hits" ]; then
  echo "GL or EGL headers outside Vistra/device/gl:"
  echo "$gl_hits"
  exit 1
fi
echo "OS headers stay in Corvel/os"
