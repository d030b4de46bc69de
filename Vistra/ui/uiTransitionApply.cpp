// What a running transition does to one command as its vertices are built:
// colour, desaturation, alpha, boxes and angles at the channels' progress.
#include "Vistra/ui/uiTransition.h"

#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

namespace {

// Both bits are needed: until its started bit is set, a channel leaves the command with the value
// the script gave.
bool Applies(const UILTransition& t, uint32_t uBit) { return (t.m_uStarted & uBit) && (t.m_uFlags & uBit); }

// Differences of coordinates are taken wide: script boxes may span the whole range.
int32_t Blend(int32_t a, int32_t b, float p) { return int32_t(float(a) + float(int64_t(b) - a) * p); }

// Blend cuts fractions towards zero, so an edge going from 10 to 21 stands at 15 when half done.
Corvel::Box BlendBox(const Corvel::Box& a, const Corvel::Box& b, float p)
{
  return Corvel::Box(Corvel::Point(Blend(a.min.x, b.min.x, p), Blend(a.min.y, b.min.y, p), Corvel::InvalidZ),
                     Corvel::Point(Blend(a.max.x, b.max.x, p), Blend(a.max.y, b.max.y, p), Corvel::InvalidZ));
}

// Each byte on its own; the colour channel starts from the command's colour.
uint32_t BlendColor(uint32_t uFrom, uint32_t uTo, float p)
{
  uint32_t uOut = 0;
  // The loop reaches the top byte as well, so the colour channel also moves alpha.
  for (int32_t nShift = 0; nShift < 32; nShift += 8)
    uOut |= uint32_t(Blend(int32_t((uFrom >> nShift) & 0xFF), int32_t((uTo >> nShift) & 0xFF), p) & 0xFF) << nShift;
  return uOut;
}

uint32_t ApplyAlpha(uint32_t uColor, const UILTransition& t)
{
  float p = t.m_fProgress[kTiAlpha];
  uint32_t uAlpha = uColor >> 24;
  // With a given start the blended value scales the command's alpha; without one the command's own
  // alpha is the start. From 0 to 255 at half progress gives 127, and a command alpha of 200 then
  // becomes 127 * 200 / 256 = 99.
  if (t.m_uFlags & kTrSrcAlpha) {
    uint32_t a = uint32_t(Blend(t.m_nAlphaFrom, t.m_nAlphaTo, p)) & 0xFF;
    uAlpha = a * uAlpha / 256;
  } else {
    uAlpha = uint32_t(Blend(int32_t(uAlpha), t.m_nAlphaTo, p)) & 0xFF;
  }
  return (uColor & 0x00FFFFFFu) | (uAlpha << 24);
}

void ApplyRect(Corvel::Box& dest, Corvel::Box& clip, const UILTransition& t)
{
  float p = t.m_fProgress[kTiRect];
  if (t.m_uFlags & kTrMapRect) {
    Corvel::Box current = BlendBox(t.m_srcRect, t.m_dstRect, p);
    dest = MapBox(dest, t.m_transRect, current);
    clip = MapBox(clip, t.m_transRect, current);
  } else {
    Corvel::Box current = BlendBox(dest, t.m_dstRect, p);
    // The clip is mapped while dest still holds the old box, its reference; after the assignment
    // below the clip would no longer follow the move.
    clip = MapBox(clip, dest, current);
    dest = current;
  }
  // Cut after the mapping, so m_clipRect itself stays put while the box moves.
  if (t.m_uFlags & kTrClipRect)
    clip.Intersect(t.m_clipRect);
}

float BlendAngle(float fAngle, bool bFromGiven, int16_t nFrom, int16_t nTo, float p)
{
  // The angles blend as plain numbers, not the shorter way round: from 350 to 10 stands at 180
  // when half done.
  float fFrom = bFromGiven ? float(nFrom) : fAngle;
  return fFrom + (float(nTo) - fFrom) * p;
}

int32_t MapCoord(int32_t v, int32_t r0, int32_t r1, int32_t q0, int32_t q1)
{
  // A reference of no width divides by 1 instead of 0, and its edge lands on q0. Otherwise 25 in
  // 0..100 mapped onto 200..400 gives 25 * 200 / 100 + 200 = 250.
  int64_t nSpan = r1 != r0 ? int64_t(r1) - r0 : 1;
  // Both differences may reach 2^32, their product past 64 bits.
  return int32_t(__int128(int64_t(v) - r0) * (int64_t(q1) - q0) / nSpan + q0);
}

} // namespace

