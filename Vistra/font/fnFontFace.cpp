// The font face over FreeType: measuring by advances, rasterising glyph by
// glyph into a caller's ARGB buffer with the coverage-to-alpha rule the UI's
// textures were made for.
#include "Vistra/font/fnFontFace.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "Vistra/font/fnFontFiles.h"
#include "Vistra/font/fnFontRegistry.h"

namespace Vistra {

// A face of another registered file, opened at the same size the first time
// a character missing from the chosen file asks for it.
struct FallbackFace
{
  MemoryFont font;
  FT_Face face = nullptr;
  bool bTried = false;
};

struct FontFaceImpl
{
  MemoryFont font;
  FT_Face face = nullptr;
  int32_t nHeight = 0; // ascent + descent, pixels
  int32_t nPixels = 0; // the size asked for
  std::vector<FallbackFace> fallbacks; // the files registered after the chosen one, then those before
};

namespace {

bool EqualsNoCase(const std::string& a, const char* b)
{
  if (a.size() != std::strlen(b))
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
      return false;
  return true;
}

// Code points of the UTF-8 text; a broken sequence gives U+FFFD and moves on.
std::vector<uint32_t> DecodeUtf8(const char* pText)
{
  std::vector<uint32_t> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : "");
  while (*p) {
    uint32_t c = *p++;
    int32_t nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) {
      out.push_back(0xFFFD);
      continue;
    }
    c &= nMore == 3 ? 0x07 : nMore == 2 ? 0x0F : nMore == 1 ? 0x1F : 0x7F;
    for (; nMore > 0 && (*p & 0xC0) == 0x80; --nMore)
      c = (c << 6) | (*p++ & 0x3F);
    out.push_back(nMore ? 0xFFFD : c);
  }
  return out;
}

void CloseFallbacks(FontFaceImpl& impl)
{
  for (FallbackFace& f : impl.fallbacks)
    CloseFontFace(f.face);
  impl.fallbacks.clear();
}

// Every other registered file, in registration order from the one after the
// chosen file round to the one before it.
void CollectFallbacks(FontFaceImpl& impl)
{
  CloseFallbacks(impl);
  std::vector<MemoryFont> fonts = GetMemoryFonts();
  size_t uStart = 0;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i].uHandle == impl.font.uHandle)
      uStart = i + 1;
  for (size_t k = 0; k < fonts.size(); ++k) {
    const MemoryFont& f = fonts[(uStart + k) % fonts.size()];
    const bool bSeen = std::any_of(impl.fallbacks.begin(), impl.fallbacks.end(),
                                   [&](const FallbackFace& o) { return o.font.uHandle == f.uHandle; });
    if (f.uHandle != impl.font.uHandle && !bSeen)
      impl.fallbacks.push_back(FallbackFace{f, nullptr, false});
  }
}

// The face that draws the character: the chosen file's, else the first
// fallback file holding a glyph for it, else the chosen one (its missing-glyph box).
FT_Face GlyphFace(FontFaceImpl& impl, uint32_t c)
{
  if (FT_Get_Char_Index(impl.face, c) != 0)
    return impl.face;
  for (FallbackFace& f : impl.fallbacks) {
    if (!f.bTried) {
      f.bTried = true;
      f.face = OpenFontFace(f.font);
      if (f.face && FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(impl.nPixels))) {
        CloseFontFace(f.face);
        f.face = nullptr;
      }
    }
    if (f.face && FT_Get_Char_Index(f.face, c) != 0)
      return f.face;
  }
  return impl.face;
}

int32_t AdvanceOf(FT_Face face, uint32_t c)
{
  if (FT_Load_Char(face, c, FT_LOAD_DEFAULT))
    return 0;
  return int32_t((face->glyph->advance.x + 32) >> 6);
}

// Writes one rendered glyph bitmap at (x0, y0), cut at the buffer's edges.
void BlitGlyph(const FT_Bitmap& bm, int32_t x0, int32_t y0, uint32_t* pPixels, int32_t nPitch, int32_t nRows)
{
  const int32_t nCols = nPitch / 4;
  const bool bGrey = bm.pixel_mode == FT_PIXEL_MODE_GRAY;
  for (int32_t r = 0; r < int32_t(bm.rows); ++r) {
    const int32_t y = y0 + r;
    if (y < 0)
      continue;
    if (y >= nRows)
      break;
    const unsigned char* pRow = bm.buffer + r * bm.pitch;
    uint32_t* pOut = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) + size_t(y) * nPitch);
    for (int32_t c = 0; c < int32_t(bm.width); ++c) {
      const int32_t x = x0 + c;
      if (x < 0)
        continue;
      if (x >= nCols)
        break;
      if (bGrey) {
        const uint32_t g = GreyToCoverage(pRow[c]);
        if (g)
          pOut[x] = 0x00FFFFFFu | (CoverageToAlpha(g) << 24);
      } else if (pRow[c / 8] & (0x80 >> (c % 8))) {
        pOut[x] = 0xFFFFFFFFu;
      }
    }
  }
}

} // namespace

