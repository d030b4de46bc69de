// Texture-animation frame counts and phases of game objects.
#include "Vistra/scene/scTextureAnim.h"

#include "Vistra/shader/reMaterialRecord.h"

namespace Vistra {

// Turns a frame count and a clock into the texture phase that ObjectParamVector packs for the
// shaders. A positive class count wins outright; otherwise the list is read to its end and the
// last positive count stands.
uint32_t TextureFrameCount(const MaterialList* pMaterials, int32_t nClassFrames)
{
  if (nClassFrames > 0)
    return uint32_t(nClassFrames);
  uint32_t uFrames = 0;
  if (pMaterials)
    for (const MaterialRecord* pMaterial : *pMaterials)
      if (pMaterial && pMaterial->TexScrollTime > 0)
        uFrames = uint32_t(pMaterial->TexScrollTime);
  return uFrames;
}

// With 8 frames, identity 4656 starts at 291 mod 8 = 3; clock 1006 adds 6, giving frame 1 and
// phase 0.125. No frames answers 0.
float TexturePhase(uintptr_t uIdentity, uint32_t uFrames, uint32_t uRealTimeMs)
{
  if (!uFrames)
    return 0.0f;
  // Both terms reduced first: the sum never wraps.
  const uint64_t uStart = (uIdentity / 16) % uFrames;
  const uint64_t uIndex = (uStart + uRealTimeMs % uFrames) % uFrames;
  return float(uIndex) / float(uFrames);
}

Corvel::Vec4F ObjectParamVector(float fPhase, int32_t nScalePercent, float fOpacity, float fRate)
{
  const float fInverse = nScalePercent ? 100.0f / float(nScalePercent) : 0.0f;
  return Corvel::Vec4F{fPhase, fInverse, fOpacity, fRate};
}

} // namespace Vistra
