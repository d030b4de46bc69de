// Map generation's objects on the realm: prefab objects without script
// tables and oriented objects such as cliffs, their spots in the world, and
// the moves and scaling that settle them on the ground.
#include "Pelgin/ge/geMapGenObjects.h"

#include <algorithm>

#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

// A new object of the class on no map cell yet, or null when the pool is
// empty or the record is not the class map's own.
GameObject* NewObjectOfClass(const ClassRecord& cls, bool bScriptTable, const Corvel::Point& pos)
{
  ClassRecord* pClass = GetClassByName(cls.m_Name);
  if (pClass != &cls)
    return nullptr;
  GameObject* pRecord = NewObjectRecord();
  return pRecord ? GameObject::Init(pClass, pRecord, bScriptTable, pos) : nullptr;
}

int32_t MapGenTimeNow()
{
  const IGameClock* pClock = g_pGameClock;
  return pClock ? pClock->GetGameTime() : 0;
}

// Axis, then angle, both at once from nStart.
void Orient(GameObject& object, const Corvel::Point& axis, int32_t nAngle, int32_t nStart)
{
  object.SetAxis(axis, nStart, 0);
  object.SetAngle(nAngle, nStart, 0);
}

} // namespace

GameObject* RealmMapGenObjects::PlacePrefabObject(const ClassRecord& cls, const Corvel::Point& axis, int32_t nAngle,
                                                  int32_t nScale, const Corvel::Point& pos)
{
  // Made off the map and placed last, so that the map and the realm's batch
  // see the object once, already turned and scaled.
  GameObject* pObject = NewObjectOfClass(cls, false, InvalidPos);
  if (!pObject)
    return nullptr;
  Orient(*pObject, axis, nAngle, MapGenTimeNow());
  pObject->SetScale(uint16_t(std::clamp(nScale, 0, 0xffff)));
  pObject->SetFlags(gofPermanent);
  pObject->SetPosNow(pos);
  return pObject;
}

GameObject* RealmMapGenObjects::PlaceOrientedObject(const ClassRecord& cls, const Corvel::Point& pos,
                                                    const Corvel::Point& axis, int32_t nAngle)
{
  GameObject* pObject = NewObjectOfClass(cls, (cls.m_uClassFlags & cfLuaObject) != 0, pos);
  if (pObject)
    Orient(*pObject, axis, nAngle, pObject->GetTime());
  return pObject;
}

void RealmMapGenObjects::GetSpotPositions(GameObject* pObject, const char* pSpotType, std::vector<Corvel::Point>& out)
{
  out.clear();
  Entity* pEntity = pObject->GetEntity();
  if (!pEntity)
    return;
  int32_t nStart = -1, nEnd = -1;
  pEntity->GetSpotRange(pObject->m_state, GetSpotTypeId(Corvel::StrID(pSpotType)), nStart, nEnd);
  for (int32_t nSpot = std::max(nStart, 0); nSpot < nEnd; ++nSpot)
    out.push_back(ObjectPointToWorld(*pObject, pEntity->GetSpotPos(nSpot)));
}

void RealmMapGenObjects::SetPos(GameObject* pObject, const Corvel::Point& pos)
{
  pObject->SetPosNow(pos);
}

void RealmMapGenObjects::SetScale(GameObject* pObject, int32_t nScale)
{
  pObject->SetScale(uint16_t(std::clamp(nScale, 0, 0xffff)));
}

Corvel::Point RealmMapGenObjects::GetVisualPos(GameObject* pObject)
{
  return pObject->GetVisualTransform(pObject->GetTime(), false);
}

RealmMapGenObjects& GetRealmMapGenObjects()
{
  static RealmMapGenObjects s_Objects;
  return s_Objects;
}

Corvel::Point ObjectPointToWorld(const GameObject& object, const Corvel::Point& local)
{
  int32_t t = object.GetTime();
  Corvel::Point p = object.MirrorPoint(local);
  int64_t nScale = object.GetScale();
  Corvel::Point scaled(int32_t(p.x * nScale / 100), int32_t(p.y * nScale / 100),
                       p.z == Corvel::InvalidZ ? 0 : int32_t(p.z * nScale / 100));
  Corvel::Point turned;
  Corvel::RotateAxisAngle(object.GetAxisAtTime(t), object.GetAngleAtTime(t), scaled, turned);
  Corvel::Point origin = object.GetVisualTransform(t, false);
  Corvel::Point world(origin.x + turned.x, origin.y + turned.y, origin.z);
  if (origin.z != Corvel::InvalidZ)
    world.z = origin.z + turned.z;
  return world;
}

} // namespace Pelgin
