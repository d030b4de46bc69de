// Spot positions through animated bones.
#include "Vistra/scene/scSpotPos.h"

#include <algorithm>
#include <cmath>

#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

Corvel::Mat4F WidenBoneMatrix(const float (&rows)[12])
{
  Corvel::Mat4F m;
  // The bone comes as three rows of four with the translation last in each. Transposing it moves
  // the translation to row 3, as the row-vector product expects: rows[3] lands in m[3][0].
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k)
      m.m[k][j] = rows[j * 4 + k];
  m.m[3][3] = 1.0f;
  return m;
}

Corvel::Mat4F BlockMatrix(const ObjectTransform& block)
{
  Corvel::Mat4F m;
  const float* rows[3] = {block.X, block.Y, block.Z};
  // The scale goes into the three axes only; the translation below stays unscaled.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m.m[r][c] = rows[r][c] * block.fScale;
  for (int c = 0; c < 3; ++c)
    m.m[3][c] = block.T[c];
  m.m[3][3] = 1.0f;
  return m;
}

bool SpotPosition(IRenderObj* pInner, const ObjectTransform& block, const Corvel::Mat4F& spot, Corvel::StrID bone,
                  bool bWorld, Corvel::Point& out)
{
  if (!pInner) {
    out = Corvel::Point(-1, -1, Corvel::InvalidZ);
    return false;
  }
  // Only the spot's translation matters for a position; its rotation is left to SpotRotation.
  Corvel::Vec3F p{spot.m[3][0], spot.m[3][1], spot.m[3][2]};
  bool bFound = true;
  if (!bone.IsEmpty()) {
    int32_t nBone = pInner->GetBoneIndex(&bone);
    // An unknown bone returns false, yet out is still filled, from the spot's position without any
    // bone. Only a null object gives the invalid point.
    bFound = nBone >= 0;
    if (bFound) {
      float rows[12];
      pInner->GetBoneMatrix(nBone, rows);
      p = Corvel::Vec3TransformCoord(p, WidenBoneMatrix(rows));
    }
  }
  // The block comes after the bone, because the bone matrix works in the object's own space.
  if (bWorld)
    p = Corvel::Vec3TransformCoord(p, BlockMatrix(block));
  // Metres to world units, truncated, for every answer alike.
  out = Corvel::Point(int32_t(p.x * 100.0f), int32_t(p.y * 100.0f), int32_t(p.z * 100.0f));
  return bFound;
}

Corvel::Vec4F MatrixQuaternion(const Corvel::Mat4F& m)
{
  // The rows may carry a uniform scale: bring them to unit length first.
  float r[3][3];
  for (int i = 0; i < 3; ++i) {
    const float l = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
    for (int j = 0; j < 3; ++j)
      r[i][j] = l > 0.0f ? m.m[i][j] / l : 0.0f;
  }
  Corvel::Vec4F q;
  const float fTrace = r[0][0] + r[1][1] + r[2][2];
  // Each branch divides by four times the component it takes from the diagonal, and the choice
  // keeps that one large. Identity has trace 3, so s = 4 and w = 1. A half turn about x has
  // diagonal 1, -1, -1, so the next branch gives s = 4 and x = 1.
  if (fTrace > 0.0f) {
    const float s = 2.0f * std::sqrt(fTrace + 1.0f);
    q = {(r[1][2] - r[2][1]) / s, (r[2][0] - r[0][2]) / s, (r[0][1] - r[1][0]) / s, 0.25f * s};
  } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
    const float s = 2.0f * std::sqrt(std::max(1.0f + r[0][0] - r[1][1] - r[2][2], 0.0f));
    q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] - r[2][1]) / s};
  } else if (r[1][1] >= r[2][2]) {
    const float s = 2.0f * std::sqrt(std::max(1.0f + r[1][1] - r[0][0] - r[2][2], 0.0f));
    q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[2][0] - r[0][2]) / s};
  } else {
    const float s = 2.0f * std::sqrt(std::max(1.0f + r[2][2] - r[0][0] - r[1][1], 0.0f));
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[0][1] - r[1][0]) / s};
  }
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as a negation so that a NaN length also ends in the identity rotation.
  if (!(n > 0.0f))
    return Corvel::Vec4F{0.0f, 0.0f, 0.0f, 1.0f};
  return Corvel::Vec4F{q.x / n, q.y / n, q.z / n, q.w / n};
}

bool SpotRotation(IRenderObj* pInner, const ObjectTransform& block, const Corvel::Mat4F& spot, Corvel::StrID bone,
                  bool bMirrored, Corvel::Point& axis, int32_t& nAngle)
{
  // On each false return axis and nAngle keep the caller's values.
  if (!pInner || bone.IsEmpty())
    return false;
  const int32_t nBone = pInner->GetBoneIndex(&bone);
  if (nBone < 0)
    return false;
  float rows[12];
  pInner->GetBoneMatrix(nBone, rows);
  ObjectTransform unscaled = block;
  unscaled.fScale = 1.0f;
  // With row vectors the leftmost matrix applies first: spot, then bone, then the object's block.
  Corvel::Mat4F m = Corvel::Mat4Multiply(Corvel::Mat4Multiply(spot, WidenBoneMatrix(rows)), BlockMatrix(unscaled));
  // A mirrored matrix has a negative determinant, which no quaternion can express. Negating one
  // row turns the sign back.
  if (bMirrored)
    for (int c = 0; c < 4; ++c)
      m.m[1][c] = -m.m[1][c];
  const Corvel::Vec4F q = MatrixQuaternion(m);
  // Rounding can push w slightly past 1, where acos would return NaN.
  const float fHalf = std::acos(std::clamp(q.w, -1.0f, 1.0f));
  const float s = std::sin(fHalf);
  Corvel::Vec3F a{0.0f, 0.0f, 1.0f};
  // Near zero angle the sine vanishes and the axis is undefined, so the z axis stands in and no
  // division takes place.
  if (s > 1e-6f)
    a = {q.x / s, q.y / s, q.z / s};
  // The axis is in hundredths. The added 0.1 makes a component of 0.9995 come out as 100 where
  // plain truncation would give 99.
  axis = Corvel::Point(int32_t(a.x * 100.0f + 0.1f), int32_t(a.y * 100.0f + 0.1f), int32_t(a.z * 100.0f + 0.1f));
  // The angle is in arc minutes, 10800 to the half turn: a half angle of pi / 4 gives about 5400,
  // which is 90 degrees.
  nAngle = int32_t(2.0f * fHalf / (float(M_PI) / 10800.0f));
  return true;
}

} // namespace Vistra
