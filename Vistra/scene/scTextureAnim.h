// Texture animation of a game object's materials: a material (or the
// object's class) names a number of frames, and each object steps through
// them on the real-time clock from a start of its own, so that a row of
// equal objects does not flicker in step. The result reaches the shaders
// as the x of the object's parameter vector (phase 0 to below 1), next to
// the inverse scale, the opacity and the rate.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"
#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

// The frame count of a material list: the last material with a non-zero
// count (TexScrollTime) names it; a non-zero class count overrides it. 0 = none.
uint32_t TextureFrameCount(const MaterialList* pMaterials, int32_t nClassFrames);
// The phase of an object (its identity, e.g. its address) at a real-time
// clock in ms: frame ((identity / 16) mod n + clock) mod n over n.
float TexturePhase(uintptr_t uIdentity, uint32_t uFrames, uint32_t uRealTimeMs);
// The object's parameter vector: (texture phase, 100 / scale percent,
// opacity 0..1, texture rate). A scale of 0 gives an inverse scale of 0.
Corvel::Vec4F ObjectParamVector(float fPhase, int32_t nScalePercent, float fOpacity, float fRate);

} // namespace Vistra
