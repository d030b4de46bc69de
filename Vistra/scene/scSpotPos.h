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

// The rotation of a matrix's upper 3x3 (row-vector convention) as a unit
// quaternion (x, y, z, w); scale in the rows cancels out.
Corvel::Vec4F MatrixQuaternion(const Corvel::Mat4F& m);
// The spot's drawn orientation in the world: the spot matrix, then the
// named bone of the inner object, then the block's rows and position
// without its scale; row 1 negated for a mirrored object. The axis comes
// out with length 100 (x 100 + 0.1, truncated), the angle in arc-minutes.
// False, with nothing written, without an inner object, without a bone
// name or when the mesh lacks the bone: the entity's answer stands.
bool SpotRotation(IRenderObj* pInner, const ObjectTransform& block, const Corvel::Mat4F& spot, Corvel::StrID bone,
                  bool bMirrored, Corvel::Point& axis, int32_t& nAngle);

} // namespace Vistra
