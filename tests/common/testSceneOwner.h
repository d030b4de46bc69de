// Places a hand-made scene mirror as the scene's sync would for an upright,
// unscaled object: its visual position and heading, and the world matrix
// its model is placed by.
#pragma once

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"
#include "Vistra/scene/scSceneObject.h"

namespace Vistra::Test {

inline void PlaceOwner(SceneObject& o, const Corvel::Point& pos, int32_t nAngle = 0, int32_t nScale = 100)
{
  o.visualPos = pos;
  o.nVisualAngle = nAngle;
  o.nScale = nScale;
  const float s = float(nScale) * 0.01f;
  o.world = Corvel::Mat4Multiply(Corvel::Mat4Scaling(s, s, s),
                                 Corvel::Mat4RotationAxis({0.0f, 0.0f, 1.0f}, float(nAngle) * 0.0002908882f));
  o.world.m[3][0] = float(pos.x) * 0.01f;
  o.world.m[3][1] = float(pos.y) * 0.01f;
  o.world.m[3][2] = pos.HasZ() ? float(pos.z) * 0.01f : 0.0f;
}

} // namespace Vistra::Test
