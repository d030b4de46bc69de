// UI text: one raster record per distinct text, font and effect, measured
// when the script side asks for it and rasterised (outline or soft shadow
// baked in) when the atlas places it; and the appenders that draw texts word
// by word from those records. Everything here takes the UI lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra::UIL {

struct FrameAnim;
struct TextRecord;

constexpr int32_t kEffectNone = int32_t(0x80000000u);
constexpr int32_t kEffectOutline = 1, kEffectHardShadow = 2, kEffectSoftShadow = 3;

// "%s_%d" without an effect, "%s_%d_%d_%d_%d" (text, font, a, b, effect) with one.
std::string MakeTextKey(const char* pText, int32_t nEffect, int32_t nFont, int32_t a, int32_t b);
// The record's index, made and measured on first use; -1 for an empty text
// or a font id without a face.
int32_t GetTextRecord(const char* pText, int32_t nFont, int32_t nEffect, int32_t a, int32_t b);
// The width word-by-word drawing gives the text, on the empty text's box;
// the zero box for a font id without a face.
Corvel::Box MeasureText(int32_t nFont, const char* pText);
// The record's ARGB pixels (width x height), effect applied; empty when its
// font has no face any more.
std::vector<uint32_t> RenderTextPixels(const TextRecord& record);

// Appends a text command for record nText (nothing for -1): its box starts
// nOffset right of the box's left, nWidth wide and nHeight high when the box
// has no height; pGrowth is added corner by corner.
void AddText(const FrameAnim* pAnim, int32_t nText, const Corvel::Box& box, int32_t nOffset, int32_t nWidth,
             int32_t nHeight, uint32_t uColor, uint8_t nDesat, float fAngle, const Corvel::Box* pGrowth);
// The text fitted into the box (natural size when the box has no width), one
// record per word and per space unless turned; with pShadow each word is
// drawn first in uShadowColor moved by that box.
void StretchText(const char* pText, const Corvel::Box& box, int32_t nFont, uint32_t uColor, uint8_t nDesat,
                 float fAngle, const Corvel::Box* pShadow, uint32_t uShadowColor, const FrameAnim* pAnim);
// The text with an outline (1), hard (2) or soft (3) shadow under it.
void StretchTextEffect(const char* pText, const Corvel::Box& box, int32_t nFont, uint32_t uColor, int32_t nEffect,
                       uint32_t uEffectColor, int32_t nSize, const Corvel::Point& dir, uint8_t nDesat, float fAngle,
                       const FrameAnim* pAnim);

} // namespace Vistra::UIL
