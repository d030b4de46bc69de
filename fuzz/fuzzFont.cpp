// libFuzzer target: a TrueType or OpenType file registered as a font, then
// every font it gave measured and drawn by the engine's own face into a
// buffer with guard pixels after it, which must stay untouched.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Vistra/font/fnStbFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  using namespace Vistra;
  constexpr int32_t kWidth = 96, kRows = 40;
  constexpr size_t kGuard = 64;
  constexpr uint32_t kMark = 0xA5A5A5A5u;
  ClearTrueTypeFonts();
  AddTrueTypeFontFile(std::vector<uint8_t>(pData, pData + uSize));
  for (const auto& pFont : GetTrueTypeFonts()) {
    for (int32_t nSize : {9, 40}) {
      CStbFontFace face;
      FontDesc desc;
      desc.family = pFont->record.m_strFullName;
      desc.nSize = nSize;
      if (!face.Init(desc))
        abort();
      // Latin, a compound-prone pair, CJK and a character no font holds.
      const char* pText = "AB g\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
      face.Measure(pText);
      face.HasGlyphs(pText);
      std::vector<uint32_t> pixels(size_t(kWidth) * kRows + kGuard, kMark);
      face.Render(pText, pixels.data(), kWidth * 4, kRows); // pitch in bytes
      for (size_t i = size_t(kWidth) * kRows; i < pixels.size(); ++i)
        if (pixels[i] != kMark)
          abort();
    }
  }
  ClearTrueTypeFonts();
  return 0;
}
