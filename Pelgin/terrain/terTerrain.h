// The gameplay terrain of a loaded world: height, visible height, water and
// terrain-type grids over the map, nine passability bit grids, the update
// boxes of the current box-change notification and the dirty boxes that the
// renderer takes. Coordinates are game units (100 per metre); every grid is
// row-major, element (i, j) at j * width + i.
//
// Rules: the grids are written only on the script thread; other threads may
// read them. The dirty boxes are the only state shared across threads and
// are read and written under the terrain lock. Map files and save games are
// outside input: a map or a save whose sizes the terrain can't hold is
// refused with an error, never a crash. Samplers clamp every point to the
// map; cell accessors expect cells inside their grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crError.h"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crHierarchicalBitGrid.h"

namespace Corvel {
class BitGrid;
class IPersistStream;
} // namespace Corvel

namespace Pelgin {

struct TerrainGrids;
struct TerrainSizes;

namespace Err {
extern const char File[];  // "file": no path given
extern const char Size[];  // "size": a grid of the wrong size
} // namespace Err

using PassGrid = Corvel::HierarchicalBitGrid<64>;

// A change of the terrain that the water survey brackets (a flattening, a
// height brush): Apply changes the heights.
class TTerrainOperation
{
public:
  virtual void Apply() = 0;
  virtual ~TTerrainOperation() = default;
};

class Terrain
{
public:
  static constexpr int32_t kHeightTile = 300;  // height samples and type tiles
  static constexpr int32_t kWaterTile = 1200;  // water samples and ocean tiles
  static constexpr int32_t kPassTile = 75;     // pass cells
  static constexpr int32_t kMaxSamples = 1025; // per side of any 16-bit grid
  // Sums of heights above this are underflows and read as 0.
  static constexpr uint32_t kUnderflowHeight = 40000;
  static constexpr int32_t kPassGridCount = 9;

  Terrain();
  ~Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // True for height maps the terrain can hold: 2..1025 samples per side
  // with W - 1 and H - 1 multiples of 16 (the pass grids cover whole blocks).
  static bool IsValidSize(int32_t nWidth, int32_t nHeight);
  // Sizes every grid for W x H samples and makes the nine pass grids with
  // their fills; grid contents are left for the loaders. False (terrain
  // unchanged) for a size IsValidSize refuses or when memory runs out.
  bool Init(int32_t nWidth, int32_t nHeight);
  bool IsInitialised() const { return m_pHeightMap != nullptr; }

  void ResetUpdateBox();
  // Narrows the update boxes to the box grown by 900 and clipped to the map.
  void SetUpdateBox(const Corvel::Box& box);
  static Corvel::Box ToTileBox(const Corvel::Box& box, int32_t nCell, int32_t nWidthLimit, int32_t nHeightLimit);
  void FreePassGrids();
  // Land pass grid all set, the other eight all clear.
  void ResetPassGrids();

  // The persisted form in save games; reading replaces the whole terrain
  // only when everything read is sound, else the terrain stays as it was.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);

  // Triangle-interpolated sample of a grid at a point clamped to the map.
  uint16_t SampleHeight(const Corvel::Point& p, const uint16_t* pGrid, int32_t nGridWidth, int32_t nGridHeight,
                        int32_t nCell) const;
  // The visible height: what objects, normals and rays stand on.
  uint16_t GetHeight(const Corvel::Point& p) const;
  uint16_t GetWaterHeight(const Corvel::Point& p) const;
  // The land or water surface, whichever is higher.
  uint16_t GetMaxHeightAt(const Corvel::Point& p) const;
  bool IsUnderWater(const Corvel::Point& p) const;
  bool IsOceanWater(const Corvel::Point& p) const;
  // Expects a point inside the map.
  bool IsOceanWaterTile(int32_t x, int32_t y) const;
  bool IsWaterInRange(const Corvel::Point& p, int32_t nRadius) const;

