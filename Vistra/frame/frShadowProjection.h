// The geometry of the shadow maps: the bounding sphere of a cascade, the
// light's view and orthographic projection snapped to whole shadow-map
// texels, and the clip volume of the casters that can throw a shadow into
// a receiver box. Boxes are given in the space a matrix carries world
// points into (world point times the matrix); results are in world space.
// Plain functions of their arguments and of vistra.ShadowCascadeCenterZ.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdMatrix.h"

namespace Vistra {

class ClipVolume;

// The radius of the sphere round the box about a centre at the box's middle
// and vistra.ShadowCascadeCenterZ percent of its height; the centre's
// interpolation factors go to pFactors (3 floats).
float ComputeCascadeSphere(const Corvel::Mat4F& toBox, const BoxF& box, float* pFactors);

// The light's view and projection for a cascade of radius fRadius round
// the box point at the factors, fExtra metres deeper towards the light, on
// a square shadow map of nMapSize texels. lightDir points from the scene to
// the light and has unit length.
void ComputeShadowProjection(const BoxF& box, float tx, float ty, float tz, const Corvel::Mat4F& toBox, float fRadius,
                             float fExtra, int32_t nMapSize, const Corvel::Vec3F& lightDir, Corvel::Mat4F& view,
                             Corvel::Mat4F& projection);

// Fills the volume with the box faces that look towards the light and the
// planes along the light through its silhouette edges, for the box in the
// space of b times a; at most 18 planes.
void BuildShadowCasterVolume(const Corvel::Mat4F& a, const Corvel::Mat4F& b, const BoxF& box,
                             const Corvel::Vec3F& lightDir, ClipVolume& volume);

} // namespace Vistra
