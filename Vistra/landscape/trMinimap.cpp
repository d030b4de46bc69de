// The minimap's refresh box, its markers, item placement and camera marker.
#include "Vistra/landscape/trMinimap.h"

#include <algorithm>
#include <cmath>

namespace Vistra::Minimap {

namespace {

constexpr int32_t kChangeMargin = 2000;  // world units the refresh grows by around a change
constexpr int32_t kCollectMargin = 1500; // world units beyond it whose markers are collected
constexpr float kFarLimit = 0.4f;        // map widths from the near side
constexpr int32_t kDefaultReserve = int32_t(ObjectLayer::kReserved);

// Grown on every side (z only where set) and kept inside the map.
Corvel::Box GrowWithin(const Corvel::Box& box, int32_t nMargin, const Corvel::Box& map)
{
  Corvel::Box grown = box;
  grown.Inflate(Corvel::Point(nMargin, nMargin, nMargin));
  return grown.Intersection(map);
}

} // namespace

Marker MakeMarker(const ObjectInfo& o)
{
  Marker m;
  m.priority = o.priority;
  m.x = o.pos.x;
  m.y = o.pos.y;
  m.z = o.pos.z;
  m.halfSize = o.size / 2;
  m.color = o.ownColor != 0 ? o.ownColor : o.classColor;
  return m;
}

Rect UpdateRect(const Corvel::Box& box, int32_t s, int32_t w, int32_t h)
{
  if (w == 0 || h == 0)
    return Rect{};
  Rect r;
  r.left = int32_t(int64_t(box.min.x) * s / w);
  r.top = int32_t(int64_t(box.min.y) * s / h);
  r.right = int32_t((int64_t(box.max.x) * s + w - 1) / w);
  r.bottom = int32_t((int64_t(box.max.y) * s + h - 1) / h);
  return r;
}

ObjectLayer::ObjectLayer()
{
  m_Markers.reserve(kDefaultReserve);
}

Corvel::Box FootprintBounds(const Corvel::Point (&c)[4])
{
  Corvel::Box box(Corvel::Point(c[0].x, c[0].y, Corvel::InvalidZ), Corvel::Point(c[0].x, c[0].y, Corvel::InvalidZ));
  for (const Corvel::Point& p : c) {
    box.min.x = std::min(box.min.x, p.x), box.min.y = std::min(box.min.y, p.y);
    box.max.x = std::max(box.max.x, p.x), box.max.y = std::max(box.max.y, p.y);
  }
  return box;
}

bool ObjectLayer::GetRefreshBox(IWorld& world, bool bDevice, uint32_t uResetCount, Corvel::Box& out)
{
  out = Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(-1, -1, Corvel::InvalidZ));
  if (!world.HasMap() || !bDevice)
    return false;
  bool bRefresh = true;
  if (uResetCount == m_uLastReset)
    bRefresh = world.TakeInvalidation(out);
  else {
    // The layer lost its picture (or never had one): all of it is redrawn.
    Corvel::Box dropped;
    while (world.TakeInvalidation(dropped)) {
    }
    out = world.GetMapBox();
    m_uLastReset = uResetCount;
  }
  // The footprint is drawn into the layer: where it stood must be redrawn
  // once it moves or goes.
  Corvel::Point corners[4];
  const Corvel::Box now = world.GetFootprint(corners) ? FootprintBounds(corners) : Corvel::Box();
  if (now.min == m_LastFootprint.min && now.max == m_LastFootprint.max)
    return bRefresh;
  for (const Corvel::Box* p : {static_cast<const Corvel::Box*>(&m_LastFootprint), &now})
    if (!(p->min == p->max)) {
      if (bRefresh)
        out.Add(*p);
      else
        out = *p;
      bRefresh = true;
    }
  m_LastFootprint = now;
  return bRefresh;
}