  // Dirty boxes (game units), under the lock. Boxes missing the map are ignored.
  void InvalidateHeightRect(const Corvel::Box& box);
  void InvalidateTypeRect(const Corvel::Box& box);
  void InvalidatePassRect(const Corvel::Box& box);
  void InvalidateWaterRect(const Corvel::Box& box);
  // Copy out and empty.
  void TakeDirtyHeights(Corvel::Box& out);
  void TakeDirtyTypes(Corvel::Box& out);
  void TakeDirtyWater(Corvel::Box& out);
  void TakeDirtyPass(Corvel::Box& out);
  Corvel::Box GetMapBox() const;
  // Heights, types and passability of the whole map.
  void InvalidateAll();

  PassGrid* GetWaterPassMap() const { return m_pWaterPassMap; }
  PassGrid* GetForcePassMap() const { return m_pForcePassMap; }
  PassGrid* GetForceImpassMap() const { return m_pForceImpassMap; }
  // The nine pass grids in field order.
  PassGrid** GetPassGridSlot(int32_t nIndex);
  PassGrid* GetPassGrid(int32_t nIndex) const;

  // Water levels (terTerrain_water.cpp). Boxes out are in game units.
  int32_t DrainWater(const Corvel::Point& p, Corvel::Box& out, const Corvel::Box& clip);
  int32_t FillWater(const Corvel::Point& p, Corvel::Box& out, int32_t nMaxSamples, uint16_t uLevel);
  void ReevaluateWater(Corvel::Box& box, TTerrainOperation& change);

  // Normals, rays and area heights (terTerrain_rays.cpp).
  Corvel::Vec3F GetNormal(const Corvel::Point& p) const;
  Corvel::Vec3F GetSurfaceNormal(const Corvel::Point& p) const;
  bool IntersectRay(Corvel::Vec3F& hit, const Corvel::Vec3F& o, const Corvel::Vec3F& v, int32_t nMapWidth,
                    int32_t nMapHeight) const;
  bool IntersectRayTerrain(Corvel::Vec3F& hit, const Corvel::Vec3F& o, const Corvel::Vec3F& v, int32_t nMapWidth,
                           int32_t nMapHeight) const;
  bool IntersectRayWalkable(Corvel::Vec3F& hit, const Corvel::Vec3F& o, const Corvel::Vec3F& v, int32_t nMapWidth,
                            int32_t nMapHeight, bool bWalkable) const;
  // Where the segment from -> to first goes into the visible ground: false
  // unless from lies above the ground (a start on it counts 2 units higher);
  // an end on or under the ground always gives a hit. The hit's z is the
  // ground's.
  bool IntersectSegment(const Corvel::Vec3F& from, const Corvel::Vec3F& to, Corvel::Vec3F& hit) const;
  // Over the square of half size r sampled every 150 units; outputs optional.
  void GetAreaHeightStats(const Corvel::Point& c, int32_t nHalfSize, bool bWater, int32_t* pMin, int32_t* pMax,
                          int32_t* pAverage) const;
  int32_t GetAreaHeight(const Corvel::Point& c, int32_t nHalfSize) const;
  void GetAreaHeightRange(const Corvel::Point& c, int32_t nHalfSize, int32_t& nMin, int32_t& nMax) const;
  int32_t GetAreaHeightMin(const Corvel::Point& c, int32_t nHalfSize) const;
  int32_t GetAreaHeightMax(const Corvel::Point& c, int32_t nHalfSize, bool bWater) const;

