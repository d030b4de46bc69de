// Spot positions read back from the drawn mesh: a spot on a bone follows the
// bone's animated matrix. The mesh hands bone matrices as three rows of four
// (the columns of the 4x4); they are widened back to 4x4 here.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"

namespace Vistra {

class IRenderObj;
struct ObjectTransform;

// The 4x4 row-vector matrix of a bone given as its three transposed rows.
Corvel::Mat4F WidenBoneMatrix(const float (&rows)[12]);
// The transform block as a matrix, scale included.
Corvel::Mat4F BlockMatrix(const ObjectTransform& block);

// The spot's position in world units: the spot matrix's origin, through the
// named bone of the inner object when it has one, then the block when bWorld.
// False (with the unboned answer) when the bone is named but the mesh lacks
// it; without an inner object (-1, -1, InvalidZ) and false.
bool SpotPosition(IRenderObj* pInner, const ObjectTransform& block, const Corvel::Mat4F& spot, Corvel::StrID bone,
                  bool bWorld, Corvel::Point& out);

} // namespace Vistra
