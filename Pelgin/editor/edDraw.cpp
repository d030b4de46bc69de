// Brush discs, markers, ground lines and height-field wireframes.
#include "Pelgin/editor/edDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovGrSink.h"

using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

namespace {

// Draws the editor's line graphics over the terrain through the shared overlay sink. A drawing
// function opens a batch, which resets the sink, emits coloured vertices and flushes; only the
// point marker goes through a debug circle instead. Because the sink is shared, batches must not
// be nested, and the single-marker function relies on its caller having a line list open.
// Positions come in terrain units and are multiplied by 0.01 on their way to the sink, with
// heights mostly taken from the visible height map.
enum : int32_t { kLineList = 1, kLineStrip = 2, kColourFormat = 1 };

// Opens a batch; the two fixed depth modes never write depth.
void BeginBatch(int32_t nKind, int32_t nDepth = 0)
{
  // The reset comes first so that no state of an earlier batch leaks in; depth mode 0 then keeps
  // whatever the reset left. Mode 1 turns the depth test off, mode 2 turns it on.
  Vistra::IGrSink& gr = Vistra::OvGr();
  gr.Reset();
  if (nDepth != 0) {
    gr.SetDepthTest(nDepth == 2);
    gr.SetDepthWrite(false);
  }
  gr.Begin(nKind, kColourFormat, 0);
}

uint16_t Visible(const Terrain& t, int32_t x, int32_t y)
{
  return t.SampleHeight(Point(x, y), t.m_pVisHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight,
                        Terrain::kHeightTile);
}

// Lifted by one unit so that the line does not coincide with the sampled ground.
void GroundVertex(const Terrain& t, int32_t x, int32_t y)
{
  Vistra::OvGr().Vertex(float(x) * 0.01f, float(y) * 0.01f, float(Visible(t, x, y) + 1) * 0.01f);
}

} // namespace

void DrawPointMarker(const Terrain& terrain, const Point& p)
{
  const float c[3] = {float(p.x) * 0.01f, float(p.y) * 0.01f, float(Visible(terrain, p.x, p.y) + 1) * 0.01f};
  Vistra::DebugDrawCircle(c, 0.15f, 0xFFFFFFFF);
}

// Full size 300 inside r, then falling with the squared distance to 0 at R. For R = 1000, r = 400
// and a point 500 away: (1000000 - 250000) * 300 / 1000000 = 225. Callers must keep d2 within R
// squared, or the unsigned subtraction wraps.
uint32_t DiscMarkerSize(int64_t d2, int32_t R, int32_t r)
{
  uint64_t R2 = uint64_t(int64_t(R) * R);
  if (d2 > int64_t(r) * r && R > 100 && R2 != 0)
    return uint32_t((R2 - uint64_t(d2)) * 300u / R2);
  return 300;
}

// Emits vertex pairs, so the open batch must be a line list. The size shortens the stick and
// lowers the cross, but the cross keeps its width; a crossLift of 1 puts it at the stick's tip.
void DrawMarker(const Point& p, uint32_t uSize, const MarkerStyle& style)
{
  Vistra::OvGr().Color(style.color);
  float x = float(p.x) * 0.01f, y = float(p.y) * 0.01f;
  if (style.vertical) {
    Vistra::OvGr().Vertex(x, y, float(p.z) * 0.01f);
    Vistra::OvGr().Vertex(x, y, float(p.z + int32_t(float(uSize) * style.stickScale)) * 0.01f);
  }
  if (style.cross) {
    float z2 = float(p.z + int32_t(float(uSize) * style.stickScale * style.crossLift)) * 0.01f;
    float h = style.crossSize * 0.2f;
    Vistra::OvGr().Vertex(x - h, y - h, z2);
    Vistra::OvGr().Vertex(x + h, y + h, z2);
    Vistra::OvGr().Vertex(x + h, y - h, z2);
    Vistra::OvGr().Vertex(x - h, y + h, z2);
  }
}

void DrawBrushDisc(const Terrain& terrain, const Point& c, int32_t R, int32_t r, int32_t nStep,
                   const MarkerStyle& style)
{
  // A step of 0 would divide by zero below, and a negative one would never end the loops.
  int32_t step = nStep == 0 ? 1 : std::abs(nStep);
  BeginBatch(kLineList);
  // Starting on a multiple of the step pins the markers to the ground while the brush moves:
  // centre 1050, R 300 and step 100 start at 700, not 750. Points this adds outside the circle are
  // dropped by the distance test.
  int32_t y0 = c.y - R <= 0 ? 0 : (c.y - R) / step * step;
  int32_t x0 = c.x - R <= 0 ? 0 : (c.x - R) / step * step;
  int32_t nGround = Corvel::InvalidZ;
  for (int32_t y = y0; y < c.y + R; y += step)
    for (int32_t x = x0; x < c.x + R; x += step) {
      int64_t d2 = int64_t(x - c.x) * (x - c.x) + int64_t(y - c.y) * (y - c.y);
      if (d2 > int64_t(R) * R)
        continue;
      // The height found for the previous marker is passed as this query's z; the first query
      // passes InvalidZ. With no walkable surface the 0 lets the visible ground decide.
      int32_t nWalk = Pelgin::WalkableSurfaces::GetWalkableZ(Point(x, y, nGround));
      nGround = std::max<int32_t>(Visible(terrain, x, y), nWalk == Corvel::InvalidZ ? 0 : nWalk);
      DrawMarker(Point(x, y, nGround), DiscMarkerSize(d2, R, r), style);
    }
  Vistra::OvGr().Flush();
}

