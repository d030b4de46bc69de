// The per-view occlusion culler: during the building of a frame it is fed
// everything the view would draw (objects, the cell index's records and
// nodes, visible terrain patches, script-placed walls), and at Finish it
// queues only what it finds visible. Build thread, one view pass at a time.
// Protocol of a pass: BeginFrame, SetFullTest(true), IsActive (an inactive
// culler is left out of the pass and gets no Finish), the additions, Finish.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

struct CullBox;
struct GatherObject;
struct TerrainPatchEntry;

// The view a pass starts from: camera position and forward axis (metres),
// the projection, and whether the view renders a reflection.
struct OcclusionSetup
{
  Corvel::Vec3F eye, forward;
  Corvel::Mat4F proj;
  bool bReflection = false;
};

// Where a culler queues the visible objects: uCullFlag 0x40 when the object
// passed the view's clip tests already, fade in metres (-1, -1: no limit).
class IOcclusionQueue
{
public:
  virtual ~IOcclusionQueue() = default;
  virtual void Queue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd) = 0;
};

class OcclusionCuller
{
public:
  virtual ~OcclusionCuller() = default;
  virtual void BeginFrame(const OcclusionSetup& setup, uint32_t uFrame, uint32_t uRenderFlags) = 0;
  // Objects added from now on still need their own clip test (true) or not.
  virtual void SetFullTest(bool bFull) = 0;
  virtual bool IsActive() const = 0;
  // Offers a visible-patch entry as occludee and occluder; always true.
  virtual bool AddTerrainPatch(TerrainPatchEntry& /*entry*/) { return true; }
  // Whether a quadtree node may hold visible objects.
  virtual bool IsBoxVisible(const CullBox& /*box*/) { return true; }
  // Opens a node; the token comes back to EndNode.
  virtual int32_t BeginNode() { return 0; }
  virtual void EndNode(const CullBox& /*box*/, int32_t /*nToken*/) {}
  // A box record: position, local box (metres) and angle (arc-minutes).
  virtual void AddBoxCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F& pos,
                               const Corvel::Vec3F& localMin, const Corvel::Vec3F& localMax, int32_t nAngle) = 0;
  // A sphere record, metres.
  virtual void AddSphereCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F& centre,
                                  float fRadius) = 0;
  virtual void AddObject(const GatherObject& o) = 0;
  // A script-placed wall by the two ends of its top edge, metres.
  virtual void AddOccluderSegment(const Corvel::Vec3F& /*p0*/, const Corvel::Vec3F& /*p1*/) {}
  // Decides visibility and queues what is visible.
  virtual void Finish() = 0;
  // 1 outdoor, 2 indoor.
  virtual int32_t GetMode() const = 0;
  virtual int32_t GetResolution() const = 0;
  // The depth (metres) past which every on-screen column is walled; the
  // outdoor culler keeps no depths and answers 0.
  virtual float GetMaxDepth() const { return 0.0f; }
};

// Keeps a view's culler in step with "vistra.Occlusion" (mode 1 outdoor,
// 2 indoor, anything else none) and "vistra.OcclusionRes": kept while mode
// and resolution match, made anew otherwise.
using OcclusionMaker = std::function<std::unique_ptr<OcclusionCuller>(int32_t nMode, int32_t nColumns)>;
void EnsureOcclusionCuller(std::unique_ptr<OcclusionCuller>& slot, int32_t nMode, int32_t nColumns,
                           const OcclusionMaker& make);

class IOcclusionWorld;
// The engine's culler of a mode over the world: outdoor for 1, indoor for 2.
std::unique_ptr<OcclusionCuller> MakeOcclusionCuller(IOcclusionWorld& world, int32_t nMode, int32_t nColumns);

} // namespace Vistra
