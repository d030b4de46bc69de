// The realm's objects as the per-view gathering and the occlusion cullers
// read them: map queries per patch, the always-drawn lists, what a hidden
// test needs of an object, the occluder edges of an entity's surfaces, and
// the queueing of an object through its scene mirror. The owner supplies
// the mirrors and the queue. Build thread, under the game lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Vistra/scene/scOutdoorOcclusion.h"
#include "Vistra/scene/scSceneObject.h"
#include "Vistra/scene/scViewGather.h"

namespace Pelgin {
class GameObject;
class IMap;
} // namespace Pelgin

namespace Vistra {

// One top point per occluder triangle (three corners each): the higher end
// of the triangle's shortest edge in the horizontal plane. An odd count
// loses its last triangle, so that the points always pair up into walls.
void OccluderTopPoints(const Corvel::Point (*pTriangles)[3], int32_t nTriangles, std::vector<Corvel::Point>& out);

// What the occlusion tests use of a mirrored object seen from the eye
// (metres): the box of an upright entity object far enough away, its
// render object's sphere when tilted or attached, else always visible.
void DescribeOccludee(const SceneObject& o, const Corvel::Vec3F& eye, OccludeeShape& s);

// The last main-view gathering: objects handed on, objects queued, objects
// the occlusion culler hid. Any thread.
void GetSceneGatherCounts(int32_t& nGathered, int32_t& nQueued, int32_t& nOccluded);

class SceneGatherWorld : public IGatherWorld, public IOcclusionWorld
{
public:
  // The owner's mirror of a game object; null when it has none.
  virtual SceneObject* Find(const Pelgin::GameObject* pObject) = 0;
  // Culls, fades and queues the mirror (now or later); true when it was taken.
  virtual bool QueueMirror(SceneObject& o, uint32_t uCullFlag, int32_t nStart, int32_t nEnd, uint32_t uRequired) = 0;

  void CopyAlwaysRenderable(int32_t nList, std::vector<GatherObject>& out) override;
  void GetObjects(const Corvel::Box& box, uint32_t uRequired, std::vector<GatherObject>& out) override;
  void GetOutsideObjects(uint32_t uRequired, std::vector<GatherObject>& out) override;
  void RefreshAttachmentTree(const GatherObject& o) override;
  void CullAndQueue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd,
                    uint32_t uVisitFlags, uint32_t uEnumFlags) override;
  void Queue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd) override;
  void Describe(const GatherObject& o, OccludeeShape& shape) override;
  void GetOccluderEdges(const GatherObject& o, std::vector<Corvel::Vec3F>& out) override;
  // The cached top points belong to the cullers that used them.
  void ForgetOccluderPoints() { m_Points.clear(); }

  Pelgin::IMap* pMap = nullptr;
  Corvel::Vec3F camera; // metres
  uint32_t uQueued = 0; // mirrors taken by QueueMirror since the owner last cleared it

protected:
  void Fill(Pelgin::GameObject* p, std::vector<GatherObject>& out);

private:
  const std::vector<Corvel::Point>& TopPoints(Pelgin::Entity& entity, int32_t nState);

  std::vector<Pelgin::GameObject*> m_Scratch;
  std::map<std::pair<const Pelgin::Entity*, int32_t>, std::vector<Corvel::Point>> m_Points;
};

} // namespace Vistra
