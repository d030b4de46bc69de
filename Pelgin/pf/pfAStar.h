// The A* pathfinder ('ptfr'): routes over the 4-connected pass cells of a
// world. Cheap answers come first (staying put is allowed, a single ring
// point, walking straight); otherwise a weighted best-first search finds a
// stepped chain of cells, cell-line tests straighten it, and the answer is
// a CPath listed from the destination end back to the exact start point. A search that misses its goal returns a partial path to the cell
// that came closest.
//
// Rules: script thread, one request at a time; all working storage lives in
// the pathfinder and is sized from the world's settings, and the path
// returned reuses the block and point storage of a path destroyed before
// (pfPath.h), so a request in a settled world allocates nothing. Cells off the
// pass grid are never opened. The tester, when there is one, decides where a
// unit may stop after the height test; it is not saved.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Pelgin/pf/pfPath.h"
#include "Pelgin/pf/pfSettings.h"

namespace Corvel {
template <uint32_t B>
class HierarchicalBitGrid;
}

namespace Pelgin {

class Terrain;

class AStarPathfinder : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("ptfr");
  static constexpr uint32_t kNoLink = 0xFFFFFFFF;

  // Empty: the persistence factory makes it so, Persist fills it.
  AStarPathfinder() = default;
  // For the realm's world, asking the tester (may be null) where units may stop.
  AStarPathfinder(Realm* pRealm, IPathfinder* pTester);
  // Over a terrain and settings of the caller's (tests, benchmarks).
  AStarPathfinder(const Terrain* pTerrain, PathfindSettings* pSettings, IPathfinder* pTester);
  // Lets its live paths go; those a save game brought that no owner took
  // are deleted.
  ~AStarPathfinder() override;
  AStarPathfinder(const AStarPathfinder&) = delete;
  AStarPathfinder& operator=(const AStarPathfinder&) = delete;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point& target, int32_t nMaxRange,
                  int32_t nMinRange) override;
  IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point* pFirst,
                  const Corvel::Point* pEnd) override;
  IPath* FindPath(const Corvel::Point& start, const Corvel::Point* pFirst, const Corvel::Point* pEnd, int32_t nRadius,
                  int32_t nProfile) override;
  IPath* FindPath(const Corvel::Point& start, const Corvel::Point& target, int32_t nRadius, int32_t nProfile,
                  int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff) override;
  // The height at the point within the request's tolerance of the
  // destination height, then the tester's answer.
  bool IsAcceptableDestination(const Corvel::Point& p, GameObject* pObject, int32_t nRadius,
                               int32_t nProfile) override;
  // Live paths crossing the box are marked stale; empty or inverted boxes
  // change nothing.
  void OnBoxChanged(const Corvel::Box& box) override;
  Realm* GetRealm() const override { return m_pRealm; }

  // The search of every request form.
  IPath* Search(const Corvel::Point& from, const Corvel::Point* pFirst, const Corvel::Point* pEnd, int32_t nRadius,
                int32_t nProfile, int32_t nMaxRange, int32_t nMinRange, int32_t nTolerance, GameObject* pObject);
  // Terrain and settings from the realm, storage sized for them.
  void Reinit();
  void SetTester(IPathfinder* pTester) { m_pTester = pTester; }
  const LivePaths& GetLivePaths() const { return m_Live; }
  LivePaths& GetLiveList() { return m_Live; }
  const Terrain* GetTerrain() const { return m_pTerrain; }
  const PathfindSettings* GetSettings() const { return m_pSettings; }

  // What the last request did (benchmarks and tests).
  struct Stats
  {
    uint32_t uPops = 0;
    uint32_t uPushes = 0;
    uint32_t uClearedWords = 0;
  };
  const Stats& GetStats() const { return m_Stats; }
  // Clears the cells the last search closed, as every search starts by
  // doing; only the words it touched are written.
  void ClearClosedCells() { ClearClosed(); }
  // Words of the closed set (pass-grid rows of 32 cells times the width).
  size_t GetClosedWordCount() const { return m_Closed.size(); }

  // Straightens a cell path (end cell first) in place into corner cells
  // joined by clear cell lines of one road class.
  void SimplifyCellPath(std::vector<PassCell>& cells) const;
  // The test the straightening uses: the line a..b passes the selected
  // profile's mask and, when a and b share their road class, keeps it; false
  // with the first failing cell in *pBlocked.
  bool CellLineOfSight(const PassCell& a, const PassCell& b, PassCell* pBlocked) const;