Corvel::Box MapBox(const Corvel::Box& box, const Corvel::Box& r, const Corvel::Box& q)
{
  Corvel::Box out = box;
  out.min.x = MapCoord(box.min.x, r.min.x, r.max.x, q.min.x, q.max.x);
  out.max.x = MapCoord(box.max.x, r.min.x, r.max.x, q.min.x, q.max.x);
  out.min.y = MapCoord(box.min.y, r.min.y, r.max.y, q.min.y, q.max.y);
  out.max.y = MapCoord(box.max.y, r.min.y, r.max.y, q.min.y, q.max.y);
  return out;
}

void ApplyTransition(uint32_t& uColor, uint8_t& nDesat, Corvel::Box& dest, Corvel::Box& clip, float& fAngle,
                     const UILTransition& t)
{
  // Colour goes before alpha: it blends the alpha byte too, and ApplyAlpha works on the result.
  if (Applies(t, kTrColor))
    uColor = BlendColor(uColor, t.m_uColorTo, t.m_fProgress[kTiColor]);
  if (Applies(t, kTrDesat)) {
    int32_t nFrom = (t.m_uFlags & kTrSrcDesat) ? t.m_nDesatFrom : nDesat;
    nDesat = uint8_t(Blend(nFrom, t.m_nDesatTo, t.m_fProgress[kTiDesat]));
  }
  if (Applies(t, kTrAlpha))
    uColor = ApplyAlpha(uColor, t);
  if (Applies(t, kTrRect))
    ApplyRect(dest, clip, t);
  if (Applies(t, kTrAngle))
    fAngle = BlendAngle(fAngle, t.m_uFlags & kTrSrcAngle, t.m_nAngleFrom, t.m_nAngleTo, t.m_fProgress[kTiAngle]);
}

void ApplyTransition2(Corvel::Box& box, float& fAngle, const UILTransition& t)
{
  if (Applies(t, kTrRect2)) {
    float p = t.m_fProgress[kTiRect2];
    if (t.m_uFlags & kTrMapRect2)
      box = MapBox(box, t.m_transRect2, BlendBox(t.m_srcRect2, t.m_dstRect2, p));
    else
      box = BlendBox(box, t.m_dstRect2, p);
  }
  if (Applies(t, kTrAngle2))
    fAngle = BlendAngle(fAngle, t.m_uFlags & kTrSrcAngle2, t.m_nAngle2From, t.m_nAngle2To, t.m_fProgress[kTiAngle2]);
}

const SecondTexture* ShownSecondTexture(int32_t nIndex, SecondTexture& scratch)
{
  // Without a transition the result points into this vector, so it holds only until the vector
  // changes; otherwise it lives as long as scratch.
  const std::vector<SecondTexture>& seconds = Data().seconds;
  if (nIndex < 0 || size_t(nIndex) >= seconds.size())
    return nullptr;
  const SecondTexture& record = seconds[size_t(nIndex)];
  if (!record.m_pTransition)
    return &record;
  // Blending a copy keeps the script's values in the list as the start for the next rebuild.
  scratch = record;
  ApplyTransition2(scratch.m_place, scratch.m_fAngle, *static_cast<const UILTransition*>(record.m_pTransition));
  return &scratch;
}

} // namespace Vistra::UIL
