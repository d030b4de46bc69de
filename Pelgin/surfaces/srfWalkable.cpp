// The walkable tiles of the current world: their table, dirty marks and
// epoch-delayed freeing, the lock-free height queries and the surface
// operations they rest on. Depends on points alone, so that a small test
// program can run it under the thread checker.
#include "Pelgin/surfaces/srfWalkable.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

using Tile = WalkableSurfaces::Tile;

constexpr int32_t kTile = WalkableSurfaces::kTileSize;
constexpr int32_t kCell = WalkableSurfaces::kCellSize;
constexpr int32_t kCells = WalkableSurfaces::kCells;

// Read by every thread; its fields change only between Init and Release.
struct Grid
{
  int32_t nMapW = 0, nMapH = 0;
  int32_t nTilesX = 0, nTilesY = 0;
  WalkGround ground;
  // Not owned: Release deletes the grid but not the source, so the source must outlive it.
  IWalkTileSource* pSource = nullptr;
  std::unique_ptr<std::atomic<Tile*>[]> tiles;
  // One byte per tile, row by row, indexed like tiles.
  std::vector<uint8_t> dirty; // script thread only
  bool bAnyDirty = false;     // script thread only
};

// Null while there is no world. Init stores it with release order once the grid is complete, and
// the acquire loads elsewhere then see all its fields.
std::atomic<Grid*> s_pGrid{nullptr};

// Tiles replaced on the script thread, with the tick count at replacement.
struct Retired
{
  Tile* pTile;
  uint32_t uEpoch;
};
std::vector<Retired> s_Retired;
uint32_t s_uEpoch = 0;

