// The scatter brush: paints a jittered grid of objects of the chosen classes
// (or, in enrich mode, of classes drawn from weighted tables per terrain
// type), replacing the objects of those classes under the stroke unless a
// grid point keeps them. Also the pieces the area delete brush shares: the
// marker stamp and the grid draws. Everything runs under the global game lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {
class GameObject;
class Terrain;
}

namespace EDIT {

struct EditorState;

// The cells a stamp turned to 1.0, row by row: rows[k] holds the first and
// last such column of row y0 + k (first > last: none in that row).
struct StampedRows
{
  int32_t y0 = 0;
  std::vector<std::pair<int32_t, int32_t>> rows;

  void Reset()
  {
    y0 = 0;
    rows.clear();
  }
};

// Sets to 1.0 every cell of the W x H marker grid (100-unit cells, sampled at
// their corner) that lies within nRadius of the segment a -> b; other cells
// keep their value. A given pMarked grows to cover the cells the stamp looked
// at; a given pStamped receives the cells that were not 1.0 before.
void StampMarkerSegment(float* pGrid, int32_t W, int32_t H, const Corvel::Point& a, const Corvel::Point& b,
                        int32_t nRadius, MarkedCells* pMarked = nullptr, StampedRows* pStamped = nullptr);
// Zeroes the W x H marker grid: only the cells pMarked names when there is
// one (which is then empty again), otherwise every cell.
void ClearMarkers(float* pGrid, int32_t W, int32_t H, MarkedCells* pMarked);
// The marker cell of a world point, or -1 outside the W x H grid's entries.
inline int64_t MarkerCell(int32_t x, int32_t y, int32_t W, int32_t H)
{
  constexpr int32_t kSide = 100;
  int64_t n = int64_t(y / kSide) * W + x / kSide;
  return n >= 0 && n < int64_t(W) * H ? n : -1;
}
// Hands the box to the grass (to unpack it), through the shell's link.
void UnpackGrassIn(const Corvel::Box& box);

// The process-wide table of 100 words the grid draws read; refilled per press.
void SeedGridRandom(uint32_t uSeed);
// A value in lo .. hi - 1 that depends only on the seed, a and b (and the
// table); lo when hi <= lo.
int32_t GridRandom(uint32_t uSeed, int32_t lo, int32_t hi, int32_t a, int32_t b);
// The press's seed: milliseconds since start, or what the source gives
// (tests); null restores the clock.
void SetScatterSeedSource(uint32_t (*pfnSeed)());

struct EnrichEntry
{
  Corvel::StrID m_Class;
  int32_t m_nWeight = 0;
};

struct EnrichTable
{
  std::string m_Name;
  std::vector<EnrichEntry> m_Entries;
  int32_t m_nTotal = 0;
};

// The entry a draw r in 0 .. total picks: the first whose weight r does not
// exceed once the weights before it are taken off; -1 for no entries.
int32_t PickEnrichEntry(const EnrichTable& table, int32_t r);

class PlaceObjectsBrush final : public IEditBrush, public Pelgin::IMapEnum, public Corvel::CRefCounted
{
public:
  PlaceObjectsBrush(EditorState& state, Pelgin::ObjList& lastPlaced);

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  void Apply() override;
  int32_t Visit(Pelgin::GameObject* pObject) override;

  // Reads "editor.EnrichTerrain": terrain type name -> { class = weight }.
  void LoadEnrichTerrainTables();
  const std::map<Corvel::StrID, EnrichTable>& GetEnrichTables() const { return m_EnrichTables; }

  void SetEnrich(bool bOn) { m_bEnrich = bOn; }
  bool IsEnrich() const { return m_bEnrich; }
  void SetScaleRange(int32_t nMin, int32_t nMax) { m_nScaleMin = nMin, m_nScaleMax = nMax; }
  void SetRotationRange(int32_t nMin, int32_t nMax) { m_nRotationMin = nMin, m_nRotationMax = nMax; }
  void GetScaleRange(int32_t& nMin, int32_t& nMax) const { nMin = m_nScaleMin, nMax = m_nScaleMax; }
  void GetRotationRange(int32_t& nMin, int32_t& nMax) const { nMin = m_nRotationMin, nMax = m_nRotationMax; }
  bool IsAttached() const { return m_pMarkers != nullptr; }
  // The objects placed or kept by the stroke, by position.
  size_t GetPlacedCount() const { return m_Placed.size(); }

private:
  struct XYHash
  {
    size_t operator()(const Corvel::Point& p) const noexcept
    {
      return std::hash<uint64_t>()((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
    }
  };
  struct XYEqual
  {
    bool operator()(const Corvel::Point& a, const Corvel::Point& b) const noexcept { return a.x == b.x && a.y == b.y; }
  };
  using PointMap = std::unordered_map<Corvel::Point, Pelgin::Handle, XYHash, XYEqual>;

  void StrokeStep(const Corvel::Point& p);
  void ScatterPoint(int32_t cx, int32_t cy);
  void KeepOwner(PointMap::iterator itOwner);
  void ChooseEnrichClasses(Corvel::StrID typeName);
  bool IsEnrichClass(const EnrichTable& table, Corvel::StrID cls) const;
  void DropPlaceholders();
  // The type name of the 300-unit type cell (i, j) of the terrain's type grid; empty outside it.
  Corvel::StrID TypeNameAt(int32_t i, int32_t j) const;
  int32_t TypeAt(int32_t i, int32_t j) const;
  bool IsControlFiltered(int32_t x, int32_t y) const;

  EditorState& m_State;
  Pelgin::ObjList& m_LastPlaced;
  Pelgin::Terrain* m_pTerrain = nullptr;
  float* m_pMarkers = nullptr;
  MarkedCells* m_pMarked = nullptr;
  Corvel::Point m_Previous{0, 0, Corvel::InvalidZ}, m_Last{0, 0, Corvel::InvalidZ};
  Corvel::Box m_Area{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};
  int32_t m_nRadius = 0;
  int32_t m_nSpacing = 0;
  uint32_t m_uSeed = 0;
  std::vector<Corvel::StrID> m_Classes;
  Pelgin::ObjList m_Replaced;
  std::unordered_set<Pelgin::Handle> m_ReplacedSet;
  Pelgin::ObjList m_Hidden;
  Pelgin::ObjList m_Placeholders;
  PointMap m_Placed;
  PointMap m_CellOwners;  // keyed by marker column and row
  std::map<Corvel::StrID, EnrichTable> m_EnrichTables;
  std::map<Corvel::StrID, std::vector<Corvel::StrID>> m_ClassCache;
  bool m_bEnrich = false;
  uint8_t m_uPickedType = 0;
  bool m_bControl = false;
  int32_t m_nRotationMin = 0, m_nRotationMax = 0;
  int32_t m_nScaleMin = 100, m_nScaleMax = 100;
};

// The editor's scatter brush, null without an editor or before its brushes exist.
PlaceObjectsBrush* GetScatterBrush();

} // namespace EDIT
