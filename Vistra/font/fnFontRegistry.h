// Inside the font code: the registered memory fonts and the FreeType library
// they share. Creating and freeing FreeType faces goes through here, under
// the registry's lock, since the library is shared between faces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Vistra {

struct MemoryFont
{
  uintptr_t uHandle = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  int32_t nFaceIndex = 0;
  std::string family, style, postscript; // as the file names them
  bool bBold = false, bItalic = false;
};

// The best registered font for the family and style: a family, full or
// PostScript name equal to the request wins over one that starts with it;
// among those the style flags decide; any font before none. False when none
// is registered.
bool ChooseMemoryFont(const std::string& family, bool bBold, bool bItalic, MemoryFont& out);
// Every registered font in registration order (a copy, taken under the lock).
std::vector<MemoryFont> GetMemoryFonts();
// A FreeType face over the font's bytes (null on failure) and its release.
FT_Face OpenFontFace(const MemoryFont& font);
void CloseFontFace(FT_Face face);

} // namespace Vistra
