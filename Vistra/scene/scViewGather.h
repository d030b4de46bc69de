// Collects one view's objects patch by patch: for every patch the terrain walk
// found visible, the map lists what stands on it and each object is checked
// against its own fade distance, while the view's working volume holds only
// the planes that the patch still straddles. Always-drawn objects, the cell
// index's records and the objects outside the map join by the same routine.
// What passes goes to the view's occlusion culler, or straight to the queue.
// Build thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class CellCuller;
class ClipVolume;
class OcclusionCuller;
struct OcclusionSetup;
struct TerrainPatchEntry;

// What the gathering reads of one game object.
struct GatherObject
{
  Pelgin::GameObject* pObject = nullptr;
  uint32_t uGameFlags = 0, uEnumFlags = 0;
  uint16_t uFade = 0;      // end metres in bits 5..15, half band in 0..4
  Corvel::Point pos;       // world units; z InvalidZ: on the ground
  int32_t nGroundZ = 0;    // the cached ground height, world units
};

// The world and the queue as the gathering sees them.
class IGatherWorld
{
public:
  virtual ~IGatherWorld() = default;
  // A copy of always-drawn list 0 or 1, taken under that list's lock.
  virtual void CopyAlwaysRenderable(int32_t nList, std::vector<GatherObject>& out) = 0;
  // The map's objects in the box (world units) carrying every required enumeration flag.
  virtual void GetObjects(const Corvel::Box& box, uint32_t uRequired, std::vector<GatherObject>& out) = 0;
  virtual void GetOutsideObjects(uint32_t uRequired, std::vector<GatherObject>& out) = 0;
  // Updates the render objects of the object's whole attachment tree.
  virtual void RefreshAttachmentTree(const GatherObject& o) = 0;
  // The frame's culling and queueing; uCullFlag 0x40: tested already.
  virtual void CullAndQueue(const GatherObject& o, uint32_t uCullFlag, int32_t nFadeStart, int32_t nFadeEnd,
                            uint32_t uVisitFlags, uint32_t uEnumFlags) = 0;
};

struct GatherView
{
  const ClipVolume* pVolume = nullptr;
  ClipVolume* pWorking = nullptr;  // restored to the full volume at the end
  ClipVolume* pReduced = nullptr;  // scratch for the cell index's leaves
  Corvel::Vec3F camera;            // metres
  OcclusionCuller* pOcclusion = nullptr;
  const OcclusionSetup* pSetup = nullptr; // what the occlusion culler's frame starts from
  std::vector<TerrainPatchEntry>* pPatches = nullptr;
  bool bReflection = false;
  uint32_t uFrame = 0, uVisitFlags = 0;
};

// Fade start and end in metres; both -1 for a word of 0.
void UnpackFadeWord(uint16_t uFade, int32_t& nStart, int32_t& nEnd);

// Whether the object may be within its fade end L of the camera Q, with the
// patch D away (all world units, L <= 0: no limit); fDistSq in metres².
bool IsObjectInRange(const GatherObject& o, float fPatchDist, float fFadeEnd, const Corvel::Vec3F& q, float& fDistSq);

class ViewGatherer
{
public:
  // Gathers and hands on every object of the view; pCells may be null.
  void Gather(const GatherView& v, IGatherWorld& world, const CellCuller* pCells);
  // Tests and hands on the objects of a list; fPatchDist in metres, -1 for none.
  void VisitList(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor,
                 const std::vector<GatherObject>& list, float fPatchDist, uint32_t uRequired);

  // Objects handed on by the last gathering, per source, for the logs.
  uint32_t m_uHanded = 0;

private:
  void GatherAlwaysDrawn(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor, uint32_t uRequired);
  void GatherCells(const GatherView& v, IGatherWorld& world, const CellCuller& cells, OcclusionCuller* pVisitor);
  void GatherPatches(const GatherView& v, IGatherWorld& world, OcclusionCuller* pVisitor);

  std::vector<GatherObject> m_List, m_Outside; // kept between gatherings
};

} // namespace Vistra