int32_t FloorDiv(int32_t a, int32_t b)
{
  // Division truncates toward zero, so -1 / 10 gives 0. Stepping down when the signs differ and a
  // remainder is left gives -1, while -20 / 10 stays -2.
  int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void FreeTile(Tile* pTile)
{
  if (!pTile)
    return;
  WalkableSurfaces::ClearTile(*pTile);
  delete pTile;
}

int32_t GroundAt(const Grid& g, int32_t x, int32_t y, bool bWater)
{
  return g.ground.pfnHeight ? g.ground.pfnHeight(g.ground.pData, x, y, bWater) : 0;
}

// The highest of the ground and the planes of the run's triangles at (x, y).
int32_t EvaluateList(const Tile& tile, int32_t nEntry, int32_t x, int32_t y, int32_t nBest, GameObject** ppObject)
{
  // A negative entry names the start of a run in lists: -1 is index 0, -5 is index 4. The run
  // begins with its count, followed by that many references.
  size_t uStart = size_t(-1 - nEntry);
  const std::vector<int32_t>& lists = tile.lists;
  // A run that starts or ends beyond the list is ignored and the ground stands. A negative count
  // becomes huge as size_t and fails here as well.
  if (uStart >= lists.size() || size_t(lists[uStart]) > lists.size() - uStart - 1)
    return nBest;
  Corvel::Point q(x, y);
  for (int32_t i = 1; i <= lists[uStart]; ++i) {
    int32_t nRef = lists[uStart + size_t(i)];
    // References are surface indices counted from 1, with the sign as a flag. A zero wraps to the
    // largest size_t and is skipped by the range test below.
    size_t uIndex = size_t(nRef > 0 ? nRef : -int64_t(nRef)) - 1;
    if (uIndex >= tile.surfaces.size())
      continue;
    const WalkableSurfaces::Surface& s = tile.surfaces[uIndex];
    // Only negative references need the point test; a positive one is taken as covering the point.
    if (nRef < 0 && !WalkableSurfaces::IsPointInSurface(s, q))
      continue;
    int32_t h = WalkableSurfaces::GetSurfaceZ(s, q);
    // Strictly higher, so on a tie the ground or the earlier surface keeps the answer, and with it
    // the reported object.
    if (h > nBest) {
      nBest = h;
      // An object waiting for collection still gives its height but is not handed out.
      if (ppObject)
        *ppObject = s.pObject && !(s.pObject->m_gameFlags & gofWaitingGC) ? s.pObject : nullptr;
    }
  }
  return nBest;
}

// Cells whose four corners agree within 3 units answer that height at once.
void Flatten(const Tile& tile, int32_t nTileX, int32_t nTileY)
{
  for (int32_t i = 0; i < kCells * kCells; ++i) {
    // Zero and positive entries already answer without a list.
    if (tile.pListCells[i] >= 0)
      continue;
    int32_t x = nTileX * kTile + (i % kCells) * kCell, y = nTileY * kTile + (i / kCells) * kCell;
    // Goes through the public query, so the tile must already be in the grid. The sampled corners
    // stay inside the cell: the far ones are at kCell - 1.
    int32_t h = WalkableSurfaces::GetWalkableZ(Corvel::Point(x, y));
    const int32_t corners[3][2] = {{x + kCell - 1, y}, {x, y + kCell - 1}, {x + kCell - 1, y + kCell - 1}};
    bool bFlat = true;
    for (int k = 0; k < 3 && bFlat; ++k) {
      int32_t d = WalkableSurfaces::GetWalkableZ(Corvel::Point(corners[k][0], corners[k][1])) - h;
      // Compared with the first corner only: against 100, both 97 and 103 pass.
      bFlat = d > -4 && d < 4;
    }
    // Only a height a positive 16-bit entry can hold; others keep their list.
    if (bFlat && h >= 1 && h <= 32767)
      tile.pHeightCells[i].store(int16_t(h), std::memory_order_relaxed);
  }
}

void InstallTile(Grid& g, int32_t nTileX, int32_t nTileY, Tile* pTile)
{
  size_t uIndex = size_t(nTileY) * size_t(g.nTilesX) + size_t(nTileX);
  // From here on new queries see the new tile. The old one may still be in use by a reader on
  // another thread, so it is retired, not freed.
  Tile* pOld = g.tiles[uIndex].exchange(pTile, std::memory_order_acq_rel);
  if (pOld)
    s_Retired.push_back({pOld, s_uEpoch});
  g.dirty[uIndex] = 0;
  // Must follow the exchange, because Flatten asks GetWalkableZ, which would otherwise read the
  // old tile.
  if (pTile)
    Flatten(*pTile, nTileX, nTileY);
}

void FreeRetired(bool bAll)
{
  // A tile replaced during tick n may be read until tick n ends; at tick
  // n + 2 a whole tick has passed since.
  auto aged = [bAll](const Retired& r) { return bAll || s_uEpoch - r.uEpoch >= 2; };
  for (const Retired& r : s_Retired)
    if (aged(r))
      FreeTile(r.pTile);
  // The same test as the loop above, so exactly the freed tiles leave the list and none is freed
  // twice. A tile retired at epoch 5 stays through 6 and goes at 7.
  std::erase_if(s_Retired, aged);
}

} // namespace

// Replaces any earlier world. All tiles start absent and dirty, so queries answer with the ground
// until RebuildDirty has run with a ready source.
void WalkableSurfaces::Init(int32_t nMapWidth, int32_t nMapHeight, const WalkGround& ground, IWalkTileSource* pSource)
{
  Release();
  auto pGrid = std::make_unique<Grid>();
  pGrid->nMapW = std::max(nMapWidth, 0);
  pGrid->nMapH = std::max(nMapHeight, 0);
  // Rounded up, so a map one unit wider than a tile gets two. The sum is 64-bit because the width
  // may be close to the integer limit.
  pGrid->nTilesX = int32_t((int64_t(pGrid->nMapW) + kTile - 1) / kTile);
  pGrid->nTilesY = int32_t((int64_t(pGrid->nMapH) + kTile - 1) / kTile);
  pGrid->ground = ground;
  pGrid->pSource = pSource;
  size_t uCount = size_t(pGrid->nTilesX) * size_t(pGrid->nTilesY);
  pGrid->tiles = std::make_unique<std::atomic<Tile*>[]>(uCount);
  for (size_t i = 0; i < uCount; ++i)
    pGrid->tiles[i].store(nullptr, std::memory_order_relaxed);
  pGrid->dirty.assign(uCount, 1);
  pGrid->bAnyDirty = true;
  s_pGrid.store(pGrid.release(), std::memory_order_release);
}

