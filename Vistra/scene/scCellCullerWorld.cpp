// Game objects as the cell index reads them, and the run's one index.
#include "Vistra/scene/scCellCullerWorld.h"

#include <mutex>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"

namespace Vistra {

namespace {

// Turns live game objects into the plain candidates the cell index is built from, and holds the
// run's single index with the lock around its lifetime. CollectCell fetches the objects of one box
// from the realm's map and describes each; DescribeCellCandidate first copies the cheap fields,
// then works out box and sphere only for an object that passes the eligibility test. The free
// functions below pass game-side changes on to the index.
std::recursive_mutex g_SceneCullerLock;
RealmCellWorld g_RealmWorld;
// Declared after g_RealmWorld because the index keeps a reference to it: statics of one file are
// destroyed in reverse order, so the index goes first.
std::unique_ptr<CellCuller> g_pSceneCuller;

Corvel::Vec3F Metres(const Corvel::Point& p)
{
  return Corvel::Vec3F{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// Scales by a percentage, 250 at 120 giving 300. The product is taken in 64 bits because
// 30,000,000 * 100 no longer fits 32. InvalidZ passes through unscaled, and a result out of range
// becomes InvalidZ too.
int32_t ScaleCoord(int32_t v, int32_t nScale)
{
  if (v == Corvel::InvalidZ)
    return v;
  int64_t r = int64_t(v) * nScale / 100;
  return r >= Corvel::InvalidZ || r < -Corvel::InvalidZ ? Corvel::InvalidZ : int32_t(r);
}

void DescribeBox(Pelgin::GameObject& object, Pelgin::Entity& entity, CellCandidate& c)
{
  Corvel::Point lo, hi;
  entity.GetStateBBox(0, lo, hi); // "idle" is state 0
  const int32_t nScale = object.m_scale;
  Corvel::Point slo(ScaleCoord(lo.x, nScale), ScaleCoord(lo.y, nScale), ScaleCoord(lo.z, nScale));
  Corvel::Point shi(ScaleCoord(hi.x, nScale), ScaleCoord(hi.y, nScale), ScaleCoord(hi.z, nScale));
  c.localMin = Metres(slo), c.localMax = Metres(shi);
  if (object.GetGameFlags() & 0x800000) { // mirrored
    // Mirroring negates y, so the ends swap roles: 1..3 becomes -3..-1. The old minimum is saved
    // because the first assignment overwrites it.
    float y0 = c.localMin.y;
    c.localMin.y = -c.localMax.y, c.localMax.y = -y0;
  }
  const int32_t t = object.GetTime();
  Corvel::Point pos = object.GetVisualTransform(t, false);
  if (!pos.HasZ())
    pos.z = object.GetPosZ();
  c.pos = Metres(pos);
  c.nAngle = object.m_angle;
  // Bits 0, 1 and 2 of i pick the high end of x, y and z, so i = 5 is (hi.x, lo.y, hi.z). The
  // unscaled lo and hi are used here, not slo and shi.
  for (int i = 0; i < 8; ++i)
    c.corners[i] = Metres(object.GetRelativePoint(
        Corvel::Point(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
}

} // namespace

void DescribeCellCandidate(Pelgin::GameObject& object, CellCandidate& c)
{
  c.pObject = &object;
  c.uGameFlags = object.GetGameFlags();
  c.uEnumFlags = object.GetEnumFlags();
  c.nVisualKind = object.m_renderKind;
  c.uFade = object.m_fadeDistances;
  c.bUpright = object.m_axis[0] == 0 && object.m_axis[1] == 0;
  Pelgin::Entity* pEntity = object.GetEntity();
  c.nStateCount = pEntity ? pEntity->GetOwnStateCount() : 2;
  // The test sees only the candidate, so the fields above must be set before it. On this return
  // the box and sphere fields are left untouched.
  if (!pEntity || !CellCuller::IsEligible(c, false))
    return;
  DescribeBox(object, *pEntity, c);
  Corvel::Point centre;
  int32_t nRadius = 0;
  if (pEntity->GetState(0))
    pEntity->GetStateBSphere(0, centre, nRadius);
  c.centre = Metres(object.GetRelativePoint(centre));
  // The scaling is done in whole world units and truncates: radius 151 at 50 percent gives 75
  // units, or 0.75 m.
  c.fRadius = float(nRadius * int32_t(object.m_scale) / 100) * 0.01f;
}

bool RealmCellWorld::HasRealm() const
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  return pRealm && pRealm->GetMap();
}

Corvel::Point RealmCellWorld::GetMapSize() const
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  return pRealm && pRealm->GetMap() ? pRealm->GetMap()->GetSize() : Corvel::Point(0, 0, 0);
}

void RealmCellWorld::CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  if (!pRealm || !pRealm->GetMap())
    return;
  m_Objects.clear();
  pRealm->GetMap()->GetObjects(box, m_Objects, Pelgin::efVisible, ~0u);
  for (Pelgin::GameObject* p : m_Objects) {
    CellCandidate c;
    DescribeCellCandidate(*p, c);
    if (CellCuller::IsEligible(c, false))
      p->SetFlags(0x40); // its cached ground height is worked out again
    // Ineligible objects are handed over as well, with box and sphere still at their defaults, so
    // the receiver has to run the test itself.
    out.push_back(c);
  }
}

void RealmCellWorld::ClearCulledByMap(Pelgin::GameObject* pObject)
{
  pObject->ClearEnumFlags(CellCuller::kCulledByMap);
}

void CreateSceneCuller()
{
  std::lock_guard<std::recursive_mutex> lock(g_SceneCullerLock);
  g_pSceneCuller = std::make_unique<CellCuller>(g_RealmWorld);
}

void DestroySceneCuller()
{
  std::lock_guard<std::recursive_mutex> lock(g_SceneCullerLock);
  g_pSceneCuller.reset();
}

CellCuller* GetSceneCuller()
{
  return g_pSceneCuller.get();
}

void MarkSceneCullerObject(Pelgin::GameObject& object)
{
  CellCuller* p = g_pSceneCuller.get();
  if (!p)
    return;
  // Only the flags, kind and state count are filled; fade, box and sphere keep their defaults, so
  // marking cannot depend on them.
  CellCandidate c;
  c.uGameFlags = object.GetGameFlags();
  c.nVisualKind = object.m_renderKind;
  Pelgin::Entity* pEntity = object.GetEntity();
  c.nStateCount = pEntity ? pEntity->GetOwnStateCount() : 2;
  p->MarkObjectDirty(c, object.m_pos);
}

void EnableSceneCullerInvalidation(bool bEnable)
{
  if (CellCuller* p = g_pSceneCuller.get())
    p->SetEnabled(bEnable);
}

void FlushSceneCullerPending()
{
  if (CellCuller* p = g_pSceneCuller.get())
    p->FlushPending();
}

void ForceSceneCullerUpdate()
{
  // Held over both the null test and the rebuild, so DestroySceneCuller cannot free the index in
  // between.
  std::lock_guard<std::recursive_mutex> lock(g_SceneCullerLock);
  if (g_pSceneCuller)
    g_pSceneCuller->Update(true);
}

bool PrintSceneCullerStats()
{
  CellCuller* p = g_pSceneCuller.get();
  if (p)
    p->PrintStats();
  return p != nullptr;
}

} // namespace Vistra
