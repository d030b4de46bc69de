// The minimap's object layer: one coloured square per object flagged for the
// minimap over a square picture of the whole map. The UI update asks for the
// part of the map to refresh and collects the markers there (under the UI
// lock); the render thread redraws only that part of the layer. Also the
// placement of a minimap item on screen and the marker of the camera's view.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"

namespace Vistra::Minimap {

// One marker, 24 bytes as the layer draws them.
struct Marker
{
  int32_t priority = 0;
  int32_t x = 0, y = 0, z = 0; // world units; z is carried, not used
  int32_t halfSize = 0;        // world units
  uint32_t color = 0;          // D3DCOLOR
};
static_assert(sizeof(Marker) == 24);

// What the world says of one flagged object.
struct ObjectInfo
{
  int32_t priority = 0;
  Corvel::Point pos;
  int32_t size = 0;          // the class's "minimap_size"
  uint32_t ownColor = 0;     // the object's own colour; 0 = none
  uint32_t classColor = 0;   // the class's "minimap_color"
};

// The world the minimap reads: the realm's map and its objects.
class IWorld
{
public:
  virtual ~IWorld() = default;
  virtual bool HasMap() const = 0;
  // Takes and empties the map's minimap change box; false when empty.
  virtual bool TakeInvalidation(Corvel::Box& out) = 0;
  // (0, 0)-(map width, map height).
  virtual Corvel::Box GetMapBox() const = 0;
  // Appends the markers (MakeMarker) of the objects in the box flagged
  // visible on the minimap, in the map's order.
  virtual void GetMarkers(const Corvel::Box& box, std::vector<Marker>& out) = 0;
  // The corners of the prefab footprint the editor holds; false when none.
  virtual bool GetFootprint(Corvel::Point (&corners)[4]) = 0;
};

// The x-y bounds of the four corners (z none).
Corvel::Box FootprintBounds(const Corvel::Point (&corners)[4]);

Marker MakeMarker(const ObjectInfo& object);

// A rectangle of layer texels.
struct Rect
{
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};
// The texels a world box touches with s texels per w (x) and h (y) world
// units: the minimum rounded down, the maximum up. A zero w or h gives the
// empty rectangle.
Rect UpdateRect(const Corvel::Box& box, int32_t s, int32_t w, int32_t h);

// The minimap's stale area and its markers.
class ObjectLayer
{
public:
  static constexpr size_t kReserved = 1800;

  ObjectLayer();
  // The area to refresh; the first query and the first after a device
  // reset answer the whole map (dropping what the map noted meanwhile).
  // A footprint that appeared, moved or went away refreshes where it was
  // and where it is.
  bool GetRefreshBox(IWorld& world, bool bDevice, uint32_t uResetCount, Corvel::Box& out);
  // Grows the refresh box by the changed area and collects the markers
  // around it, highest priority first, and the footprint to draw. The
  // caller holds the UI lock.
  void UpdateObjects(IWorld& world, const Corvel::Box& box);
  const Corvel::Box& GetRefresh() const { return m_Refresh; }
  std::vector<Marker>& Markers() { return m_Markers; }
  // Null when no footprint is to be drawn with the next redraw.
  const Corvel::Point* GetFootprint() const { return m_bFootprint ? m_Footprint : nullptr; }
  // After a redraw.
  void ClearRefresh()
  {
    m_Refresh = Corvel::Box();
    m_bFootprint = false;
  }

private:
  Corvel::Box m_Refresh;
  uint32_t m_uLastReset = 0xFFFFFFFFu;
  std::vector<Marker> m_Markers;
  Corvel::Point m_Footprint[4];
  bool m_bFootprint = false;
  Corvel::Box m_LastFootprint; // bounds at the last refresh query; empty = none
};

// Where the unit square of the map lands on a W x H target for a screen
// rectangle turned by fAngle degrees about its centre.
struct Placement
{
  Corvel::Vec4F scaleRot; // (sx, sy, cos, sin)
  Corvel::Vec4F trans;    // with and without the half-pixel offset
};
Placement PlaceItem(const Corvel::Box& screen, float fAngle, uint32_t uTargetWidth, uint32_t uTargetHeight);

// The point of planes p and q at height h (metres) in minimap units (both
// axes divided by the map width); false for parallel planes.
bool IntersectPlanesAtHeight(const Corvel::PlaneF& p, const Corvel::PlaneF& q, float h, int32_t nMapWidth,
                             float out[2]);
// The four corners of the camera's view on the ground (clip planes 1..4 of
// the view) with the far side held to 0.4 map widths; false when a pair of
// planes is parallel.
bool CameraMarkerCorners(const Corvel::PlaneF planes[4], float h, int32_t nMapWidth, float corners[4][2]);

} // namespace Vistra::Minimap