// Frees current and retired tiles at once, without the epoch delay, so no query may still be
// running on another thread.
void WalkableSurfaces::Release()
{
  Grid* pGrid = s_pGrid.exchange(nullptr, std::memory_order_acq_rel);
  FreeRetired(true);
  if (!pGrid)
    return;
  size_t uCount = size_t(pGrid->nTilesX) * size_t(pGrid->nTilesY);
  for (size_t i = 0; i < uCount; ++i)
    FreeTile(pGrid->tiles[i].load(std::memory_order_relaxed));
  delete pGrid;
}

bool WalkableSurfaces::IsInitialised()
{
  return s_pGrid.load(std::memory_order_acquire) != nullptr;
}

// Only sets marks; the tiles keep answering with their old surfaces until RebuildDirty replaces
// them.
void WalkableSurfaces::MarkDirty(const Corvel::Box& box)
{
  Grid* g = s_pGrid.load(std::memory_order_acquire);
  // Boxes wholly off the map must leave here, since the clamping below would mark the edge tiles
  // for them.
  if (!g || box.max.x < 0 || box.max.y < 0 || box.min.x > g->nMapW || box.min.y > g->nMapH || g->nTilesX == 0 ||
      g->nTilesY == 0)
    return;
  int32_t x0 = std::clamp(FloorDiv(box.min.x, kTile), 0, g->nTilesX - 1);
  int32_t x1 = std::clamp(FloorDiv(box.max.x, kTile), 0, g->nTilesX - 1);
  int32_t y0 = std::clamp(FloorDiv(box.min.y, kTile), 0, g->nTilesY - 1);
  int32_t y1 = std::clamp(FloorDiv(box.max.y, kTile), 0, g->nTilesY - 1);
  for (int32_t ty = y0; ty <= y1; ++ty)
    for (int32_t tx = x0; tx <= x1; ++tx)
      g->dirty[size_t(ty) * size_t(g->nTilesX) + size_t(tx)] = 1;
  g->bAnyDirty = true;
}

// Meant for one call per tick, as the delayed freeing counts these calls. The epoch rises before
// the rebuild, so tiles replaced now carry the new number.
void WalkableSurfaces::Update()
{
  ++s_uEpoch;
  FreeRetired(false);
  RebuildDirty();
}

void WalkableSurfaces::RebuildDirty()
{
  Grid* g = s_pGrid.load(std::memory_order_acquire);
  // While the source is not ready the marks stay, and a later call picks them up.
  if (!g || !g->bAnyDirty || !g->pSource || !g->pSource->IsReady())
    return;
  // Lowered before the loop, so a mark made while tiles are being built raises it again for the
  // next call.
  g->bAnyDirty = false;
  for (int32_t ty = 0; ty < g->nTilesY; ++ty)
    for (int32_t tx = 0; tx < g->nTilesX; ++tx)
      if (g->dirty[size_t(ty) * size_t(g->nTilesX) + size_t(tx)])
        BuildTile(tx, ty);
}

// Rebuilds the tile whether or not it is dirty. InstallTile also takes a null result, which leaves
// the slot empty and the ground as the answer.
void WalkableSurfaces::BuildTile(int32_t nTileX, int32_t nTileY)
{
  Grid* g = s_pGrid.load(std::memory_order_acquire);
  if (!g || nTileX < 0 || nTileY < 0 || nTileX >= g->nTilesX || nTileY >= g->nTilesY)
    return;
  // About 66 KB of cell lists: kept for the next build.
  static std::unique_ptr<WalkTileBuilder> s_pBuilder(new WalkTileBuilder());
  s_pBuilder->Reset(nTileX, nTileY);
  if (g->pSource)
    g->pSource->Collect(nTileX, nTileY, *s_pBuilder);
  InstallTile(*g, nTileX, nTileY, s_pBuilder->Finish());
}

