// The engine's pick world: the current realm's terrain, walkable surfaces,
// map and handles.
#include "Vistra/overlay/ovPickWorld.h"

#include <algorithm>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfRayObject.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/landscape/trTerrainScene.h"

namespace Vistra {

namespace {

// Answers picking's questions from the engine's current terrain, realm and handle table, looked up
// afresh on each call instead of being kept. A world that is not there yet is therefore an
// ordinary case: the terrain, map and handle queries then report no hit, zero or null. The flag,
// parent and handle queries on an object dereference it, so they need a non-null one. PickWorld
// hands out this object unless SetPickWorld has put another in its place.
class RealmPickWorld final : public IPickWorld
{
public:
  bool WalkRay(const Corvel::Vec3F& o, const Corvel::Vec3F& v, Corvel::Vec3F& hit) override
  {
    const Pelgin::Terrain* t = Pelgin::GetTerrain();
    // Negative map sizes are raised to 0 before they reach the walk. Without a terrain, hit stays
    // as the caller left it.
    return t && t->IntersectRayWalkable(hit, o, v, std::max(t->m_nMapWidth, 0), std::max(t->m_nMapHeight, 0), true);
  }
  int32_t WalkableZ(int32_t x, int32_t y) override
  {
    return Pelgin::GetTerrain() ? Pelgin::WalkableSurfaces::GetWalkableZ(Corvel::Point(x, y, Corvel::InvalidZ)) : 0;
  }
  Corvel::Point MapSize() override
  {
    const Pelgin::Terrain* t = Pelgin::GetTerrain();
    return t ? Corvel::Point(t->m_nMapWidth, t->m_nMapHeight, 0) : Corvel::Point(0, 0, 0);
  }
  bool HasTerrainRenderer() override { return TerrainScene::Draws(Pelgin::GetTerrain()); }
  int32_t MaxEntityRadius() override { return Pelgin::Entity::GetMaxEntityRadius(); }
  void Candidates(const Corvel::Box& box, uint32_t uRequired, std::vector<Pelgin::GameObject*>& out) override
  {
    Pelgin::Realm* pRealm = Pelgin::GetRealm();
    if (!pRealm || !pRealm->GetMap())
      return;
    pRealm->GetMap()->GetObjects(box, out, uRequired, 0);
    // No box is passed here, so unplaced objects become candidates wherever the ray goes. They
    // follow the placed ones, and the picker keeps the earlier candidate when distances are equal.
    pRealm->GetMap()->GetUnplacedObjects(out, uRequired, 0);
  }
  bool TerrainRay(const Corvel::Point& s, const Corvel::Point& v) override
  {
    const Pelgin::Terrain* t = Pelgin::GetTerrain();
    Corvel::Vec3F hit;
    return t && t->IntersectRay(hit, {float(s.x), float(s.y), float(s.z)}, {float(v.x), float(v.y), float(v.z)},
                                t->m_nMapWidth, t->m_nMapHeight);
  }
  bool RayObject(Pelgin::GameObject* p, const Corvel::Point& s, const Corvel::Point& v, int32_t nTestMode, bool,
                 Corvel::Point& hit) override
  {
    // The test takes an end point, not a vector, hence s + v: start 100 and vector 50 give the end
    // 150.
    return Pelgin::IntersectRayObject(p, s, s + v, hit, nTestMode == 1);
  }
  uint32_t EnumFlags(Pelgin::GameObject* p) override { return p->GetEnumFlags(); }
  uint32_t GameFlags(Pelgin::GameObject* p) override { return p->GetGameFlags(); }
  uint32_t ClassFlags(Pelgin::GameObject* p) override { return p->m_pClass ? p->m_pClass->m_uClassFlags : 0; }
  Pelgin::GameObject* Parent(Pelgin::GameObject* p) override { return p->Ex().m_pParent; }
  uint32_t HandleOf(Pelgin::GameObject* p) override { return p->m_handle; }
  Pelgin::GameObject* Resolve(uint32_t uHandle) override
  {
    Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
    // Handle 0 stands for no object and is not looked up.
    return pHandles && uHandle ? pHandles->Resolve(uHandle) : nullptr;
  }
};

RealmPickWorld g_RealmWorld;
IPickWorld* g_pPickWorld = nullptr;

} // namespace

IPickWorld& PickWorld()
{
  return g_pPickWorld ? *g_pPickWorld : g_RealmWorld;
}

void SetPickWorld(IPickWorld* pWorld)
{
  g_pPickWorld = pWorld;
}

} // namespace Vistra