void ObjectLayer::UpdateObjects(IWorld& world, const Corvel::Box& box)
{
  if (box.IsEmpty() || !world.HasMap())
    return;
  const Corvel::Box map = world.GetMapBox();
  m_Refresh.Add(GrowWithin(box, kChangeMargin, map));
  const Corvel::Box query = GrowWithin(m_Refresh, kCollectMargin, map);
  m_Markers.clear();
  world.GetMarkers(query, m_Markers);
  // The layer keeps the first colour drawn on a pixel: the highest priority
  // goes first. Most maps flag few classes, so the list is often in order already.
  auto higher = [](const Marker& a, const Marker& b) { return a.priority > b.priority; };
  if (!std::is_sorted(m_Markers.begin(), m_Markers.end(), higher))
    std::sort(m_Markers.begin(), m_Markers.end(), higher);
  m_bFootprint = world.GetFootprint(m_Footprint);
}

Placement PlaceItem(const Corvel::Box& screen, float fAngle, uint32_t uTargetWidth, uint32_t uTargetHeight)
{
  const double W = double(uTargetWidth), H = double(uTargetHeight);
  const double w = std::max(0, screen.max.x - screen.min.x), h = std::max(0, screen.max.y - screen.min.y);
  const double a = double(fAngle) * 0.017453292519943278;
  const double c = std::cos(a), s = std::sin(a);
  const double sx = 2.0 * w / W, sy = -2.0 * h / H;
  const double tx = 0.5 * sx * (1.0 - c - s), ty = 0.5 * sy * (1.0 + s - c);
  Placement p;
  p.scaleRot = {float(sx), float(sy), float(c), float(s)};
  p.trans = {float(2.0 * (screen.min.x - 0.5) / W - 1.0 + tx), float(1.0 - 2.0 * (screen.min.y - 0.5) / H + ty),
             float(2.0 * screen.min.x / W - 1.0 + tx), float(1.0 - 2.0 * screen.min.y / H + ty)};
  return p;
}

bool IntersectPlanesAtHeight(const Corvel::PlaneF& p, const Corvel::PlaneF& q, float h, int32_t nMapWidth,
                             float out[2])
{
  const float det = p.a * q.b - p.b * q.a;
  if (det == 0.0f || nMapWidth == 0)
    return false;
  const float x = ((p.b * q.c - p.c * q.b) * h + (p.b * q.d - p.d * q.b)) / det;
  const float y = ((q.a * p.c - p.a * q.c) * h + (q.a * p.d - p.a * q.d)) / det;
  out[0] = 1.0f - 100.0f * x / float(nMapWidth);
  out[1] = 1.0f - 100.0f * y / float(nMapWidth);
  return true;
}

bool CameraMarkerCorners(const Corvel::PlaneF planes[4], float h, int32_t nMapWidth, float P[4][2])
{
  // Planes 1..4 of the view are entries 0..3: P1 = 4 and 1, P2 = 4 and 2, P3 = 3 and 2, P4 = 3 and 1.
  static const int kPairs[4][2] = {{3, 0}, {3, 1}, {2, 1}, {2, 0}};
  for (int i = 0; i < 4; ++i)
    if (!IntersectPlanesAtHeight(planes[kPairs[i][0]], planes[kPairs[i][1]], h, nMapWidth, P[i]))
      return false;
  const float dx = P[1][0] - P[2][0], dy = P[1][1] - P[2][1];
  const float len = std::sqrt(dx * dx + dy * dy);
  const float cross = -(dy * (P[2][0] - P[3][0]) - dx * (P[2][1] - P[3][1]));
  if ((cross < 0.0f || len > kFarLimit) && len > 0.0f) {
    // The far side folds forward when it lies behind the camera and is held to 0.4 map widths.
    const float k = cross <= 0.0f ? 1.0f / len : -1.0f / len;
    for (int c = 0; c < 2; ++c) {
      P[0][c] = P[3][c] + kFarLimit * k * (P[3][c] - P[0][c]);
      P[1][c] = P[2][c] + kFarLimit * k * (P[2][c] - P[1][c]);
    }
  }
  return true;
}

} // namespace Vistra::Minimap
