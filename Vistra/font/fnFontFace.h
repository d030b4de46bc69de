// Font faces: measure a UTF-8 text, rasterise it into 32-bit ARGB pixels and
// tell whether the font covers every character. Faces are found by family
// and style among the font files registered as memory fonts; a character the
// chosen file lacks is drawn from the next registered file that has it. A face belongs
// to the render thread; registration runs at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crBox.h"

namespace Vistra {

// The fields of a font description that a face reads.
struct FontDesc
{
  std::string family;
  std::string key;   // family lower-cased, then a letter per flag: a, n, u, b, i, s
  int32_t nSize = 0; // pixels
  bool bAA = false, bNoAA = false, bUnderline = false, bBold = false, bItalic = false, bStrikeout = false;
};

class IFontFace
{
public:
  // False when no font can be made for the description.
  virtual bool Init(FontDesc& desc) = 0;
  // The box (0, 0)-(width, height) with InvalidZ in both z; the outs get 0.
  virtual Corvel::Box Measure(const char* pText, int32_t* pA = nullptr, int32_t* pB = nullptr) = 0;
  // Writes the glyphs' pixels into the buffer (never blends); stops at its edges.
  virtual void Render(const char* pText, uint32_t* pPixels, int32_t nPitch, int32_t nRows) = 0;
  // False when a character of the text has no glyph in the font.
  virtual bool HasGlyphs(const char* pText) = 0;
  virtual ~IFontFace() = default;
};

struct FontFaceImpl;

// The face the engine uses; keeps its historical name but draws with FreeType.
class CWinFontFace final : public IFontFace
{
public:
  CWinFontFace();
  ~CWinFontFace() override;
  bool Init(FontDesc& desc) override;
  Corvel::Box Measure(const char* pText, int32_t* pA = nullptr, int32_t* pB = nullptr) override;
  void Render(const char* pText, uint32_t* pPixels, int32_t nPitch, int32_t nRows) override;
  bool HasGlyphs(const char* pText) override;

  // 0 automatic (grey above 20 pixels of ascent), 1 grey, 2 one bit.
  int32_t GetAntialiasMode() const { return m_nAAMode; }
  int32_t GetAscent() const { return m_nAscent; }
  // The family and style of the registered font chosen by Init ("" before).
  std::string GetChosenFamily() const;
  std::string GetChosenStyle() const;
  // Whether the last Render drew grey glyphs.
  bool LastRenderWasGrey() const { return m_bLastGrey; }

private:
  FontFaceImpl* m_pImpl = nullptr;
  int32_t m_nAscent = 0;
  int32_t m_nAAMode = 0;
  bool m_bLastGrey = false;
};

// The alpha a grey coverage of 0..64 writes: 4g - 1, and 255 for full cover.
constexpr uint32_t CoverageToAlpha(uint32_t g)
{
  return g >= 64 ? 255u : g * 4u - 1u;
}
// An 8-bit rasteriser value taken to the 0..64 coverage scale.
constexpr uint32_t GreyToCoverage(uint32_t v)
{
  return (v * 64u + 127u) / 255u;
}

// Family name replacement done by Init, in place ("GnuolaneRg" and "droid").
void ApplyFamilyAliases(std::string& family);

} // namespace Vistra

namespace Vistra {

// Parses "family, size[, flag...]" (flags aa, noaa, bold, italic, underline,
// strikeout); false when there is no family or no positive size.
bool ParseFontDesc(const char* pText, FontDesc& out);
// A FreeType face for the description text, made on first use and kept for
// the process; null (reported once) when no face can be made. The world
// labels draw with it; the UI's font ids are in fnFaceRegistry.h.
IFontFace* GetWinFontFace(const char* pDesc);

} // namespace Vistra
