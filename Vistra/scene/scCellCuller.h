// The renderer's index of the static, entity-drawn objects of the world: the
// map in 48 m cells, each cell a list of bounding records sorted by fade
// distance (farthest first), and a quadtree of cell bounds over the grid.
// Game-side changes mark cells dirty; the render thread rebuilds them at the
// start of a frame; the build thread walks the tree for each view.
// Every change runs under the culler's lock; queries take none and must not
// overlap an Update (the frame hand-over keeps them apart, and a debug
// assertion checks it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class ClipVolume;
class OcclusionCuller;

// A float box in metres; the empty box is (1, 1, 1)-(0, 0, 0).
struct CullBox
{
  float min[3] = {1.0f, 1.0f, 1.0f};
  float max[3] = {0.0f, 0.0f, 0.0f};

  void Extend(const Corvel::Vec3F& p);
  void Unite(const CullBox& b);
  bool IsEmpty() const { return min[0] > max[0]; }
};

// The plane-mask box test: 0 inside every plane of the mask, 0x40000000
// outside one of them, else the mask of the planes the box still straddles.
uint32_t FrustumTestBox(const ClipVolume& volume, const CullBox& box, uint32_t uMask);

// What the culler reads of one game object of a cell, filled by the world.
struct CellCandidate
{
  Pelgin::GameObject* pObject = nullptr;
  uint32_t uGameFlags = 0, uEnumFlags = 0;
  int32_t nVisualKind = 1;  // 1: drawn from its entity
  int32_t nStateCount = 1;  // states of its entity
  uint16_t uFade = 0;       // fade word: end metres in bits 5..15, half band in 0..4
  bool bUpright = false;    // rotation axis is vertical
  // Box record: visual position, scaled local box (metres), angle (arc-minutes)
  // and the eight world corners of the unscaled box (metres).
  Corvel::Vec3F pos, localMin, localMax;
  int32_t nAngle = 0;
  Corvel::Vec3F corners[8];
  // Sphere record: world centre and radius, metres.
  Corvel::Vec3F centre;
  float fRadius = 0.0f;
};

// The world as the culler sees it. Called under the culler's lock.
class ICellCullerWorld
{
public:
  virtual ~ICellCullerWorld() = default;
  // False while there is no game session or realm.
  virtual bool HasRealm() const = 0;
  // The object map's size in world units.
  virtual Corvel::Point GetMapSize() const = 0;
  // The visible objects (enumeration flag 8) in the box, world units, in map order.
  virtual void CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out) = 0;
  // Game-logic thread: clears the object's culled-by-map enumeration flag.
  virtual void ClearCulledByMap(Pelgin::GameObject* pObject) = 0;
};

// Where the direct queries send what they find: the object with its fade
// start and end in metres (-1, -1 without a limit) and its enumeration flags.
class ICellCullerSink
{
public:
  virtual ~ICellCullerSink() = default;
  virtual void Queue(Pelgin::GameObject* pObject, int32_t nFadeStart, int32_t nFadeEnd, uint32_t uEnumFlags) = 0;
};

// The view as a query reads it.
struct CellQueryView
{
  const ClipVolume* pVolume = nullptr;
  ClipVolume* pReduced = nullptr; // scratch: the planes still cut at a leaf
  Corvel::Vec3F camera;           // metres, the fade reference point
  OcclusionCuller* pOcclusion = nullptr;
};

class CellCuller
{
public:
  static constexpr int32_t kCellSize = 4800; // world units
  static constexpr float kCellMetres = 48.0f;
  static constexpr uint32_t kVisibleInRefl = 0x1000, kCulledByMap = 0x20000;

  struct BoxRecord
  {
    float fFadeSq;
    Corvel::Vec3F pos, localMin, localMax;
    int32_t nAngle;
    uint16_t uFade;
    uint32_t uEnumFlags; // as listed; a change of them marks the cell
    Pelgin::GameObject* pObject;
  };
  struct SphereRecord
  {
    float fFadeSq;
    Corvel::Vec3F centre;
    float fRadius;
    uint16_t uFade;
    uint32_t uEnumFlags; // as listed; a change of them marks the cell
    Pelgin::GameObject* pObject;
  };
  struct Cell
  {
    std::vector<BoxRecord> boxes;
    std::vector<SphereRecord> spheres;
    CullBox bounds;
    float fMaxFadeSq = 0.0f; // 0: no records
    uint32_t uVisibleInRefl = 0;
  };

