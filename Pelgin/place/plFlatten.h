// Terrain flattening: the terrain under an object's ground surfaces (or a
// polygon) takes the heights of their triangles' planes, the shaped vertices
// are blocked so later flattenings leave them alone, and a band of the blur
// radius around the area is blended back into the landscape. A flattening
// writes both height maps, or the visible one only ("visible"), which a
// "restore" copies back from the height map.
//
// Rules: script thread, under the global game lock. Operations use the
// process-wide rasters and the blocked-vertex grid of plBlockedGrid.h and
// the terrain that grid was built for. Heights are held in 0..65535.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

class GameObject;
class SpanRaster;

namespace TerrainFlattening {

// The margin rectangle around an area (vertex bounds, inclusive): margins
// of up to n vertices that never reach the map's outermost vertex rows and
// columns. Width or height below 0 means an empty area.
struct Margins
{
  int32_t nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
  int64_t nWidth = -1, nHeight = -1;
  int32_t xs = 0, ys = 0; // the rectangle's first column and row
};
Margins ClampMargins(const Corvel::Box& bounds, int32_t n, int32_t nWidth, int32_t nHeight);

// Draws each triangle into the raster and, unless it left its rows empty,
// calls the visitor with the triangle's rows as the raster's range; a
// visitor answering false stops the list. The range is all rows afterwards.
void RasterizeTriangles(SpanRaster& raster, const Corvel::Point* pTriangles, int32_t nCount,
                        const std::function<bool(const Corvel::Point* pTriangle)>& visit);
// Adds the edges of every triangle to the area raster (callers empty it first).
void RasterizeTriangleEdges(const Corvel::Point* pTriangles, int32_t nCount);

// Blends the margins of the area raster's area into the landscape: the
// visible heights, and the editing heights too with bBoth. Returns the
// changed box in world units (the empty box when the area is empty).
Corvel::Box SmoothBorder(int32_t n, bool bBoth);
// Copies the editing heights over the visible ones for the area and its margins.
void RestoreVisibleHeights(int32_t n);

// Flattens the triangle lists: the first list alone sets heights; with a
// second list, the first raises and the second lowers. Variant 1 writes
// both height maps and blocks what it shapes; variant 0 writes the visible
// map only. The lists are the caller's and must outlive Apply.
template <int V>
class FlattenTerrainOperation : public TTerrainOperation
{
public:
  FlattenTerrainOperation(const std::vector<Corvel::Point>* pFirst, const std::vector<Corvel::Point>* pSecond,
                          int32_t nFirst, int32_t nSecond, int32_t nBlurRadius)
      : m_pFirst(pFirst), m_pSecond(pSecond), m_nFirst(nFirst), m_nSecond(nSecond), m_nBlurRadius(nBlurRadius)
  {
  }
  void Apply() override;

private:
  const std::vector<Corvel::Point>* m_pFirst;
  const std::vector<Corvel::Point>* m_pSecond; // null when there is none
  int32_t m_nFirst, m_nSecond;                 // triangles
  int32_t m_nBlurRadius;                       // vertices
};

} // namespace TerrainFlattening

// Messages of the failures the script functions report ("%s: %s").
namespace FlattenError {
extern const char Realm[];   // "pRealm"
extern const char Terrain[]; // "pTerrain"
}

// Flattens the terrain under the object by mode ("clearblocked",
// "setblocked", "restore", "visible", any other: both maps with the water
// re-flooded). True once a mode was carried out; false when the object has
// no minheight or build surfaces, or with *ppError set when there is no
// realm or terrain.
bool TerrainFlatten(GameObject* pObject, const char* pMode, const char** ppError);
// Flattens both maps to the polygon's fan of triangles with blur radius 10
// and re-floods the water around it; false with *ppError set when there is
// no realm or terrain.
bool TerrainFlattenPolygon(const std::vector<Corvel::Point>& points, const char** ppError);

} // namespace Pelgin
