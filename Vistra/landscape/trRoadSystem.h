// The road system of a realm: one segment record per road object, links
// between road ends and crossroads, trimming at crossroads, crossroad
// corners, walk surfaces and the queries of the game and the scripts. The
// renderer side makes one road render object per segment.
//
// Rules: roads are added, removed, reshaped and updated on the script thread
// under the road lock (one for the process); queries take no lock. The
// element index of a road lives in its object's extension record; element 0
// is never handed out and stands for objects without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Pelgin/place/plRoads.h"
#include "Vistra/engine/enRoadLua.h"
#include "Vistra/landscape/trRoadSegment.h"

namespace Vistra {

class RoadRenderObj;
class RoadResources;

// The process-wide road lock.
std::recursive_mutex& GetRoadLock();

class RoadSystem final : public Pelgin::IRoadSystem, public IRoadScriptSystem
{
public:
  RoadSystem();
  ~RoadSystem() override;
  RoadSystem(const RoadSystem&) = delete;
  RoadSystem& operator=(const RoadSystem&) = delete;

  // The frame counter IsLocked compares with (the engine's); null reads 0.
  static void SetFrameSource(uint32_t (*pfnFrame)());
  // The terrain the road code samples (tests hand in their own ground).
  void SetHeightSource(RoadHeightFn pfnHeight) { m_pfnHeight = pfnHeight; }

  // Pelgin::IRoadSystem
  bool IsCrossroad(Pelgin::GameObject* pRoad) override;
  bool GetControlPoints(Pelgin::GameObject* pRoad, Corvel::Point (&out)[4]) override;
  int32_t GetConnectedRoads(Pelgin::GameObject* pCrossroad, std::vector<Pelgin::GameObject*>& out) override;
  void AddRoad(Pelgin::GameObject* pRoad) override;
  void RemoveRoad(Pelgin::GameObject* pRoad) override;
  void ForgetRoad(Pelgin::GameObject* pRoad) override;
  void MarkForUpdate(Pelgin::GameObject* pRoad) override;
  void UpdateShape(Pelgin::GameObject* pRoad) override;
  void Update() override;
  void Lock(bool bLock) override;
  bool IsLocked() override;
  int32_t GetNeighbours(Pelgin::GameObject* pRoad, Pelgin::GameObject** pOut) override;
  void GetRoadNeighbours(Pelgin::GameObject* pRoad, Pelgin::GameObject*& pStart, Pelgin::GameObject*& pEnd) override;
  int32_t GetLength(Pelgin::GameObject* pRoad) override;
  Corvel::Point GetClosestPoint(Pelgin::GameObject* pRoad, const Corvel::Point& p, int32_t* pT,
                                int32_t nTolerance) override;
  Corvel::Point GetPointAt(Pelgin::GameObject* pRoad, int32_t t) override;
  bool GetBox(Pelgin::GameObject* pRoad, Corvel::Box& out, uint32_t& uFlags) override;
  void GetSurfaces(Pelgin::GameObject* pRoad, int32_t nKind, std::vector<Pelgin::Entity::Surface>& out) override;

  // IRoadScriptSystem (the script functions)
  void GetNeighbours(Pelgin::GameObject* pRoad, std::vector<Pelgin::GameObject*>& out) override;
  Corvel::Point GetClosestPoint(Pelgin::GameObject* pRoad, const Corvel::Point& p, int32_t nPrecision,
                                int32_t& t) override;
  int32_t GetSegIndex(Pelgin::GameObject* pRoad) override;
  void GetRoadHits(const Corvel::Point& centre, int32_t nRadius, int32_t nMaxDist, bool bCollectAll,
                   bool bPermanentOnly, std::vector<RoadHit>& out) override;

  // The renderer's side: a render object for the road (null when the device
  // resources are missing or every vertex buffer is taken), the render
  // data block, the chord-turn measure of the road's spline.
  RoadRenderObj* CreateRenderObject(Pelgin::GameObject* pRoad);
  uint32_t* GetRenderData(Pelgin::GameObject* pRoad);
  int32_t BuildSplineData(int32_t nSegment);

  // Sets the control points as the spline read does (tests, editors).
  void SetShape(Pelgin::GameObject* pRoad, const Corvel::Point (&points)[4]);
  // Whether a record holds the object, found without reading it: the render
  // thread asks this of an object that may have been freed since the builder
  // saw it (a road's record goes before its object, under the road lock).
  bool HasRoad(const Pelgin::GameObject* pRoad) const;
  // The segment of a road object, or null; the table for the render side.
  RoadSegment* SegmentOf(Pelgin::GameObject* pRoad);
  RoadSegment* Segment(int32_t nIndex);
  int32_t GetSegmentCount() const { return int32_t(m_Segments.size()); }
  int32_t GetFreeCount() const { return int32_t(m_Free.size()); }
  int32_t SampleHeight(int32_t x, int32_t y) const { return m_pfnHeight(x, y); }

private:
  struct FoundRoads
  {
    int32_t nCross = -1;
    std::vector<int32_t> splines;
  };
  void FindRoadsAt(const Corvel::Point& p, FoundRoads& out, Pelgin::GameObject* pExcluded, uint32_t uRequired,
                   uint32_t uForbidden) const;
  bool Qualifies(Pelgin::GameObject* pObj, Pelgin::GameObject* pExcluded, uint32_t uRequired,
                 uint32_t uForbidden) const;
  void ConnectSpline(int32_t nSeg);
  void RebuildCrossroad(int32_t nSeg);
  void OrderCrossroadRoads(const Corvel::Point& centre, std::vector<int32_t>& roads);
  void SetCrossCorners(int32_t nSeg, int32_t nWidth, int32_t nDepth);
  void RefineCorners(RoadSegment& cross, int32_t nWidth, Corvel::Point (&corners)[4]);
  void RebuildElement(int32_t nSeg);
  Corvel::Point RoadDirAtCross(const RoadSegment& road, const Corvel::Point& cross) const;
  Pelgin::GameObject* ObjectOfLink(int32_t nSeg) const;

  std::vector<RoadSegment> m_Segments;
  std::vector<int32_t> m_Free;
  std::vector<Corvel::Point> m_Scratch;
  std::atomic<bool> m_bLocked{false};
  std::atomic<uint32_t> m_uUnlockFrame{0};
  int32_t m_nScriptHolds = 0; // Lock(true) calls not yet released
  RoadHeightFn m_pfnHeight = RoadGroundHeight;
};

// The road system of the current realm (null: none), also installed as the
// game's and the scripts' road system. Off the script thread, call it and
// use what it returns under the road lock: a change of world deletes the
// old realm's system under that lock.
RoadSystem* GetCurrentRoadSystem();
void InstallRoadSystem(RoadSystem* pRoads);

} // namespace Vistra
