// The brush cursors and ground outlines the editor draws each frame, built
// from line batches (vertices in metres) through the overlay's immediate
// drawing sink (Vistra/overlay/ovGrSink.h), which tests replace with a
// recorder. Called under the global game lock only.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"

namespace Pelgin {
class Terrain;
}

namespace EDIT {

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
// The water and prefab brushes' point marker: a white ring of 0.15 m on the ground at p.
void DrawPointMarker(const Pelgin::Terrain& terrain, const Corvel::Point& p);
// A w x h field of heights 300 units apart, scaled and turned by fAngle degrees about pos.
void DrawHeightField(const Pelgin::Terrain& terrain, const Corvel::Point& pos, float fAngle, float fScale, int32_t w,
                     int32_t h, const uint16_t* pHeights, int32_t nBaseOffset);

} // namespace EDIT
