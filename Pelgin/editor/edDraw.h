// The brush cursors and ground outlines the editor draws each frame, built
// from line batches (vertices in metres). The batches go to a line sink: by
// default the renderer's immediate drawing; tests install a recorder.
// Called under the global game lock only.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"

namespace Pelgin {
class Terrain;
}

namespace EDIT {

class ILineSink
{
public:
  enum Kind : int32_t { LineList = 1, LineStrip = 2 };
  enum Depth : int32_t { DepthDefault, DepthAlways, DepthLessEqual };  // the last two never write depth
  virtual ~ILineSink() = default;
  virtual void Begin(Kind eKind, Depth eDepth) = 0;
  virtual void Color(uint32_t uArgb) = 0;
  virtual void Vertex(float x, float y, float z) = 0;
  virtual void Flush() = 0;
};

// Null restores the renderer's sink.
void SetLineSink(ILineSink* pSink);
ILineSink& GetLineSink();

struct MarkerStyle
{
  uint32_t color = 0xFFFFFFFF;
  bool vertical = false;
  bool cross = false;
  float stickScale = 1.0f;
  float crossLift = 0.0f;
  float crossSize = 1.0f;
};

// Marker size at squared distance d2 from the centre of a disc of radii R and r.
uint32_t DiscMarkerSize(int64_t d2, int32_t R, int32_t r);
void DrawBrushDisc(const Pelgin::Terrain& terrain, const Corvel::Point& centre, int32_t R, int32_t r, int32_t nStep,
                   const MarkerStyle& style);
// Appends to the open batch.
void DrawMarker(const Corvel::Point& p, uint32_t uSize, const MarkerStyle& style);
void DrawTerrainLine(const Pelgin::Terrain& terrain, const Corvel::Point& a, const Corvel::Point& b, uint32_t uColor);
void DrawTerrainQuad(const Pelgin::Terrain& terrain, const Corvel::Point& a, const Corvel::Point& b,
                     const Corvel::Point& c, const Corvel::Point& d, uint32_t uColor);
void DrawTerrainBoxOutline(const Pelgin::Terrain& terrain, const Corvel::Box& box);
// A w x h field of heights 300 units apart, scaled and turned by fAngle degrees about pos.
void DrawHeightField(const Pelgin::Terrain& terrain, const Corvel::Point& pos, float fAngle, float fScale, int32_t w,
                     int32_t h, const int16_t* pHeights, int32_t nBaseOffset);

} // namespace EDIT
