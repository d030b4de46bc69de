// The demo's fonts, copied from the system's font packages with their
// licences beside them: the Droid fallback face (CJK, for the "windows"
// rasterizer) as "Fonts/DroidSans.ttf", DejaVu Sans in "Fonts/" and its bold
// face in "Common/Fonts/", which is read later, so the regular face is the
// first TrueType record whatever order a folder lists its files in.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "agFiles.h"

namespace AssetGen {

namespace {

struct FontCopy
{
  const char* pSource;
  const char* pTarget;
  bool bRequired; // a missing required file is reported
};

const FontCopy kFonts[] = {
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "Fonts/DroidSans.ttf", true},
    {"/usr/share/doc/fonts-droid-fallback/copyright", "Fonts/DroidSans.LICENSE.txt", false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Fonts/DejaVuSans.ttf", true},
    {"/usr/share/doc/fonts-dejavu-core/copyright", "Fonts/DejaVuSans.LICENSE.txt", false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "Common/Fonts/DejaVuSans-Bold.ttf", true},
    {"/usr/share/doc/fonts-dejavu-core/copyright", "Common/Fonts/DejaVuSans-Bold.LICENSE.txt", false},
};

Bytes ReadWhole(const char* pPath)
{
  std::ifstream in(pPath, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

bool WriteDemoFonts(const std::string& root)
{
  for (const FontCopy& f : kFonts) {
    Bytes bytes = ReadWhole(f.pSource);
    if (bytes.empty()) {
      // Texts in that face then draw nothing (or from another face); the rest of the demo runs.
      if (f.bRequired)
        std::fprintf(stderr, "assetgen: font %s missing (install fonts-droid-fallback, fonts-dejavu-core)\n",
                     f.pSource);
      continue;
    }
    if (!WriteBelow(root, f.pTarget, bytes))
      return false;
  }
  return true;
}

} // namespace AssetGen