int32_t WalkableSurfaces::GetWalkableZ(const Corvel::Point& p, GameObject** ppObject, bool bWithWater)
{
  const Grid* g = s_pGrid.load(std::memory_order_acquire);
  if (!g)
    return 0;
  if (ppObject)
    *ppObject = nullptr;
  // Points off the map answer as the nearest edge point. The inner max keeps the upper limit from
  // dropping below 0 on an empty map, where clamp would be undefined.
  int32_t x = std::clamp(p.x, 0, std::max(g->nMapW - 1, 0));
  int32_t y = std::clamp(p.y, 0, std::max(g->nMapH - 1, 0));
  int32_t nGround = GroundAt(*g, x, y, bWithWater);
  int32_t tx = x / kTile, ty = y / kTile;
  if (tx >= g->nTilesX || ty >= g->nTilesY)
    return nGround;
  const Tile* pTile = g->tiles[size_t(ty) * size_t(g->nTilesX) + size_t(tx)].load(std::memory_order_acquire);
  if (!pTile)
    return nGround;
  int32_t nCell = ((y - ty * kTile) / kCell) * kCells + (x - tx * kTile) / kCell;
  // Asking for the object reads the list cells, which Flatten leaves alone, because a flattened
  // height has lost its object. Without it the quicker height cells do. A relaxed load is enough:
  // an entry seen before or after flattening answers either way.
  int32_t e = ppObject ? pTile->pListCells[nCell] : pTile->pHeightCells[nCell].load(std::memory_order_relaxed);
  // Positive entries are the height itself, zero means ground only, and negative ones lead to a
  // run of surfaces.
  if (e > 0)
    return e;
  if (e == 0)
    return nGround;
  return EvaluateList(*pTile, e, x, y, nGround, ppObject);
}

// Answers by whole tiles, not by surfaces: true means that a built tile lies in or next to the
// box, even if its surfaces are elsewhere.
bool WalkableSurfaces::HasSurfacesInBox(const Corvel::Box& box)
{
  const Grid* g = s_pGrid.load(std::memory_order_acquire);
  if (!g)
    return false;
  int32_t x0 = std::max(FloorDiv(box.min.x, kTile), 0);
  int32_t y0 = std::max(FloorDiv(box.min.y, kTile), 0);
  // The far side is rounded up, so it may take in one tile more than the box touches.
  int32_t x1 = int32_t(std::min<int64_t>((int64_t(box.max.x) + kTile - 1) / kTile, g->nTilesX - 1));
  int32_t y1 = int32_t(std::min<int64_t>((int64_t(box.max.y) + kTile - 1) / kTile, g->nTilesY - 1));
  for (int32_t ty = y0; ty <= y1; ++ty)
    for (int32_t tx = x0; tx <= x1; ++tx)
      if (g->tiles[size_t(ty) * size_t(g->nTilesX) + size_t(tx)].load(std::memory_order_acquire))
        return true;
  return false;
}

