// Screen-to-world and picking against the world through IPickWorld.
#include "Vistra/overlay/ovPicking.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/overlay/ovPickWorld.h"

namespace Vistra {

namespace {

using Corvel::Vec3F;

// Turns a pixel into a world point and finds the object under it. PickWithCamera first calls
// ScreenToWorld for the point and the long ray vector, then collects candidates from a box
// spanning that point and the eye, and PickClosestObject ray-tests them one by one. The camera
// works in metres and the world in integer units of a centimetre, so values are scaled by 100
// wherever the two meet. PickResult carries the ray in and the chosen objects and hit point out.
constexpr int64_t kFarDistance2 = 999999999999999LL;

int32_t ToWorld(float f)
{
  // The cast truncates, so the 0.1 lifts a positive product that falls just short of a whole
  // number: 28.99 becomes 29.09 and then 29, not 28.
  return int32_t(f * 100.0f + 0.1f);
}

// The map border point whose projection lies nearest to the cursor; ties
// keep the edge met first (bottom, right, top, left).
bool MapEdgeFallback(const Camera& camera, const Vec3F& e, const Vec3F& d, int32_t x, int32_t y, int32_t nWidth,
                     int32_t nHeight, Corvel::Point& out)
{
  IPickWorld& world = PickWorld();
  const Corvel::Point size = world.MapSize();
  const Corvel::Vec2F dir = Corvel::Vec2Normalize({d.x, d.y});
  const Corvel::Point s(int32_t(e.x * 100), int32_t(e.y * 100), Corvel::InvalidZ);
  // The segment runs two map sizes along the view direction. One component of a unit vector is at
  // least 0.707, so on that axis it covers at least 1.41 map sizes and, from an eye over the map,
  // must cross the border.
  const Corvel::Point f(int32_t(e.x * 100 + float(size.x) * dir.x * 2), int32_t(e.y * 100 + float(size.y) * dir.y * 2),
                        Corvel::InvalidZ);
  const Corvel::Point corners[4] = {{0, 0, Corvel::InvalidZ},
                                    {size.x, 0, Corvel::InvalidZ},
                                    {size.x, size.y, Corvel::InvalidZ},
                                    {0, size.y, Corvel::InvalidZ}};
  int64_t nBest = std::numeric_limits<int64_t>::max();
  bool bFound = false;
  for (int32_t i = 0; i < 4; ++i) {
    Corvel::Point cross;
    float t = 0;
    if (!Corvel::IntersectSegments2DParam(s, f, corners[i], corners[(i + 1) % 4], cross, t) || t < 0)
      continue;
    Corvel::Point c(s.x + int32_t(float(f.x - s.x) * t), s.y + int32_t(float(f.y - s.y) * t), 0);
    // The ground height is needed before projecting, because the score compares where the border
    // point appears on screen, not where it lies in plan.
    c.z = world.WalkableZ(c.x, c.y);
    int32_t px = 0, py = 0;
    if (!camera.GameToScreen(c, nWidth, nHeight, px, py))
      continue;
    // Squared pixel distance, widened to 64 bits before multiplying: offsets of 3 and 4 pixels
    // score 25.
    const int64_t nScore = int64_t(px - x) * (px - x) + int64_t(py - y) * (py - y);
    if (nScore < nBest) {
      nBest = nScore;
      out = c;
      bFound = true;
    }
  }
  return bFound;
}

// The nearest face of the map box in front of the camera, or the eye itself.
Vec3F MapBoxFallback(const Vec3F& e, const Vec3F& fwd)
{
  const Corvel::Point size = PickWorld().MapSize();
  // Each row is a point on a plane and its inward normal, in metres: the top, then the four sides.
  // There is no floor, and the planes are not cut off at the box's edges.
  const Vec3F planes[5][2] = {{{0, 0, 655.35f}, {0, 0, -1}},
                              {{0, 0, 0}, {0, 1, 0}},
                              {{size.x * 0.01f, 0, 0}, {-1, 0, 0}},
                              {{0, size.y * 0.01f, 0}, {0, -1, 0}},
                              {{0, 0, 0}, {1, 0, 0}}};
  Vec3F best = e;
  float fBest = FLT_MAX;
  for (const auto& pl : planes) {
    const float fDen = Corvel::Vec3Dot(pl[1], fwd);
    if (fDen == 0)
      continue;
    const float t = Corvel::Vec3Dot(pl[1], Corvel::Vec3Sub(pl[0], e)) / fDen;
    const Vec3F hit = Corvel::Vec3Add(e, Corvel::Vec3Scale(fwd, t));
    const Vec3F to = Corvel::Vec3Sub(hit, e);
    // A plane behind the camera scores FLT_MAX, which the strict comparison below never accepts.
    // On a map 200 m wide, an eye at x = 50 looking along +x gets t = 150 for the far side (score
    // 22500) and t = -50 for the near one, which is dropped.
    const float fScore = Corvel::Vec3Dot(Corvel::Vec3Normalize(to), fwd) > 0 ? Corvel::Vec3Dot(to, to) : FLT_MAX;
    if (fScore < fBest) {
      fBest = fScore;
      best = hit;
    }
  }
  return best;
}

// The first of the object and its attachment ancestors that can be selected.
Pelgin::GameObject* SelectableOf(Pelgin::GameObject* p)
{
  IPickWorld& world = PickWorld();
  // The limit of 64 steps ends the walk even if the parent links form a loop; the result is then
  // null.
  for (int32_t nDepth = 0; p && nDepth < 64; p = world.Parent(p), ++nDepth)
    if (world.EnumFlags(p) & Pelgin::efSelectable)
      return p;
  return nullptr;
}

int64_t Dist2(const Corvel::Point& a, const Corvel::Point& b)
{
  // Widened before subtracting, since squares soon outgrow 32 bits: a difference of 100000 units
  // already gives 10000000000.
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = int64_t(b.z) - a.z;
  return dx * dx + dy * dy + dz * dz;
}

} // namespace

void ScreenToUnit(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, float& sx, float& sy)
{
  // Halves of at least 1 keep the divisions valid for an empty client area. With a width of 1280,
  // x = 960 gives (960 - 640) / 640 = 0.5.
  const int32_t w2 = std::max(nWidth / 2, 1), h2 = std::max(nHeight / 2, 1);
  sx = float(x - w2) / float(w2);
  sy = float(y - h2) / float(h2);
}

Corvel::Point ScreenToWorld(const Camera& camera, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                            Corvel::Point* pRayFar, bool* pOnGround)
{
  const Transform& t = camera.m_Transform;
  const Vec3F fwd = Corvel::Vec3Normalize(t.forward), e = t.position;
  float sx = 0, sy = 0;
  ScreenToUnit(x, y, nWidth, nHeight, sx, sy);
  // The offset from the eye to the pixel's point on the near plane. The up part is subtracted
  // because sy grows downwards on screen.
  const float n = camera.m_fNearZ, tx = std::tan(camera.m_fFovX / 2), ty = std::tan(camera.m_fFovY / 2);
  const Vec3F d = Corvel::Vec3Sub(Corvel::Vec3Add(Corvel::Vec3Scale(fwd, n), Corvel::Vec3Scale(t.right, n * tx * sx)),
                                  Corvel::Vec3Scale(t.up, n * ty * sy));
  // Scaling comes before the cast to integers, which would otherwise wipe out much of the
  // direction. The vector is not normalized: with a near distance of 1 the centre ray is 50000
  // units long.
  if (pRayFar)
    *pRayFar = Corvel::Point(int32_t(d.x * 100 * 500), int32_t(d.y * 100 * 500), int32_t(d.z * 100 * 500));
  IPickWorld& world = PickWorld();
  Vec3F hit;
  const bool bHit = world.WalkRay(Corvel::Vec3Scale(e, 100), Corvel::Vec3Scale(d, 100), hit);
  if (pOnGround)
    *pOnGround = bHit;
  if (bHit)
    return Corvel::Point(int32_t(hit.x), int32_t(hit.y), int32_t(hit.z));
  Corvel::Point edge;
  if (MapEdgeFallback(camera, e, d, x, y, nWidth, nHeight, edge))
    return edge;
  const Vec3F best = MapBoxFallback(e, fwd);
  Corvel::Point out(ToWorld(best.x), ToWorld(best.y), ToWorld(best.z));
  out.z = world.WalkableZ(out.x, out.y);
  return out;
}

void PickClosestObject(const Corvel::Point& p, PickResult& result, std::vector<Pelgin::GameObject*>* pHitObjects,
                       std::vector<Corvel::Point>* pHitPoints, bool bSelectable, int32_t nTestMode,
                       const std::vector<Pelgin::GameObject*>& candidates)
{
  IPickWorld& world = PickWorld();
  // Callers that want a list need every hit along the ray, so the precise-selection shortcut
  // serves only those without one. If neither its object nor an ancestor is selectable, the ray
  // test below decides.
  if (!pHitObjects) {
    if (Pelgin::GameObject* pPrecise = GetPreciseCursorObject()) {
      Pelgin::GameObject* pAccepted = bSelectable ? SelectableOf(pPrecise) : pPrecise;
      if (pAccepted) {
        result.pNearest = pAccepted;
        if (world.GameFlags(pAccepted) & Pelgin::gofEditorSelection)
          result.pEditorSelected = pAccepted;
        // Leaves before result.hit is assigned, so the caller sees the value the result came with.
        return;
      }
    }
  }
  const bool bTerrainHit = world.TerrainRay(result.rayStart, result.rayVec);
  // The ground point stands as the hit until an object is struck.
  result.hit = p;
  int64_t nBest = kFarDistance2, nBestEditor = kFarDistance2;
  for (Pelgin::GameObject* pCandidate : candidates) {
    Pelgin::GameObject* pShown = pCandidate;
    if (bSelectable) {
      if (world.ClassFlags(pCandidate) & Pelgin::cfLight)
        continue;
      // The ray is tested against the candidate itself, but the selectable ancestor is what gets
      // reported. Two struck parts of one parent therefore list that parent twice.
      if (!(pShown = SelectableOf(pCandidate)))
        continue;
    }
    Corvel::Point hit;
    if (!world.RayObject(pCandidate, result.rayStart, result.rayVec, nTestMode, bTerrainHit, hit))
      continue;
    // Hits are appended in candidate order, not by distance; with both lists given, equal indices
    // belong together.
    if (pHitObjects)
      pHitObjects->push_back(pShown);
    if (pHitPoints)
      pHitPoints->push_back(hit);
    const int64_t nDist = Dist2(result.rayStart, hit);
    if (nDist < nBest) {
      nBest = nDist;
      result.hit = hit;
      result.pNearest = pShown;
    }
    // The editor's choice is tracked separately from the nearest one. With hits at 300 and 500
    // units and the flag only on the second, pNearest is the first, pEditorSelected the second,
    // and result.hit stays at 300.
    if (nDist < nBestEditor && (world.GameFlags(pShown) & Pelgin::gofEditorSelection)) {
      nBestEditor = nDist;
      result.pEditorSelected = pShown;
    }
  }
}

Pelgin::GameObject* PickWithCamera(const Camera& camera, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                                   Corvel::Point& eye, Pelgin::GameObject** ppEditorSelected, Corvel::Point* pHit,
                                   bool bSelectable, int32_t nTestMode, std::vector<Pelgin::GameObject*>* pHitObjects,
                                   std::vector<Corvel::Point>* pHitPoints)
{
  IPickWorld& world = PickWorld();
  // A NaN position marks a camera that has not been placed. Returning here leaves the output
  // pointers unwritten, so callers must initialize them.
  if (!world.HasTerrainRenderer() || std::isnan(camera.m_Transform.position.x))
    return nullptr;
  Corvel::Point rayFar;
  const Corvel::Point p = ScreenToWorld(camera, x, y, nWidth, nHeight, &rayFar);
  const int32_t r = world.MaxEntityRadius();
  Corvel::Box box(Corvel::Point(p.x - 2 * r, p.y - 2 * r, Corvel::InvalidZ),
                  Corvel::Point(p.x + 2 * r + 1, p.y + 2 * r + 1, Corvel::InvalidZ));
  // Stretches the box back to the eye, so that objects standing between the camera and the ground
  // point are collected too.
  box.AddPoint(eye);
  PickResult result;
  result.rayStart = eye;
  result.rayVec = rayFar;
  // Room for 16384 candidates once per thread, so that no pick reallocates
  // while the map is walked (nor pays for the block every time).
  thread_local std::vector<Pelgin::GameObject*> candidates;
  candidates.clear();
  candidates.reserve(16384);
  world.Candidates(box, bSelectable ? Pelgin::efVisible : 0, candidates);
  PickClosestObject(p, result, pHitObjects, pHitPoints, bSelectable, nTestMode, candidates);
  // Drops the object pointers once the pick is over but keeps the reserved block for this thread's
  // next pick.
  candidates.clear();
  if (ppEditorSelected)
    *ppEditorSelected = result.pEditorSelected;
  if (pHit)
    *pHit = result.hit;
  return result.pNearest;
}

} // namespace Vistra