  // Map folders and grid files (terTerrain_load.cpp, terTerrain_save.cpp).
  // LoadMap's paths, in order: height, visible height, water, type, land
  // pass, water pass, gate, road, forced passable, forced impassable, then
  // the base folder's height, visible height and water (null without one).
  static constexpr int32_t kMapPathCount = 13;
  // Null, or "size" when "mapdata.lua" gives sizes the terrain can't hold
  // (the terrain is then left as it was).
  Corvel::ErrorCategory LoadMap(const char* const (&paths)[kMapPathCount]);
  // Runs the "mapdata.lua" beside the path: sizes, XOR flag and base layer.
  void ReadMapData(const char* pVisiblePath, int32_t& nWidth, int32_t& nHeight, bool& bXored);
  Corvel::ErrorCategory LoadHeightGrid(const char* pPath, bool bXor, bool bVisible, const char* pBasePath);
  Corvel::ErrorCategory SaveHeightGrid(const char* pPath, bool bVisible, const char* pBasePath);
  Corvel::ErrorCategory LoadWaterGrid(const char* pPath, const char* pBasePath);
  Corvel::ErrorCategory SaveWaterGrid(const char* pPath, const char* pBasePath);
  Corvel::ErrorCategory LoadTypeGrid(const char* pPath);
  Corvel::ErrorCategory SaveTypeGrid(const char* pPath);
  // A grid read from a file replaces *ppGrid only when its size is the
  // grid's own; otherwise the grid is kept and "size" returned.
  Corvel::ErrorCategory LoadBitGridFile(const char* pPath, PassGrid** ppGrid);
  static Corvel::ErrorCategory SaveBitGridFile(const char* pPath, PassGrid* pGrid);
  Corvel::ErrorCategory LoadDeepWaterGrid(const char* pPath);
  Corvel::ErrorCategory SaveDeepWaterGrid(const char* pPath);
  Corvel::ErrorCategory LoadForcePassGrid(const char* pPath);
  Corvel::ErrorCategory SaveForcePassGrid(const char* pPath);
  Corvel::ErrorCategory LoadForceImpassGrid(const char* pPath);
  Corvel::ErrorCategory SaveForceImpassGrid(const char* pPath);
  Corvel::ErrorCategory ImportHeightMap(const char* pPath, int32_t nLow, int32_t nHigh);

  // Prints the memory report on "Debug"; returns the total in KB.
  int32_t DumpMemoryUsage() const;

  // Height and type editing (terTerrain_edit.cpp). Each edit marks what it
  // changed dirty unless it says otherwise; heights are held in 0..65535.
  // Heights inside the triangle from its plane: mask bit 1 writes the height
  // grid, bit 2 the visible one.
  void ApplyPlaneToHeights(const Corvel::Point* pTriangle, uint32_t uMask);
  // Sinks the visible heights into every triangle's plane.
  void ApplyPlanes(const Corvel::Point* pTriangles, int32_t nCount);
  // The circle brush on a grid of nCell-unit nodes: v within r1, blending
  // back to the old value at r2; nodes beyond map size / nCell - 1 stay.
  void SetGridCircle(uint16_t* pGrid, int32_t nStride, int32_t nCell, const Corvel::Point& c, int32_t r1, int32_t r2,
                     int32_t nValue);
  // The brush on the height grid and then on the visible one.
  void SetHeightCircle(const Corvel::Point& c, int32_t r1, int32_t r2, int32_t nValue);
  void SetWaterCircle(const Corvel::Point& c, int32_t r1, int32_t r2, int32_t nValue);
  // Both type grids: cells whose corner lies within r of c + (150, 150).
  void SetTypeCircle(const Corvel::Point& c, int32_t nRadius, uint8_t uType);
  // Both type grids within r of c: gentle where the surface normal's z
  // exceeds 0.3535, steep elsewhere.
  void SetTypeCircleBySlope(const Corvel::Point& c, int32_t nRadius, uint8_t uGentle, uint8_t uSteep);
  // Every cell of both type grids, and the base layer, found as a key.
  void RemapType(const std::map<uint8_t, uint8_t>& table);
  // Height, visible height and water become h * mul / div; false and
  // nothing changed for div 0.
  bool ScaleHeight(int32_t nMul, int32_t nDiv);
  // The difference filter over the three 16-bit grids (wrapping); the
  // inverse restores them exactly. Marks nothing.
  void PredictionFilterProcess(bool bInverse);
  // Edge rings of the height grids lower than the water by more than the
  // depth rise to that depth below it. Rings stop at the middle of the map.
  void RaiseUnderwaterEdges(uint16_t uDepth, int32_t nRings);
  // Ring k of n is kept at least b + k (d - b) / (n - 1) under the water;
  // false for fewer than two rings.
  bool DeepenUnderwaterEdges(int32_t nRings, int32_t nEdgeDepth, int32_t nInnerDepth);