// Points on an edge count as inside. The corners must run so that inner points give no positive
// product: for (0,0), (0,10), (10,0) the point (2,2) gives -20, -60, -20, while (-1,2) gives 10 on
// the first edge.
bool WalkableSurfaces::IsPointInSurface(const Surface& s, const Corvel::Point& q)
{
  const Corvel::Point* pCorners = s.p;
  // An InvalidZ height in the fourth corner marks a triangle.
  int32_t nCorners = s.p[3].z == Corvel::InvalidZ ? 3 : 4;
  for (int32_t i = 0; i < nCorners; ++i) {
    const Corvel::Point& a = pCorners[i];
    const Corvel::Point& b = pCorners[(i + 1) % nCorners];
    int64_t nCross = (int64_t(b.x) - a.x) * (int64_t(q.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(q.x) - a.x);
    if (nCross > 0)
      return false;
  }
  return true;
}

int32_t WalkableSurfaces::GetSurfaceZ(const Surface& s, const Corvel::Point& q)
{
  // Slopes are in ten-thousandths and z0 is the height at the map origin: dzdx 5000 at x = 300
  // with z0 = 100 gives 150 + 100 = 250. The final sum is unsigned so that it wraps instead of
  // overflowing.
  int64_t nSum = s.dzdx * q.x + s.dzdy * q.y;
  return int32_t(uint32_t(int32_t(nSum / 10000)) + uint32_t(s.z0));
}

void WalkableSurfaces::ClearTile(Tile& tile)
{
  delete[] tile.pListCells;
  delete[] tile.pHeightCells;
  tile.pListCells = nullptr;
  tile.pHeightCells = nullptr;
  // Swapping with an empty vector gives the memory back, which clear would not.
  std::vector<Surface>().swap(tile.surfaces);
  std::vector<int32_t>().swap(tile.lists);
}

int32_t WalkableSurfaces::GetTileMemory(const Tile& tile)
{
  int64_t nBytes = tile.pListCells ? 1024 : 0;
  // Counts capacity, not size: room for 10 surfaces and 50 list entries gives 1024 + 800 + 200 =
  // 2024 bytes.
  nBytes += int64_t(tile.surfaces.capacity()) * 80 + int64_t(tile.lists.capacity()) * 4;
  return int32_t(std::min<int64_t>(nBytes, INT32_MAX));
}

int32_t WalkableSurfaces::FormatStats(int32_t nLevel, char* pBuffer, int32_t nSize)
{
  if (nLevel < 1 || !pBuffer || nSize <= 0)
    return 0;
  int64_t nPatches = 0, nSurfaces = 0, nMemory = 0, nEntries = 0;
  if (const Grid* g = s_pGrid.load(std::memory_order_acquire)) {
    size_t uCount = size_t(g->nTilesX) * size_t(g->nTilesY);
    for (size_t i = 0; i < uCount; ++i) {
      const Tile* pTile = g->tiles[i].load(std::memory_order_acquire);
      if (!pTile)
        continue;
      ++nPatches;
      nSurfaces += int64_t(pTile->surfaces.size());
      nMemory += GetTileMemory(*pTile);
      // Summed list entries, counts and references alike; the text prints this number as tiles.
      nEntries += int64_t(pTile->lists.size());
    }
  }
  int n = std::snprintf(pBuffer, size_t(nSize), "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n",
                        int(nPatches), int(nMemory / 1024), int(nSurfaces), int(nEntries));
  // Text that does not fit is cut and still terminated, and the full buffer size is returned: with
  // 20 bytes, 19 characters are written and the result is 20.
  return n < 0 || n >= nSize ? nSize : n;
}

int32_t WalkableSurfaces::GetTilesX()
{
  const Grid* g = s_pGrid.load(std::memory_order_acquire);
  return g ? g->nTilesX : 0;
}

int32_t WalkableSurfaces::GetTilesY()
{
  const Grid* g = s_pGrid.load(std::memory_order_acquire);
  return g ? g->nTilesY : 0;
}

// Null also for a tile without surfaces or not yet built. The pointer stays good only until the
// tile is replaced and its epoch delay has passed.
const WalkableSurfaces::Tile* WalkableSurfaces::GetTile(int32_t nTileX, int32_t nTileY)
{
  const Grid* g = s_pGrid.load(std::memory_order_acquire);
  if (!g || nTileX < 0 || nTileY < 0 || nTileX >= g->nTilesX || nTileY >= g->nTilesY)
    return nullptr;
  return g->tiles[size_t(nTileY) * size_t(g->nTilesX) + size_t(nTileX)].load(std::memory_order_acquire);
}

size_t WalkableSurfaces::GetRetiredCount()
{
  return s_Retired.size();
}

} // namespace Pelgin
