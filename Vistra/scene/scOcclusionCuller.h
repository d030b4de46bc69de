// The per-view occlusion culler as the scene index's queries feed it: node
// tests around each quadtree node, and the records that passed the view's
// clip and fade tests as candidates. The culler decides at the end of the
// pass which candidates are drawn. Build thread, one view pass at a time.
#pragma once

#include <cstdint>

#include "Corvel/core/crGeometry.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

struct CullBox;

class OcclusionCuller
{
public:
  virtual ~OcclusionCuller() = default;
  // Whether a quadtree node may hold visible objects.
  virtual bool IsBoxVisible(const CullBox& /*box*/) { return true; }
  // Opens a node; the token comes back to EndNode.
  virtual int32_t BeginNode() { return 0; }
  virtual void EndNode(const CullBox& /*box*/, int32_t /*nToken*/) {}
  // A box record: position, local box (metres) and angle (arc-minutes).
  virtual void AddBoxCandidate(Pelgin::GameObject* pObject, const Corvel::Vec3F& pos, const Corvel::Vec3F& localMin,
                               const Corvel::Vec3F& localMax, int32_t nAngle) = 0;
  // A sphere record, metres.
  virtual void AddSphereCandidate(Pelgin::GameObject* pObject, const Corvel::Vec3F& centre, float fRadius) = 0;
};

} // namespace Vistra