  // Passability layers (terTerrain_pass.cpp). A box change re-evaluates the
  // layers in the box: 0x43d computes them, 0x8 applies the forced cells
  // over the box grown by nForcedGrowth.
  void ApplyBoxChange(const Corvel::Box& box, uint32_t uMask, int32_t nForcedGrowth);
  // Land, water, orig-water and road cells of the box, one cell of margin,
  // never the outermost ring; a box covering the map compacts all nine grids.
  void UpdatePassability(const Corvel::Box& box);
  // Forced-impassable cells close in the land layer, forced-passable ones
  // open (impassable wins), whole 64-cell blocks around the box at a time.
  void ApplyForcedPassability(const Corvel::Box& box);
  // The orig-water layer of the whole map from the water depths.
  void CalcWaterPass();
  // Deep water: orig water eroded by a disc of nRadius cells from the shore.
  void CalcDeepWaterPass(int32_t nRadius);
  // Surface triangles (three points each) into the pass layers of the
  // update box; flags are the pa* and pk* bits of terPassability.h.
  void ApplySurfaceTriangles(const Corvel::Point* pTriangles, int32_t nCount, uint32_t uApply, uint32_t uKeep);
  // True when the layers the rebuild writes exist.
  bool HasPassLayers() const;
  // Closes the border: every pass cell on the map's edge is shut to both land
  // and water movement.
  void CreateImpassableGuardingArea();
  // Mask bit 0x1 asks the land grid, 0x2 the water grid (mask 0 asks
  // nothing). Cells outside the pass grid are impassable.
  bool IsPassableCell(int32_t x, int32_t y, uint32_t uMask) const;
  bool IsPassable(const Corvel::Point& p, uint32_t uMask) const;
  // The same with the mask of a movement class of the current world (its
  // pathfinding profile); false for a class index out of range.
  bool IsPassableCellForClass(int32_t nClass, int32_t x, int32_t y) const;
  bool IsPassableForClass(int32_t nClass, const Corvel::Point& p) const;
  uint32_t HashPassability() const;

  // Point tests of the placement code (terTerrain_tiles.cpp).
  // Inside [0, width) x [0, height) in game units.
  bool IsInBounds(const Corvel::Point& p) const;
  // The land pass grid's bit of the 75-unit cell; false off the grid.
  bool IsLandPassableAt(const Corvel::Point& p) const;
  // The height sample of the 300-unit grid vertex nearest the point, the
  // point clamped to the map; 0 without heights.
  uint16_t SampleTileU16(const Corvel::Point& p) const;
  // The road grid's bit of the point's 75-unit cell; false off the grid or
  // without roads (terTerrain_points.cpp).
  bool IsRoadAt(const Corvel::Point& p) const;
  // The painted type of the 300-unit tile under the point, clamped to the
  // map; 0 without types.
  uint8_t GetTypeAt(const Corvel::Point& p) const;

  uint8_t m_bResampled = 0;        // a grid file was resampled while loading
  int32_t m_nHeightMapWidth = 0;   // W
  int32_t m_nHeightMapHeight = 0;  // H
  int32_t m_nTypeMapWidth = 0;     // W - 1
  int32_t m_nTypeMapHeight = 0;
  int32_t m_nWaterMapWidth = 0;    // (300 W + 899) / 1200 + 1
  int32_t m_nWaterMapHeight = 0;
  int32_t m_nPassMapWidth = 0;     // 4 (W - 1)
  int32_t m_nPassMapHeight = 0;
  int32_t m_nMapWidth = 0;         // 300 (W - 1), game units
  int32_t m_nMapHeight = 0;

  Corvel::Box m_UpdateBox;         // game units
  Corvel::Box m_HeightUpdateBox;   // height samples
  Corvel::Box m_TypeUpdateBox;     // type tiles
  Corvel::Box m_WaterUpdateBox;    // water samples
  Corvel::Box m_PassUpdateBox;     // pass cells
  uint8_t m_bUpdateBoxSet = 0;

