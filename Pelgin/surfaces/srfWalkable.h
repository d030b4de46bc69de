// Walkable surfaces: the walk triangles of every object of the realm sorted
// into tiles of 3200 x 3200 units, each of 16 x 16 cells of 200, so that the
// height a unit stands at and the object under it take a few array reads.
//
// Rules: builds and updates run on the script thread under the global game
// lock. Queries (GetWalkableZ, HasSurfacesInBox, GetTerrainNormal) run on
// any thread without a lock: tile pointers are published with release and
// read with acquire, a built tile changes afterwards only by 16-bit stores
// that turn a list reference into a flat height, and a replaced tile is
// freed only by the tick's Update a full tick after it was replaced. Init
// and Release belong to realm set-up and teardown, when no query runs.
// Before Init (and after Release) heights are 0 and boxes hold nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class Realm;
class Terrain;

class WalkTileBuilder;

// The ground under the tiles: terrain height, or the higher of terrain and
// water with bWater. Called from any thread.
struct WalkGround
{
  int32_t (*pfnHeight)(const void* pData, int32_t x, int32_t y, bool bWater) = nullptr;
  const void* pData = nullptr;
};

// Where a tile build finds its walk triangles (the realm's map in the game).
class IWalkTileSource
{
public:
  virtual ~IWalkTileSource() = default;
  // False while tiles can't be built yet (no game clock): they stay dirty.
  virtual bool IsReady() = 0;
  // Feeds the walk triangles near the tile to the builder.
  virtual void Collect(int32_t nTileX, int32_t nTileY, WalkTileBuilder& builder) = 0;
};

class WalkableSurfaces
{
public:
  static constexpr int32_t kTileSize = 3200;
  static constexpr int32_t kCellSize = 200;
  static constexpr int32_t kCells = 16;              // per tile side
  static constexpr int32_t kMaxCellRefs = 64;        // triangle references per cell
  static constexpr int32_t kMaxObjectTriangles = 180;
  static constexpr int32_t kObjectReach = 4000;      // map query margin of a tile build

  // A walk triangle in the world: corners clockwise seen from above, the
  // fourth slot unused (z InvalidZ); height = (dzdy*y + dzdx*x)/10000 + z0.
  struct Surface
  {
    Corvel::Point p[4];
    int64_t dzdx = 0, dzdy = 0; // slopes scaled by 10000
    int32_t z0 = 0;
    GameObject* pObject = nullptr;
  };

  // Two cell tables (the list form, and the same with flat cells as
  // heights), the triangles (1-based references) and the list pool: a run
  // is its length n and n references, +r whole cell, -r needs a point test.
  struct Tile
  {
    int16_t* pListCells = nullptr;   // read when the caller wants the object
    std::atomic<int16_t>* pHeightCells = nullptr;
    std::vector<Surface> surfaces;
    std::vector<int32_t> lists;
  };

  // Sets up for the realm's map (all tiles dirty); replaces a previous set-up.
  static void Init(Realm& realm);
  // The same over a map size, a ground and a triangle source (tools and
  // tests); the source must outlive the set-up.
  static void Init(int32_t nMapWidth, int32_t nMapHeight, const WalkGround& ground, IWalkTileSource* pSource);
  static void Release();
  // Releases only a set-up made for this realm: a world that replaces
  // another is set up before the old one is destroyed.
  static void Release(const Realm& realm);
  static bool IsInitialised();

  // Marks the tiles under the box dirty.
  static void MarkDirty(const Corvel::Box& box);
  // The tick: frees tiles retired at least a full tick ago, then rebuilds
  // the dirty tiles.
  static void Update();
  // The box-change path: rebuilds the dirty tiles, frees nothing.
  static void RebuildDirty();
  static void BuildTile(int32_t nTileX, int32_t nTileY);

  // The height at p's (x, y) clamped to the map; p.z is ignored. With
  // bWithWater the ground is the higher of terrain and water. ppObject, when
  // given, gets the object whose triangle gave the height (null for the
  // ground or an object taken off the map).
  static int32_t GetWalkableZ(const Corvel::Point& p, GameObject** ppObject = nullptr, bool bWithWater = false);
  static bool HasSurfacesInBox(const Corvel::Box& box);

  // Plain surface operations (integer arithmetic, edges inclusive).
  static bool IsPointInSurface(const Surface& s, const Corvel::Point& q);
  static int32_t GetSurfaceZ(const Surface& s, const Corvel::Point& q);
  // Frees a tile's tables and lists; the record stays.
  static void ClearTile(Tile& tile);
  static int32_t GetTileMemory(const Tile& tile);
  // The statistics line at detail level n; returns the characters written.
  static int32_t FormatStats(int32_t nLevel, char* pBuffer, int32_t nSize);

  // Tile access for statistics and tests.
  static int32_t GetTilesX();
  static int32_t GetTilesY();
  static const Tile* GetTile(int32_t nTileX, int32_t nTileY);
  static size_t GetRetiredCount();
};

// Collects the walk triangles of one tile into cell lists in fixed scratch
// storage, then makes the tile. One per build; script thread.
class WalkTileBuilder
{
public:
  void Reset(int32_t nTileX, int32_t nTileY);
  // Stores the triangle clockwise; false when it is dropped (|nz| <= 100,
  // touches no cell, or every cell it touches is full). nRefused counts the
  // cells that had no room for it.
  bool AddTriangle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, GameObject* pObject,
                   int32_t& nRefused);
  // The x and y range of the tile's box (maximum exclusive).
  Corvel::Box GetTileBox() const;
  // A new tile, or null when no triangle was taken.
  WalkableSurfaces::Tile* Finish();

private:
  void WalkEdge(const Corvel::Point& s, const Corvel::Point& e, int32_t* pBounds, bool bLeft);
  int32_t CoverCells(const int32_t* pLeft, const int32_t* pRight, int32_t nIndex, bool& bEntered);

  static constexpr int32_t kRows = WalkableSurfaces::kCells + 2;
  int32_t m_nX0 = 0, m_nY0 = 0;
  int32_t m_Counts[WalkableSurfaces::kCells * WalkableSurfaces::kCells] = {};
  int32_t m_Refs[WalkableSurfaces::kCells * WalkableSurfaces::kCells][WalkableSurfaces::kMaxCellRefs] = {};
  std::vector<WalkableSurfaces::Surface> m_Surfaces;
};

// The normal of the walkable height field at (x, y) (unit length).
Corvel::Vec3F GetTerrainNormal(int32_t x, int32_t y);

} // namespace Pelgin