void DrawTerrainLine(const Terrain& terrain, const Point& a, const Point& b, uint32_t uColor)
{
  // A sample every 2 m; a line across the whole map takes some 550, so no
  // line, however long its ends make it, takes more than a few thousand.
  constexpr int64_t kMaxSegments = 4096;
  Point p0(a.x, a.y), p1(b.x, b.y);
  // Rounds up, so 1000 units give 5 segments and 1001 give 6. The minimum of 1 keeps the divisions
  // by n valid when both ends coincide.
  int64_t n = std::clamp<int64_t>((int64_t(p0.Dist2D(p1)) + 199) / 200, 1, kMaxSegments);
  // The loops below only step upwards, so the ends are ordered by x, or by y on a vertical line.
  if (p1.x < p0.x || (p1.x == p0.x && p1.y < p0.y))
    std::swap(p0, p1);
  BeginBatch(kLineStrip);
  Vistra::OvGr().Color(uColor);
  if (p0.x != p1.x) {
    int64_t dx = int64_t(p1.x) - p0.x, dy = int64_t(p1.y) - p0.y;
    // Steps are whole units of x, at least 1, so a nearly vertical line gets fewer samples: dx = 3
    // and dy = 1000 give y offsets 0, 333, 666 and 1000.
    int64_t step = std::max<int64_t>(dx / n, 1);
    // The clamp shortens the last step to land exactly on the end point, which is what ends the
    // loop.
    for (int64_t x = p0.x;; x = std::min<int64_t>(x + step, p1.x)) {
      GroundVertex(terrain, int32_t(x), int32_t(p0.y + (x - p0.x) * dy / dx));
      if (x == p1.x)
        break;
    }
  } else if (p0.y != p1.y) {
    int64_t step = std::max<int64_t>((int64_t(p1.y) - p0.y) / n, 1);
    for (int64_t y = p0.y;; y = std::min<int64_t>(y + step, p1.y)) {
      GroundVertex(terrain, p0.x, int32_t(y));
      if (y == p1.y)
        break;
    }
  } else {
    GroundVertex(terrain, p0.x, p0.y);
    GroundVertex(terrain, p1.x, p1.y);
  }
  Vistra::OvGr().Flush();
}

// Each side is a batch of its own, so this must not be called while another batch is open.
void DrawTerrainQuad(const Terrain& terrain, const Point& a, const Point& b, const Point& c, const Point& d,
                     uint32_t uColor)
{
  DrawTerrainLine(terrain, a, b, uColor);
  DrawTerrainLine(terrain, b, c, uColor);
  DrawTerrainLine(terrain, c, d, uColor);
  DrawTerrainLine(terrain, a, d, uColor);
}

void DrawTerrainBoxOutline(const Terrain& terrain, const Corvel::Box& box)
{
  Point a(box.min.x, box.min.y), b(box.max.x, box.min.y), c(box.max.x, box.max.y), d(box.min.x, box.max.y);
  DrawTerrainQuad(terrain, a, b, c, d, 0xFFFFFFFF);
}

void DrawHeightField(const Terrain& terrain, const Point& pos, float fAngle, float fScale, int32_t w, int32_t h,
                     const uint16_t* pHeights, int32_t nBaseOffset)
{
  if (w < 1 || h < 1 || !pHeights)
    return;
  bool bSmall = w < 200 && h < 200;
  // Small fields show through the ground; large ones test depth less-equal.
  BeginBatch(kLineList, bSmall ? 1 : 2);
  Vistra::OvGr().Color(bSmall ? 0x909090u : 0xFFFFFFu);
  // Keeps the drawn grid below about 200 cells a side: 199 points give a stride of 1, 200 give 2,
  // 500 give 3. With w = 500 the last column drawn is then 498.
  int32_t s = std::max(w, h) / 200 + 1;
  // A thinned grid keeps to whole steps inside the field.
  int32_t gw = (w - 1) / s * s + 1, gh = (h - 1) / s * s + 1;
  float fRad = fAngle * 3.14159265f / 180.0f, fCos = std::cos(fRad), fSin = std::sin(fRad);
  // Centres the thinned grid on pos, 300 units a cell before scaling, then turns it. Each vertex
  // rides on the terrain beneath it, and the result is kept from going below 0. The index uses the
  // full width w, as the height array itself is not thinned.
  auto vertex = [&](int32_t i, int32_t j) {
    float lx = (float(i) - float(gw - 1) * 0.5f) * fScale * 300.0f;
    float ly = (float(j) - float(gh - 1) * 0.5f) * fScale * 300.0f;
    float x = lx * fCos - ly * fSin + float(pos.x), y = lx * fSin + ly * fCos + float(pos.y);
    float z = float(Visible(terrain, int32_t(x), int32_t(y)) + nBaseOffset) + float(pHeights[j * w + i]) * fScale;
    Vistra::OvGr().Vertex(x * 0.01f, y * 0.01f, std::max(z, 0.0f) * 0.01f);
  };
  auto segment = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
    vertex(i0, j0);
    vertex(i1, j1);
  };
  // Each cell draws only two of its sides, so shared edges are not drawn twice; the two loops
  // after this close the far column and row. A 3 x 3 field gives 8 + 2 + 2 = 12 segments.
  for (int32_t j = 0; j + s < gh; j += s)
    for (int32_t i = 0; i + s < gw; i += s) {
      segment(i, j, i + s, j);
      segment(i, j, i, j + s);
    }
  for (int32_t j = 0; j + s < gh; j += s)
    segment(gw - 1, j, gw - 1, j + s);
  for (int32_t i = 0; i + s < gw; i += s)
    segment(i, gh - 1, i + s, gh - 1);
  Vistra::OvGr().Flush();
}

} // namespace EDIT
