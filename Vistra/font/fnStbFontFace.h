// The engine's own TrueType face: whole-pixel metrics from the font's
// vertical metrics, one line of UTF-8 measured and drawn as white with the
// coverage in alpha. It picks its font from the TrueType font list. No lock:
// Render uses only its own storage, so faces draw while others measure.
#pragma once

#include "Vistra/font/fnFontFace.h"

namespace Vistra {

struct TrueTypeFont;

class CStbFontFace final : public IFontFace
{
public:
  // False only when no TrueType font is registered.
  bool Init(FontDesc& desc) override;
  // (0, 0)-(width, line height); pA gets the first glyph's overhang to the
  // left (0 or negative), pB what the pen runs past the last glyph's ink.
  Corvel::Box Measure(const char* pText, int32_t* pA = nullptr, int32_t* pB = nullptr) override;
  // Ors the glyphs into a cleared buffer; cut at its edges.
  void Render(const char* pText, uint32_t* pPixels, int32_t nPitch, int32_t nRows) override;
  bool HasGlyphs(const char* pText) override;

  const TrueTypeFont* GetFont() const { return m_pFont; }
  int32_t GetUnitsPerPixel() const { return m_nUnitsPerPixel; }
  int32_t GetHalfUnit() const { return m_nHalfUnit; }
  int32_t GetBaseline() const { return m_nBaseline; }
  int32_t GetLineHeight() const { return m_nLineHeight; }

private:
  const TrueTypeFont* m_pFont = nullptr;
  int32_t m_nUnitsPerPixel = 1;
  int32_t m_nHalfUnit = 0;
  int32_t m_nBaseline = 0;
  int32_t m_nLineHeight = 0;
};

} // namespace Vistra
