// The outdoor occlusion culler: an occlusion horizon over the screen's
// columns for a camera levelled to the horizontal. Everything offered in a
// pass becomes a command keyed by its depth; Finish walks them front to
// back, testing occludees against the horizon at their nearest depth and
// writing visible occluders into it at their farthest. Build thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/scene/scCellCuller.h"
#include "Vistra/scene/scOcclusionCuller.h"
#include "Vistra/scene/scViewGather.h"

namespace Vistra {

// How an object offered through AddObject is tested; the sphere is always
// set (it places the object in depth).
struct OccludeeShape
{
  enum Kind : uint8_t { kVisible, kSphere, kBox, kRect };
  Kind kind = kVisible;
  uint32_t uGameFlags = 0;       // 0x10: the object occludes
  Corvel::Vec3F centre;          // metres
  float fRadius = 21474836.0f;   // metres; the default no horizon hides
  Corvel::Vec3F pos, localMin, localMax; // kBox: upright box at its position
  int32_t nAngle = 0;            // arc-minutes
  CullBox rect;                  // kRect: the box, tested at its top
};

// What the culler asks of the world besides the queue.
class IOcclusionWorld : public IOcclusionQueue
{
public:
  virtual void Describe(const GatherObject& o, OccludeeShape& shape) = 0;
  // The object's occluder edges as pairs of world points (metres); none when
  // it writes nothing (not opaque, tilted, moving, or without occluders).
  virtual void GetOccluderEdges(const GatherObject& o, std::vector<Corvel::Vec3F>& out) = 0;
};

// The column buffer: per screen column the highest projected top edge × 10000.
class OcclusionHorizon
{
public:
  static constexpr int32_t kClear = -1073741824;
  void Reset(int32_t nColumns);
  // 0 hidden, 1 visible or raised, 2 outside the columns.
  int32_t Test(float x0, float y0, float x1, float y1);
  int32_t Write(float x0, float y0, float x1, float y1);
  const std::vector<int32_t>& Columns() const { return m_Columns; }
  int32_t m_nRead = 0, m_nWritten = 0, m_nTouched = 0;

private:
  int32_t Span(float x0, float y0, float x1, float y1, int32_t& c0, int32_t& c1, int64_t& h0, int64_t& nStep);
  std::vector<int32_t> m_Columns;
};

class OutdoorOcclusionCuller final : public OcclusionCuller
{
public:
  static constexpr uint32_t kMaxCommands = 16384;

  OutdoorOcclusionCuller(IOcclusionWorld& world, int32_t nColumns);

  void BeginFrame(const OcclusionSetup& setup, uint32_t uFrame, uint32_t uRenderFlags) override;
  void SetFullTest(bool bFull) override { m_bFullTest = bFull; }
  bool IsActive() const override { return m_bActive; }
  bool AddTerrainPatch(TerrainPatchEntry& entry) override;
  int32_t BeginNode() override { return int32_t(m_Commands.size()); }
  void EndNode(const CullBox& box, int32_t nToken) override;
  void AddBoxCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F& pos,
                       const Corvel::Vec3F& localMin, const Corvel::Vec3F& localMax, int32_t nAngle) override;
  void AddSphereCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F& centre,
                          float fRadius) override;
  void AddObject(const GatherObject& o) override;
  void AddOccluderSegment(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1) override;
  void Finish() override;
  int32_t GetMode() const override { return 1; }
  int32_t GetResolution() const override { return m_nColumns; }
  // "Outdoor OC: …" with the pass's counters.
  int FormatStats(char* pOut, size_t uSize) const;

  // Segment test or write in world metres: true when visible (or raised).
  bool Segment(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1, bool bWrite);
  bool IsSphereVisible(const Corvel::Vec3F& c, float r);
  bool IsBoxVisible(const Corvel::Vec3F& pos, const Corvel::Vec3F& lo, const Corvel::Vec3F& hi, int32_t nAngle);
  bool IsRectVisible(const CullBox& box, float fTop, float fNear);
  float Depth(const Corvel::Vec3F& p) const;
  const OcclusionHorizon& Horizon() const { return m_Horizon; }
  // Keys of the pass, for tests: one per recorded key, in recording order.
  const std::vector<int32_t>& Keys() const { return m_Keys; }
  int32_t m_nOccluders = 0, m_nOccluded = 0, m_nOccludedByHierarchy = 0;

private:
  enum Type : uint8_t { kNone, kObject, kSphereCand, kBoxCand, kOccluderTest, kOccluderWrite, kPatchTest,
                        kPatchOccluder, kNode, kWall };
  struct Command
  {
    Type type = kNone;
    bool bFull = false;
    GatherObject obj;
    OccludeeShape shape;
    TerrainPatchEntry* pEntry = nullptr;
    int32_t nToken = 0;
    Corvel::Vec3F a, b; // wall piece ends
  };
  bool Record(Command&& c, float fKeyDepth, float fSecondDepth = -1.0e30f);
  void Offer(GatherObject o, OccludeeShape&& s, Type type, bool bFull);
  void QueueNow(const GatherObject& o, bool bFull);
  bool IsObjectVisible(const OccludeeShape& s);
  bool RectEdges(const CullBox& box, float fHeight, bool bWrite);
  void Run(Command& c, int32_t nIndex, bool bPositive);

  IOcclusionWorld& m_World;
  int32_t m_nColumns;
  OcclusionHorizon m_Horizon;
  Corvel::Vec3F m_Eye, m_Dir;
  float m_fCos = 1.0f, m_fSin = 0.0f; // the levelled forward axis
  float m_fLateralScale = 1.0f, m_fHeightScale = 1.0f, m_fNear = 1.0f;
  float m_fEdgeLength = 1.0e6f;
  bool m_bActive = false, m_bFullTest = true, m_bReflection = false;
  std::vector<Command> m_Commands;
  std::vector<int32_t> m_Keys;
  std::vector<GatherObject> m_Tested, m_Full;
  std::vector<Corvel::Vec3F> m_Edges;
};

} // namespace Vistra
