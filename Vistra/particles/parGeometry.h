// Small vector helpers of the behaviours: row vectors times the engine's
// row-vector matrices, the ground point of a position in world units and
// the scale of a world matrix.
#pragma once

#include <cmath>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Vistra::Particles {

// (v, 1) times the matrix, translation included, no division by w.
inline Corvel::Vec3F TransformPoint(const Corvel::Vec3F& v, const Corvel::Mat4F& m)
{
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

// v times the matrix's 3x3 part: a direction or offset, no translation.
inline Corvel::Vec3F TransformVector(const Corvel::Vec3F& v, const Corvel::Mat4F& m)
{
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// A coordinate in metres to world units, nudged so that whole centimetres
// survive float rounding, then truncated toward zero.
inline int32_t ToWorldUnits(float f)
{
  return int32_t(100.0f * f + 0.1f);
}

// The ground point (z 0) below a position in metres.
inline Corvel::Point GroundPoint(const Corvel::Vec3F& v)
{
  return Corvel::Point(ToWorldUnits(v.x), ToWorldUnits(v.y), 0);
}

// 1 / the length of the matrix's first row; 0 when that row is zero.
inline float InverseScaleOf(const Corvel::Mat4F& m)
{
  float fLength = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
  return fLength > 0.0f ? 1.0f / fLength : 0.0f;
}

} // namespace Vistra::Particles