  // Builds the grid at once when the world has a realm.
  explicit CellCuller(ICellCullerWorld& world);
  ~CellCuller();
  CellCuller(const CellCuller&) = delete;
  CellCuller& operator=(const CellCuller&) = delete;

  // Render thread (force false) or a forced rebuild; nothing without a realm.
  void Update(bool bForce);
  // Game-logic thread: marks the object's cell dirty when it may be listed.
  void MarkObjectDirty(const CellCandidate& o, const Corvel::Point& pos);
  void SetEnabled(bool bEnable);
  void FlushPending();
  // The "Scene culler stats" console text; vistra.SceneCullerTestRange in metres.
  void FormatStats(char* pOut, size_t uSize, int32_t nTestRange) const;
  void PrintStats() const;

  // The four queries, from the root: node 0, (0, 0), side, mask 0x0FFFFFFF.
  void QueueVisible(const CellQueryView& v, ICellCullerSink& sink, bool bReflection) const;
  void FeedOcclusion(const CellQueryView& v, bool bReflection) const;

  // The object passes the listing test (bIgnoreGC: the marking test).
  static bool IsEligible(const CellCandidate& o, bool bIgnoreGC);
  static float FadeSquared(uint16_t uFade);

  int32_t GridW() const { return m_nGridW; }
  int32_t GridH() const { return m_nGridH; }
  int32_t Side() const { return m_nSide; }
  const std::vector<CullBox>& Nodes() const { return m_Nodes; }
  const Cell* GetCell(int32_t x, int32_t y) const { return m_Cells[size_t(y) * size_t(m_nGridW) + size_t(x)]; }
  bool IsCellDirty(int32_t x, int32_t y) const;
  bool IsDirty() const { return m_bDirty; }
  size_t PendingCount() const { return m_Pending.size(); }
  // Counters for tests and benchmarks: full rebuilds, cells built.
  uint32_t FullRebuilds() const { return m_uFullRebuilds; }
  uint32_t CellsBuilt() const { return m_uCellsBuilt; }
  // Node bounds are refreshed once per incremental update; false refreshes
  // the whole tree per scanned bit, which ends with the same bounds but makes
  // ten dirty cells cost more than a full rebuild.
  bool m_bRefreshOnce = true;

private:
  struct Walk;
  void RunQuery(const CellQueryView& v, ICellCullerSink* pSink, bool bReflection) const;
  void FreeCells();
  void FullRebuild();
  void IncrementalUpdate();
  bool RefreshNode(int32_t nNode, int32_t x, int32_t y, int32_t nSize, int32_t tx, int32_t ty);
  void BuildCell(int32_t x, int32_t y);
  Cell* CollectCellObjects(int32_t x, int32_t y);
  void AddRecord(Cell& c, const CellCandidate& o, bool bBox, bool& bFirst);

  ICellCullerWorld& m_World;
  mutable std::recursive_mutex m_Lock;
  std::vector<CullBox> m_Nodes;
  std::vector<Cell*> m_Cells;
  int32_t m_nGridW = 0, m_nGridH = 0, m_nSide = 0;
  int32_t m_nStride = 0; // dirty words per row
  std::vector<uint32_t> m_Dirty;
  bool m_bDirty = false;
  std::vector<Pelgin::GameObject*> m_Pending;
  std::vector<CellCandidate> m_Scratch;
  bool m_bEnabled = true;
  bool m_bRebuildRequested = false;
  uint32_t m_uFullRebuilds = 0, m_uCellsBuilt = 0;
  mutable std::atomic<int32_t> m_nQueries{0};
  std::atomic<bool> m_bUpdating{false};
};

} // namespace Vistra
