// The planes a view culls against: the six sides of a camera's frustum,
// normals pointing inwards. Tests answer true when the shape lies wholly
// outside one plane. A plain value, copied into each view.
#pragma once

#include "Corvel/core/crVector.h"

namespace Vistra {

// LEAD HOOK: the view's full clip volume (ClipVolume of the camera code)
// takes this plane set's place once both branches meet; the tests below
// map one to one onto its sphere and oriented-box classifications.
struct CullVolume
{
  Corvel::PlaneF planes[6];
  int nPlanes = 0; // 0: nothing is ever outside

  // The frustum of the row-vector view x projection matrix.
  static CullVolume FromViewProjection(const Corvel::Mat4F& viewProj);
  bool IsSphereOutside(const Corvel::Vec3F& centre, float fRadius) const;
  // A box given by its centre and three half-extent axes (already rotated and scaled).
  bool IsBoxOutside(const Corvel::Vec3F& centre, const Corvel::Vec3F (&halfAxes)[3]) const;
};

} // namespace Vistra
