// The realm's occluders for the terrain's occlusion map.
#include "Vistra/scene/scTerrainAOFeed.h"

#include <mutex>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"

namespace Vistra {

namespace {

// Wide enough for the footprint of any building the map holds.
constexpr int32_t kAOMarkMargin = 4000;

// Gathers the objects that occlude terrain and remembers which area has to be stamped again.
// MarkTerrainAOObject widens one shared box under the lock, and TakeTerrainAOBox hands that box
// over and empties it. The query from RealmAOOccluders then supplies the occluders of an area,
// each described by DescribeAOOccluder.
std::mutex s_AOMarkLock;
Corvel::Box s_AOMarked; // guarded by s_AOMarkLock

// Scale is in percent: 250 at 80 gives 200. The product is formed in 64 bits because 100000 times
// 30000 would already overflow 32.
int32_t ScaleAOCoord(int32_t v, int32_t nScale) { return int32_t(int64_t(v) * nScale / 100); }

} // namespace

bool DescribeAOOccluder(Pelgin::GameObject& object, AOOccluder& out)
{
  if (!object.m_pClass || !(object.m_pClass->m_uClassFlags & kClassOccludesTerrain))
    return false;
  Pelgin::Entity* pEntity = object.GetEntity();
  if (!pEntity || !pEntity->GetState(0))
    return false;
  Corvel::Point lo, hi;
  pEntity->GetStateBBox(0, lo, hi);
  const int32_t nScale = object.m_scale;
  // Only the state's box is scaled; the position is passed on as it is.
  out = {object.m_pos.x,           object.m_pos.y,           ScaleAOCoord(lo.x, nScale),
         ScaleAOCoord(lo.y, nScale), ScaleAOCoord(hi.x, nScale), ScaleAOCoord(hi.y, nScale)};
  return true;
}

AOOccluderQuery RealmAOOccluders()
{
  // Captures nothing and looks up the realm at each call, so a kept query follows a change of
  // realm. Results are appended to out, which is not cleared.
  return [](const Corvel::Box& box, std::vector<AOOccluder>& out) {
    Pelgin::Realm* pRealm = Pelgin::GetRealm();
    if (!pRealm || !pRealm->GetMap())
      return;
    Pelgin::ObjectVector objects;
    pRealm->GetMap()->GetObjects(box, objects, 0, ~0u);
    AOOccluder o;
    for (Pelgin::GameObject* p : objects)
      if (p && DescribeAOOccluder(*p, o))
        out.push_back(o);
  };
}

// An x of 0x80000000 is the smallest int32 and is turned away, as subtracting the margin from it
// would overflow.
void MarkTerrainAOObject(Pelgin::GameObject& object)
{
  if (!object.m_pClass || !(object.m_pClass->m_uClassFlags & kClassOccludesTerrain) || object.m_pos.x == int32_t(0x80000000))
    return;
  const Corvel::Box around({object.m_pos.x - kAOMarkMargin, object.m_pos.y - kAOMarkMargin, Corvel::InvalidZ},
                           {object.m_pos.x + kAOMarkMargin, object.m_pos.y + kAOMarkMargin, Corvel::InvalidZ});
  std::lock_guard<std::mutex> lock(s_AOMarkLock);
  s_AOMarked.Add(around);
}

bool TakeTerrainAOBox(Corvel::Box& out)
{
  std::lock_guard<std::mutex> lock(s_AOMarkLock);
  // Copy and reset share one lock, so a mark made meanwhile lands in the next box instead of being
  // lost.
  out = s_AOMarked;
  s_AOMarked = Corvel::Box();
  return !out.IsEmpty();
}

} // namespace Vistra
