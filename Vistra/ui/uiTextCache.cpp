// The text raster cache: records keyed by text, font and effect, measured
// through the font registry's faces and rasterised into ARGB pixels with the
// outline or soft shadow grown around the glyphs.
#include "Vistra/ui/uiText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiImages.h"

namespace Vistra::UIL {

namespace {

// How much an effect grows the measured box, per axis.
void EffectGrowth(int32_t nEffect, int32_t a, int32_t b, int32_t& gx, int32_t& gy)
{
  // Only outline and soft shadow grow the box; any other effect leaves the growth at zero.
  gx = gy = 0;
  if (nEffect == kEffectOutline) {
    // An outline needs room on both sides: size 2 adds 4 pixels to each axis.
    gx = std::abs(2 * a);
    gy = std::abs(2 * b);
  } else if (nEffect == kEffectSoftShadow) {
    // A soft shadow needs room only on the side it falls to, so the sign is dropped: -3 and 3 both
    // add 3.
    gx = std::abs(a);
    gy = std::abs(b);
  }
}

// The outline: each non-zero inner pixel raises every pixel within t of its
// place (moved by t) to at least its own value, whole pixels compared as numbers.
void Outline(const std::vector<uint32_t>& inner, int32_t iw, int32_t ih, int32_t t, std::vector<uint32_t>& out,
             int32_t w, int32_t h)
{
  for (int32_t y = 0; y < ih; ++y)
    for (int32_t x = 0; x < iw; ++x) {
      const uint32_t p = inner[size_t(y) * size_t(iw) + size_t(x)];
      if (!p)
        continue;
      // The glyphs sit t pixels in from the output's corner, so the square around inner pixel x
      // runs from x to x + 2t. With t = 2, pixel 0 covers 0 to 4, centred on 2.
      for (int32_t ty = std::max(0, y); ty <= std::min(h - 1, y + 2 * t); ++ty)
        for (int32_t tx = std::max(0, x); tx <= std::min(w - 1, x + 2 * t); ++tx) {
          uint32_t& q = out[size_t(ty) * size_t(w) + size_t(tx)];
          q = std::max(q, p);
        }
    }
}

std::vector<uint32_t> RenderInner(IFontFace& face, const std::string& text, int32_t w, int32_t h)
{
  std::vector<uint32_t> inner(size_t(std::max(0, w)) * size_t(std::max(0, h)), 0u);
  // Without a positive size the face isn't called and the callers' loops do nothing. The third
  // argument is the row length in bytes, hence four per pixel.
  if (w > 0 && h > 0)
    face.Render(text.c_str(), inner.data(), w * 4, h);
  return inner;
}

// The soft shadow: the text's pixels stepped 1..t along the direction; the
// text itself is not part of it.
void SoftShadow(IFontFace& face, const TextRecord& r, std::vector<uint32_t>& out)
{
  const int32_t t = r.nEffectSize, dx = r.effectDir.x, dy = r.effectDir.y;
  // Takes off what EffectGrowth added, which gives back the measured size of the bare text.
  const int32_t iw = r.nWidth - (dx ? t : 0), ih = r.nHeight - (dy ? t : 0);
  const std::vector<uint32_t> inner = RenderInner(face, r.text, iw, ih);
  // A shadow to the left or upwards needs the text moved in by t so that its last step still lands
  // inside. With dx = -1 and t = 3, column 0 starts at 3 and its copies land on 2, 1 and 0.
  const int32_t ox = dx < 0 ? t : 0, oy = dy < 0 ? t : 0;
  for (int32_t y = 0; y < ih; ++y)
    for (int32_t x = 0; x < iw; ++x) {
      const uint32_t p = inner[size_t(y) * size_t(iw) + size_t(x)];
      for (int32_t i = 1; p && i <= t; ++i) {
        const int32_t tx = x + ox + dx * i, ty = y + oy + dy * i;
        if (tx >= 0 && ty >= 0 && tx < r.nWidth && ty < r.nHeight) {
          uint32_t& q = out[size_t(ty) * size_t(r.nWidth) + size_t(tx)];
          q = std::max(q, p);
        }
      }
    }
}

} // namespace

std::string MakeTextKey(const char* pText, int32_t nEffect, int32_t nFont, int32_t a, int32_t b)
{
  const std::string text = pText ? pText : "";
  // The suffix holds at most four integers, each with its underscore, so 64 extra characters cover
  // it and the terminator.
  std::vector<char> buffer(text.size() + 64);
  if (nEffect == kEffectNone)
    std::snprintf(buffer.data(), buffer.size(), "%s_%d", text.c_str(), nFont);
  else
    std::snprintf(buffer.data(), buffer.size(), "%s_%d_%d_%d_%d", text.c_str(), nFont, a, b, nEffect);
  return buffer.data();
}

int32_t GetTextRecord(const char* pText, int32_t nFont, int32_t nEffect, int32_t a, int32_t b)
{
  if (!pText || !*pText)
    return -1;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  AtlasData& atlas = Atlas();
  const std::string key = MakeTextKey(pText, nEffect, nFont, a, b);
  auto it = atlas.textMap.find(key);
  if (it != atlas.textMap.end())
    return it->second;
  // A missing face isn't cached, so the same text gets another try on the next call.
  IFontFace* pFace = GetFontFaceByID(nFont);
  if (!pFace)
    return -1;
  TextRecord r;
  r.key = key;
  r.text = pText;
  r.nFont = nFont;
  const Corvel::Box box = pFace->Measure(pText, &r.nLeft, &r.nRight);
  int32_t gx = 0, gy = 0;
  EffectGrowth(nEffect, a, b, gx, gy);
  // The effect is in the key and the size but not stored in the record here. RenderTextPixels
  // reads the effect, its size and direction from the record, so StretchTextEffect fills them in
  // afterwards.
  r.nWidth = std::max(0, box.max.x) + gx;
  r.nHeight = std::max(0, box.max.y) + gy;
  return AddTextRecord(r);
}

Corvel::Box MeasureText(int32_t nFont, const char* pText)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  IFontFace* pFace = GetFontFaceByID(nFont);
  if (!pFace)
    return Corvel::Box(Corvel::Point(0, 0), Corvel::Point(0, 0));
  // The empty text supplies the height and the starting box; only the right edge grows below.
  Corvel::Box base = pFace->Measure("");
  const Corvel::Box space = pFace->Measure(" ");
  const int32_t nSpace = std::max(0, space.max.x - space.min.x);
  const std::string text = pText ? pText : "";
  int32_t nSum = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      nSum += nSpace;
      ++i;
      continue;
    }
    // With no further space, find returns npos and the minimum turns that into the end of the
    // text. Words are measured one by one because StretchText also places them one by one.
    const size_t uEnd = std::min(text.find(' ', i), text.size());
    const Corvel::Box word = pFace->Measure(text.substr(i, uEnd - i).c_str());
    nSum += std::max(0, word.max.x - word.min.x);
    i = uEnd;
  }
  base.max.x += nSum;
  return base;
}

std::vector<uint32_t> RenderTextPixels(const TextRecord& r)
{
  std::vector<uint32_t> out(size_t(std::max(0, r.nWidth)) * size_t(std::max(0, r.nHeight)), 0u);
  IFontFace* pFace = GetFontFaceByID(r.nFont);
  // A lone space returns as zeros without calling the face.
  if (!pFace || out.empty() || r.text == " ")
    return out;
  if (r.nEffect == kEffectOutline) {
    const int32_t t = r.nEffectSize;
    // Undoes the growth from EffectGrowth: text measured at 40 by 12 with size 2 has a record of
    // 44 by 16, and the glyphs are rendered at 40 by 12 again.
    const int32_t iw = r.nWidth - 2 * t, ih = r.nHeight - 2 * t;
    Outline(RenderInner(*pFace, r.text, iw, ih), iw, ih, t, out, r.nWidth, r.nHeight);
  } else if (r.nEffect == kEffectSoftShadow) {
    SoftShadow(*pFace, r, out);
  } else {
    pFace->Render(r.text.c_str(), out.data(), r.nWidth * 4, r.nHeight);
  }
  return out;
}

} // namespace Vistra::UIL