void ApplyFamilyAliases(std::string& family)
{
  if (EqualsNoCase(family, "GnuolaneRg"))
    family = "GnuolaneRg-Regular";
  else if (EqualsNoCase(family, "droid"))
    family = "droid sans";
}

CWinFontFace::CWinFontFace() : m_pImpl(new FontFaceImpl) {}

CWinFontFace::~CWinFontFace()
{
  CloseFallbacks(*m_pImpl);
  CloseFontFace(m_pImpl->face);
  delete m_pImpl;
}

std::string CWinFontFace::GetChosenFamily() const
{
  return m_pImpl->face ? m_pImpl->font.family : std::string();
}

std::string CWinFontFace::GetChosenStyle() const
{
  return m_pImpl->face ? m_pImpl->font.style : std::string();
}

bool CWinFontFace::Init(FontDesc& desc)
{
  CloseFallbacks(*m_pImpl);
  CloseFontFace(m_pImpl->face);
  m_pImpl->face = nullptr;
  ApplyFamilyAliases(desc.family);
  if (desc.bNoAA)
    m_nAAMode = 2;
  else if (desc.bAA)
    m_nAAMode = 1;
  MemoryFont font;
  if (desc.nSize <= 0)
    return false;
  // Nothing registered yet: the font files may have arrived with later packs.
  if (!ChooseMemoryFont(desc.family, desc.bBold, desc.bItalic, font) &&
      (StartFonts(), !ChooseMemoryFont(desc.family, desc.bBold, desc.bItalic, font)))
    return false;
  FT_Face face = OpenFontFace(font);
  if (!face)
    return false;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(desc.nSize))) {
    CloseFontFace(face);
    return false;
  }
  m_pImpl->font = font;
  m_pImpl->face = face;
  m_pImpl->nPixels = desc.nSize;
  CollectFallbacks(*m_pImpl);
  const int32_t nAscent = int32_t((face->size->metrics.ascender + 63) >> 6);
  const int32_t nDescent = int32_t((-face->size->metrics.descender + 63) >> 6);
  m_pImpl->nHeight = nAscent + nDescent;
  m_nAscent = nAscent;
  return true;
}

Corvel::Box CWinFontFace::Measure(const char* pText, int32_t* pA, int32_t* pB)
{
  if (pA)
    *pA = 0;
  if (pB)
    *pB = 0;
  const Corvel::Point none(0, 0, Corvel::InvalidZ);
  if (!m_pImpl->face)
    return Corvel::Box(none, none);
  int32_t nWidth = 0;
  for (uint32_t c : DecodeUtf8(pText))
    nWidth += AdvanceOf(GlyphFace(*m_pImpl, c), c);
  // An empty text still has a line's height (that of a space).
  return Corvel::Box(none, Corvel::Point(nWidth, m_pImpl->nHeight, Corvel::InvalidZ));
}

void CWinFontFace::Render(const char* pText, uint32_t* pPixels, int32_t nPitch, int32_t nRows)
{
  FT_Face face = m_pImpl->face;
  if (!face || !pPixels)
    return;
  const bool bGrey = m_nAAMode == 1 || (m_nAAMode == 0 && m_nAscent > 20);
  m_bLastGrey = bGrey;
  const FT_Int32 nLoad = FT_LOAD_RENDER | (bGrey ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
  int32_t nPen = 0;
  for (uint32_t c : DecodeUtf8(pText)) {
    FT_Face glyphFace = GlyphFace(*m_pImpl, c);
    if (FT_Load_Char(glyphFace, c, nLoad))
      return; // the glyphs drawn so far stay
    const FT_GlyphSlot g = glyphFace->glyph;
    if (g->bitmap.buffer && g->bitmap.rows && g->bitmap.width)
      BlitGlyph(g->bitmap, nPen + g->bitmap_left, m_nAscent - g->bitmap_top, pPixels, nPitch, nRows);
    nPen += int32_t((g->advance.x + 32) >> 6);
  }
}

bool CWinFontFace::HasGlyphs(const char* pText)
{
  if (!m_pImpl->face)
    return true;
  for (uint32_t c : DecodeUtf8(pText))
    if (FT_Get_Char_Index(m_pImpl->face, c) == 0)
      return false;
  return true;
}

} // namespace Vistra
