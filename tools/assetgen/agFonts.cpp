// The demo's font: the system's Droid fallback face (DejaVu Sans when it is
// missing) copied into the boot pack as "Fonts/DroidSans.ttf".
#include <cstdio>
#include <fstream>
#include <iterator>

#include "agFiles.h"

namespace AssetGen {

bool WriteDemoFonts(const std::string& root)
{
  static const char* const kSources[] = {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  for (const char* pSource : kSources) {
    std::ifstream in(pSource, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty())
      return WriteBelow(root, "Fonts/DroidSans.ttf", bytes);
  }
  // Text labels then draw nothing; the rest of the demo runs.
  std::fprintf(stderr, "assetgen: no system font to copy (install fonts-droid-fallback)\n");
  return true;
}

} // namespace AssetGen