private:
  // A heap entry is the key (f) in the high half and the node's index in
  // the node store in the low half, so a sift moves 8 bytes a level and the
  // rest of the node stays where its push wrote it. Entries compare by the
  // key alone. Cells fit 16 bits (the pass grid's sides are bounded well
  // below that).
  struct NodeData
  {
    int32_t gNext;   // route cost to the cell plus its own step cost
    uint32_t link;   // 4 x parent pop number + direction; kNoLink for the start
    uint16_t x, y;
  };
  struct Node
  {
    uint32_t f;      // route cost to the cell plus the heuristic term
    NodeData data;
  };
  struct DestEntry
  {
    PassCell key;
    Corvel::Point exact;
  };

  bool EnsureStorage();
  bool GrowOpen(size_t uSlots);
  void ClearClosed();
  void BindGrids();
  bool IsPassableHere(int32_t x, int32_t y) const;
  bool TryOpenCell(const PassCell& cell);
  bool VisitCell(const PassCell& cell, int32_t g, uint32_t link, GameObject* pObject, int32_t nRadius,
                 int32_t nProfile);
  void PushNode(const Node& node);
  Node PopNode();
  int32_t StepCost(const PassCell& cell) const;
  bool IsDestKey(const PassCell& cell) const;
  void SetDest(const PassCell& key, const Corvel::Point& exact);
  const Corvel::Point* FindDest(const PassCell& key) const;
  bool SegmentPasses(const Corvel::Point& from, const Corvel::Point& to) const;
  IPath* CheapAnswers(const Corvel::Point& from, const PassCell& fromCell, const PassCell& startCell,
                      const Corvel::Point* pFirst, const Corvel::Point* pEnd, GameObject* pObject, int32_t nRadius,
                      int32_t nProfile, bool& bDone);
  IPath* DirectApproach(const Corvel::Point& from, const Corvel::Point& p, bool bInMin, GameObject* pObject,
                        int32_t nRadius, int32_t nProfile);
  bool RunSearch(const PassCell& startCell, GameObject* pObject, int32_t nRadius, int32_t nProfile);
  bool SearchTowardGoals(uint32_t uDepth);
  bool Reconstruct();
  void BuildPathPoints(const Corvel::Point& from, const Corvel::Point& end);
  IPath* MakePath(const Corvel::Point* pFirst, const Corvel::Point* pEnd, bool bPartial);
  IPath* MakePath2(const Corvel::Point& a, const Corvel::Point& from);
  void StepAlongCells(std::vector<PassCell>& c, size_t& w, size_t& lo, PassCell& anchor, int64_t nSteps) const;
  size_t RunEnd(const std::vector<PassCell>& c, size_t i) const;

  Realm* m_pRealm = nullptr;
  const Terrain* m_pTerrain = nullptr;
  PathfindSettings* m_pSettings = nullptr;
  IPathfinder* m_pTester = nullptr;
  LivePaths m_Live;

  // Visited cells: word (y / 32) * W + x holds row y at bit y % 32.
  std::vector<uint32_t> m_Closed;
  int32_t m_nClosedWidth = 0;
  int32_t m_nClosedHeight = 0;
  size_t m_uLowWord = 1;
  size_t m_uHighWord = 0;
  uint8_t m_uPassMask = 0;
  // The grids and step costs of the running search, read once per request.
  const Corvel::HierarchicalBitGrid<64>* m_pLandGrid = nullptr;   // when the mask asks land
  const Corvel::HierarchicalBitGrid<64>* m_pWaterGrid = nullptr;  // when the mask asks water
  const Corvel::HierarchicalBitGrid<64>* m_pRoadGrid = nullptr;
  bool m_bGridMissing = false;             // the mask asks a grid the terrain lacks
  int32_t m_nRoadCost = 0;
  int32_t m_nTerrainCost = 0;

  // The open list's heap (key << 32 | node index), 1-based: m_pOpen[1] is
  // the top and m_pOpen sits on a cache line, so the eight great-grandchildren
  // of an entry share one line. m_OpenStore owns the slots.
  std::vector<uint64_t> m_OpenStore;
  uint64_t* m_pOpen = nullptr;
  size_t m_uOpenCount = 0;
  size_t m_uOpenSlots = 0;             // entries m_pOpen has room for, slot 0 aside
  std::vector<NodeData> m_OpenNodes;   // every node the search pushed, in push order
  std::vector<uint32_t> m_Parents;
  std::vector<DestEntry> m_Dest;   // sorted by key
  std::vector<PassCell> m_Cells;
  std::vector<Corvel::Point> m_OutPoints;
  int32_t m_nDepth = 0;

  // The request under way (and, for the destination tests, the last one).
  const Corvel::Point* m_pFirst = nullptr;
  const Corvel::Point* m_pEnd = nullptr;
  int32_t m_nMaxRange = 0;
  int32_t m_nMinRange = 0;
  int32_t m_nRadius = 0;
  int32_t m_nProfile = 0;
  int32_t m_nDestHeight = 0;
  int32_t m_nTolerance = kDefaultHeightTolerance;
  Corvel::Point m_ptDest;
  PassCell m_avgCell;
  // Where a search that misses its goal ends: the opened cell nearest the
  // goal (or its ring), by a measure without the cell's step cost, so that a
  // cheap road cell is not taken for a near one.
  PassCell m_bestCell;
  Corvel::Point m_ptBest;
  int64_t m_nBestNear = INT64_MAX;
  uint32_t m_uBestLink = kNoLink;
  Stats m_Stats;
};

} // namespace Pelgin
