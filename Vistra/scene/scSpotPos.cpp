// Spot positions through animated bones.
#include "Vistra/scene/scSpotPos.h"

#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

Corvel::Mat4F WidenBoneMatrix(const float (&rows)[12])
{
  Corvel::Mat4F m;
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
  Corvel::Vec3F p{spot.m[3][0], spot.m[3][1], spot.m[3][2]};
  bool bFound = true;
  if (!bone.IsEmpty()) {
    int32_t nBone = pInner->GetBoneIndex(&bone);
    bFound = nBone >= 0;
    if (bFound) {
      float rows[12];
      pInner->GetBoneMatrix(nBone, rows);
      p = Corvel::Vec3TransformCoord(p, WidenBoneMatrix(rows));
    }
  }
  if (bWorld)
    p = Corvel::Vec3TransformCoord(p, BlockMatrix(block));
  // Metres to world units, truncated, for every answer alike.
  out = Corvel::Point(int32_t(p.x * 100.0f), int32_t(p.y * 100.0f), int32_t(p.z * 100.0f));
  return bFound;
}

} // namespace Vistra
