// Render-state words of game render object ops.
#include "Vistra/scene/scObjectStateWords.h"

namespace Vistra {

namespace {

constexpr uint32_t kCullClockwise = 0x20, kCullCounter = 0x40;
constexpr uint32_t kAlways = 0x100000, kPartPass = 0x1000, kBlend = 0x4000, kAlphaWrite = 0x200000;
constexpr uint32_t kTwoSided = 0x10000;

} // namespace

void ComposeStateWords(const StateWordInputs& in, uint32_t (&out)[3])
{
  const StatePart* p = in.pPart;
  bool bTwoSided = !p || (p->uFlags & 1);
  uint32_t w0 = kAlways, w1 = kAlways;
  if (!bTwoSided) {
    // Shadow casters cull by the record's faces, swapped for mirrored objects.
    if (in.nFaces != 1)
      w0 |= (in.nFaces == 2) != !in.bMirrored ? kCullCounter : kCullClockwise;
    w1 |= in.bMirrored ? kCullClockwise : kCullCounter;
  }
  if (p && (p->uFlags & 8)) {
    w0 |= kPartPass;
    w1 |= kPartPass;
  }
  // A textured part's alpha is its texture's cover, not a value of the
  // G-buffer: it is blended by when the material blends and never written.
  // Untextured parts and water write their alpha.
  if (p && p->bHasTexture && p->nKind != 1)
    w1 |= p->bBlends ? kBlend : 0u;
  else
    w1 |= kAlphaWrite;
  w0 |= uint32_t(in.nBiasIndex + 1) & 0x1f;
  if (p && (p->uFlags & 1))
    w0 |= kTwoSided;
  if (p)
    w1 |= (uint32_t(p->nKind) & 0x1f) << 7;
  w1 |= (in.uRenderClass & 7) << 22;
  out[0] = w0;
  out[1] = w1;
  out[2] = (w1 & kPartPass) ? (w1 & ~0x81000u) | 0x40000u : w1;
}

} // namespace Vistra