  uint16_t* m_pHeightMap = nullptr;     // W x H, the grid editing works on
  uint16_t* m_pVisHeightMap = nullptr;  // W x H, the grid objects stand on
  uint16_t* m_pWaterMap = nullptr;      // water width x height, 0 = no water
  uint8_t* m_pTypeMap = nullptr;        // (W - 1) x (H - 1)
  uint8_t* m_pVisTypeMap = nullptr;

  PassGrid* m_pLandPassMap = nullptr;
  PassGrid* m_pForceImpassMap = nullptr;
  PassGrid* m_pForcePassMap = nullptr;
  PassGrid* m_pOrigWaterPassMap = nullptr;
  PassGrid* m_pWaterPassMap = nullptr;
  PassGrid* m_pDeepWaterPassMap = nullptr;
  PassGrid* m_pGateMap = nullptr;
  PassGrid* m_pRoadMap = nullptr;
  PassGrid* m_pOceanWaterMap = nullptr;  // one bit per water tile

  // Set to 0xffff whenever heights are dirtied; the renderer's cache word.
  std::atomic<uint16_t> m_uHeightCacheWord{0xffff};
  int32_t m_nBaseLayer = 0;  // terrain texture named by "BaseLayer"
  int32_t m_nSerial;         // new for every terrain made, read or initialised

private:
  static bool MakePassGrids(const TerrainSizes& sizes, PassGrid* (&grids)[kPassGridCount]);
  static int32_t NextSerial();
  // Takes the grids and the sizes over, dropping what the terrain held.
  void InstallGrids(TerrainGrids* pGrids, PassGrid* (&passGrids)[kPassGridCount], const TerrainSizes& sizes);
  TerrainSizes GetSizes() const;
  bool Invalidate(Corvel::Box& dirty, const Corvel::Box& box);
  void Take(Corvel::Box& dirty, Corvel::Box& out);
  Corvel::ErrorCategory WriteState(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory ReadState(Corvel::IPersistStream* pStream);
  bool WaterFillStep(int32_t x, int32_t y, uint16_t uLevel, Corvel::BitGrid& visited, int32_t& nCount);
  uint16_t* WaterAt(int32_t x, int32_t y) const { return m_pWaterMap + y * m_nWaterMapWidth + x; }
  Corvel::ErrorCategory AddBaseGrid(const char* pBasePath, uint16_t* pTarget, uint32_t uCount);
  Corvel::ErrorCategory SubtractBaseGrid(const char* pBasePath, uint16_t* pData, uint32_t uCount);
  Corvel::ErrorCategory LoadNamedBitGrid(const char* pPath, PassGrid** ppGrid, bool bHeightRect);
  void FillFromImage(const uint8_t* pImage, bool bWide, uint16_t uLow, uint16_t uHigh);

  TerrainGrids* m_pGrids = nullptr;  // the storage the five grid pointers point into
  std::recursive_mutex m_Lock;       // guards the four dirty boxes
  Corvel::Box m_DirtyHeights;
  Corvel::Box m_DirtyTypes;
  Corvel::Box m_DirtyWater;
  Corvel::Box m_DirtyPass;
};

// Index of the terrain texture a map's "BaseLayer" names (the last match,
// any case); 0 when no record has the name.
int32_t FindBaseLayerIndex(const char* pName);

// Paints the type into the visible type grid over the triangle (each corner
// moved by (150, 150), so cells follow the nearest grid lines) where no
// neighbouring height sample is steeper than "const.ApplyTypeMaxSlope"
// percent; restore copies the type grid back instead. Only rows and columns
// of the type update box are touched.
void RasterizeTriangle(bool bRestore, const Corvel::Point* pTriangle, uint8_t uType, Terrain& terrain);
// Triangle i takes types[i].
void RasterizeTriangles(Terrain& terrain, const Corvel::Point* pTriangles, int32_t nCount, const uint8_t* pTypes,
                        bool bRestore);

// The walkable height at (x, y) for rays; the visible terrain height until
// object surfaces join the ground.
int32_t GetWalkableHeight(const Terrain& terrain, int32_t x, int32_t y, bool bWalkable);

} // namespace Pelgin
