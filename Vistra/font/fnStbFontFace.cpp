// The TrueType face over stb_truetype: font choice, metrics, measuring and
// the glyph bitmaps, each placed at sub-pixel accuracy in font units.
#include "Vistra/font/fnStbFontFace.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/font/fnTrueTypeFonts.h"

namespace Vistra {

namespace {

// UTF-8 to UTF-16 code units; a bad byte stands for itself.
std::u16string ToUtf16(const char* pText)
{
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : "");
  while (*p) {
    uint32_t c = *p++;
    int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three bytes to
    // follow. For C3 A9, 0xC3 leaves 3, and (3 << 6) | 0x29 gives 0xE9.
    if (nMore)
      c &= 0x3Fu >> nMore;
    // The closing zero is no continuation byte, so a sequence cut off at the end of the text
    // doesn't read past it.
    for (; nMore > 0 && (*p & 0xC0) == 0x80; --nMore)
      c = (c << 6) | (*p++ & 0x3Fu);
    if (c >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::string LowerName(const std::string& text)
{
  std::string out = text;
  for (char& c : out)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Measure and Render each read the setting once per call; a change between the two can make the
// drawn text differ from the measured width.
bool Subpixel() { return int(Pelgin::Var::vistra::STBTTSubpixel) != 0; }

// The advance and left bearing are in font units, while the box is in whole pixels relative to the
// pen and baseline, with y growing downwards.
struct GlyphPlace
{
  int nGlyph, nAdvance, nLsb;
  int x0, y0, x1, y1; // bitmap box
};

GlyphPlace Place(const stbtt_fontinfo& info, char16_t unit, float fScale)
{
  GlyphPlace g{};
  g.nGlyph = stbtt_FindGlyphIndex(&info, unit);
  stbtt_GetGlyphHMetrics(&info, g.nGlyph, &g.nAdvance, &g.nLsb);
  stbtt_GetGlyphBitmapBox(&info, g.nGlyph, fScale, fScale, &g.x0, &g.y0, &g.x1, &g.y1);
  return g;
}

// The glyph's coverage into scratch (gw x gh, stride gw), its outline moved
// right by nShift font units first. False when there is nothing to draw.
bool GlyphBitmap(const stbtt_fontinfo& info, const GlyphPlace& g, int nShift, float fScale, int gw, int gh,
                 std::vector<uint8_t>& scratch)
{
  if (gw <= 0 || gh <= 0)
    return false;
  stbtt_vertex* pVerts = nullptr;
  int nVerts = stbtt_GetGlyphShape(&info, g.nGlyph, &pVerts);
  if (nVerts <= 0) {
    // The reader allocates the outline, so each way out after GetGlyphShape has to free it.
    stbtt_FreeShape(&info, pVerts);
    return false;
  }
  for (int i = 0; i < nVerts; ++i) {
    pVerts[i].x = stbtt_vertex_type(pVerts[i].x + nShift);
    pVerts[i].cx = stbtt_vertex_type(pVerts[i].cx + nShift);
    pVerts[i].cx1 = stbtt_vertex_type(pVerts[i].cx1 + nShift);
  }
  scratch.assign(size_t(gw) * size_t(gh), 0);
  stbtt__bitmap bitmap{gw, gh, gw, scratch.data()};
  // The box origin is taken off so that the glyph starts at the scratch corner, and the invert
  // flag turns the font's upward y into rows going down.
  stbtt_Rasterize(&bitmap, 0.35f, pVerts, nVerts, fScale, fScale, 0.0f, 0.0f, g.x0, g.y0, 1, nullptr);
  stbtt_FreeShape(&info, pVerts);
  return true;
}

} // namespace

bool CStbFontFace::Init(FontDesc& desc)
{
  const auto& fonts = GetTrueTypeFonts();
  if (fonts.empty())
    return false;
  int32_t nSize = desc.nSize;
  if (nSize < 1 || nSize > 127) {
    CR_PRINT(Corvel::g_chDebug, "CStbFontFace::Init: Wrong size given for font \"%s\": %d", desc.family.c_str(),
             nSize);
    nSize = 16;
  }
  // The same bit order as the style word kept in the font record, so the two compare directly.
  int32_t nWanted = (desc.bBold ? 1 : 0) | (desc.bItalic ? 2 : 0) | (desc.bUnderline ? 4 : 0);
  std::string name = LowerName(desc.family);
  const TrueTypeFont* pCandidate = nullptr;
  const TrueTypeFont* pExact = nullptr;
  for (const auto& f : fonts) {
    const TrueTypeFontRecord& r = f->record;
    // The short name is looked for inside the request, not the other way round: "droidb" finds a
    // font whose short name is "droid".
    if (r.m_strFullName != name && name.find(r.m_strShortName) == std::string::npos)
      continue;
    // Without an exact style, the last font that matched by name is used.
    pCandidate = f.get();
    if (r.m_nStyle == nWanted) {
      pExact = f.get();
      break;
    }
  }
  if (!pExact && pCandidate)
    CR_PRINT(Corvel::g_chDebug, "CStbFontFace::Init: missing exact font (no bold/italic/underline) \"%s\"",
             desc.family.c_str());
  else if (!pExact)
    CR_PRINT(Corvel::g_chDebug, "CStbFontFace::Init: missing font \"%s\"", desc.family.c_str());
  // The list owns the font. Adding more fonts doesn't move it, but ClearTrueTypeFonts destroys it,
  // so this face must not be used after that.
  m_pFont = pExact ? pExact : pCandidate ? pCandidate : fonts.front().get();
  int nAscent = 0, nDescent = 0, nGap = 0;
  stbtt_GetFontVMetrics(&m_pFont->info, &nAscent, &nDescent, &nGap);
  // A font whose ascent is below the size would give 0 units per pixel.
  m_nUnitsPerPixel = std::max(1, nAscent / nSize);
  m_nHalfUnit = m_nUnitsPerPixel / 2;
  // With ascent 1900, descent -500 and size 16, a pixel is 1900/16 = 118 units, the baseline is
  // 2018/118 = 17 and the line height 17 + 4 + 1 = 22. The descent is negative, so subtracting it
  // adds rows.
  m_nBaseline = (nAscent + m_nUnitsPerPixel) / m_nUnitsPerPixel;
  m_nLineHeight = m_nBaseline - nDescent / m_nUnitsPerPixel + 1;
  return true;
}

Corvel::Box CStbFontFace::Measure(const char* pText, int32_t* pA, int32_t* pB)
{
  if (pA)
    *pA = 0;
  if (pB)
    *pB = 0;
  const int32_t U = m_nUnitsPerPixel;
  std::u16string units = m_pFont ? ToUtf16(pText) : std::u16string();
  int32_t nPen = 0, nFirstLsb = 0, nWidth = 0;
  GlyphPlace last{};
  int32_t nLastLeft = 0, nLastColumn = 0, nLastRemainder = 0;
  bool bSubpixel = Subpixel();
  for (char16_t unit : units) {
    last = Place(m_pFont->info, unit, 1.0f / float(U));
    int32_t nLeft = nPen + last.nLsb;
    // Ink left of the buffer pushes the pen right until it starts at 0. With a bearing of -30 and
    // an advance of 600, the pen goes 0, 30, 630. Render repeats these steps and must stay in line
    // with them.
    if (nLeft < 0) {
      if (nPen == 0 && pA)
        nFirstLsb = last.nLsb;
      nPen -= last.nLsb;
      nLeft = 0;
    }
    nLastLeft = nLeft;
    nLastColumn = nLeft / U;
    nLastRemainder = bSubpixel ? nLeft % U : 0;
    nPen += last.nAdvance;
  }
  if (pA)
    *pA = (U / 2 + nFirstLsb) / U;
  if (!units.empty()) {
    nWidth = (nPen + U / 2) / U;
    int32_t nBoxWidth = last.x1 - last.x0;
    if (nBoxWidth > 0) {
      // The last glyph's bitmap may end beyond the rounded pen. At 100 units per pixel, left 250,
      // bearing 0, advance 640 and a 7-pixel box, the pen gives (890 + 50)/100 = 9 but the ink
      // needs 7 + 2 + 1 = 10. The width becomes 10 and pB is 9 - 10 = -1.
      int32_t nRight = nBoxWidth + nLastColumn + (nLastRemainder ? 1 : 0);
      nWidth = std::max(nWidth, nRight);
      if (pB)
        *pB = (nLastLeft + last.nAdvance + U / 2) / U - nWidth;
    }
  }
  return Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(nWidth, m_nLineHeight, Corvel::InvalidZ));
}

void CStbFontFace::Render(const char* pText, uint32_t* pPixels, int32_t nPitch, int32_t nRows)
{
  if (!m_pFont || !pPixels || nPitch < 4 || nRows <= 0)
    return;
  const int32_t U = m_nUnitsPerPixel;
  const float fScale = 1.0f / float(U);
  // The pitch is in bytes at 4 per pixel, and its whole width counts as drawable.
  const int32_t nWidth = nPitch / 4;
  bool bSubpixel = Subpixel();
  std::vector<uint8_t> scratch; // grows to the largest glyph of the text
  int32_t nPen = 0;
  // Sizes stop at 127 pixels: a glyph box wider or taller than this comes
  // from a damaged font, whose box could ask for gigabytes of coverage and
  // seconds of rasterizing. It is left out.
  constexpr int kMaxGlyphSide = 1024;
  for (char16_t unit : ToUtf16(pText)) {
    GlyphPlace g = Place(m_pFont->info, unit, fScale);
    int gw = g.x1 - g.x0, gh = g.y1 - g.y0;
    int32_t x = nPen + g.nLsb;
    if (x < 0) {
      nPen -= g.nLsb;
      x = 0;
    }
    int32_t nColumn = x / U, nShift = bSubpixel ? x % U : 0;
    // The shift is less than one pixel, so one more column holds the moved outline.
    if (nShift)
      ++gw;
    // Advances before any skip, so spaces and glyphs left out still take their room.
    nPen += g.nAdvance;
    if (gw > kMaxGlyphSide || gh > kMaxGlyphSide || !GlyphBitmap(m_pFont->info, g, nShift, fScale, gw, gh, scratch))
      continue;
    // y0 is negative above the baseline: baseline 17 with y0 = -12 starts at row 5.
    int32_t nTop = m_nBaseline + g.y0;
    for (int r = 0; r < gh; ++r) {
      int32_t y = nTop + r;
      if (y < 0 || y >= nRows)
        continue;
      uint32_t* pRow = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) + size_t(y) * size_t(nPitch));
      // Or-ing keeps what a neighbouring glyph drew where boxes overlap: alpha 0x40 over 0x80
      // gives 0xC0. Only the right edge needs a test, since the column is never negative.
      for (int c = 0; c < gw && nColumn + c < nWidth; ++c)
        pRow[nColumn + c] |= (uint32_t(scratch[size_t(r) * size_t(gw) + size_t(c)]) << 24) | 0x00FFFFFFu;
    }
  }
}

bool CStbFontFace::HasGlyphs(const char* pText)
{
  if (!m_pFont)
    return false;
  // Glyph 0 is the font's missing-glyph shape. Empty or null text has nothing missing and gives
  // true.
  for (char16_t unit : ToUtf16(pText))
    if (stbtt_FindGlyphIndex(&m_pFont->info, unit) == 0)
      return false;
  return true;
}

} // namespace Vistra
