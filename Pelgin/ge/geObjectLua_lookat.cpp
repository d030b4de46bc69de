// The scripts' look-at records: which named parts of an object turn toward
// a point or another object, within which limits and along which axes.
#include "Corvel/core/crPoint.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geLookat.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

// Lets scripts set, limit and remove the look-at records that an object holds by name. Arguments
// are read first, and then g_LookatLock is held while a record is found and changed, so its
// pointer is not used outside the lock. Setters may create the record, while the query and the
// removal accept that there is none. Target points and axes arrive as integers and are stored as
// floats at a hundredth of their value.
constexpr float kDegrees = LookatTarget::kPi / 180.0f;

int l_IsLookAtTargetSet(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID name;
  if (!ReadMethodArgs<StrID>(L, "Pelgin::l_IsLookAtTargetSet", &pObject, &name))
    return LuaPushBool(L, false);
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  return LuaPushBool(L, FindLookat(pObject, name) != nullptr);
}

int l_RemoveLookatTarget(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID name;
  if (!ReadMethodArgs<StrID>(L, "Pelgin::l_RemoveLookatTarget", &pObject, &name))
    return LuaPushBool(L, false);
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  // The record is only marked here, not deleted, and asking for a name that has no record does
  // nothing.
  if (LookatTarget* pRecord = FindLookat(pObject, name))
    pRecord->m_remove = 1;
  return 0;
}

void SetPointTarget(LookatTarget& record, const Corvel::Point& pt, int32_t nTime)
{
  record.m_blendTime = nTime;
  record.m_point[0] = float(pt.x) * 0.01f;
  record.m_point[1] = float(pt.y) * 0.01f;
  // A point without height gets 0, since scaling InvalidZ would give a meaningless height. Other
  // values are scaled, so 250 becomes 2.5.
  record.m_point[2] = pt.z == Corvel::InvalidZ ? 0.0f : float(pt.z) * 0.01f;
  // A null target object leaves the point as the thing to look at and drops an object set earlier.
  record.SetTargetObject(nullptr);
}

void SetObjectTarget(GameObject* pObject, LookatTarget& record, GameObject* pTarget, int32_t nSpot, int32_t nTime)
{
  // The start time is read from the object that carries the record, not from the target.
  record.m_startTime = pObject->GetTime();
  record.m_blendTime = nTime;
  record.SetTargetObject(pTarget);
  record.m_targetSpot = nSpot;
}

// (object, name, point, time), or (object, name, target, spot, time).
int l_SetLookatTarget(lua_State* L)
{
  const char* pName = "Pelgin::l_SetLookatTarget";
  GameObject* pObject = nullptr;
  GameObject* pTarget = nullptr;
  StrID name;
  Corvel::Point pt;
  EntitySpotIdx spot;
  int32_t nTime = 0;
  // The argument count alone picks the form: four or fewer mean a point, five an object. An object
  // call with the time left out would therefore be read as a point call.
  bool bPointForm = lua_gettop(L) <= 4;
  bool bRead = bPointForm ? ReadMethodArgs<StrID, Corvel::Point, int32_t>(L, pName, &pObject, &name, &pt, &nTime)
                          : ReadMethodArgs<StrID, GameObject*, EntitySpotIdx, int32_t>(L, pName, &pObject, &name,
                                                                                       &pTarget, &spot, &nTime);
  if (!bRead)
    return LuaPushBool(L, false);
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  LookatTarget* pRecord = FindOrMakeLookat(pObject, name);
  // Without a record nothing is stored, and the script sees no value, just as after success.
  if (!pRecord)
    return 0;
  if (bPointForm)
    SetPointTarget(*pRecord, pt, nTime);
  else
    SetObjectTarget(pObject, *pRecord, pTarget, spot.nIndex, nTime);
  pRecord->m_changed = 1;
  // A new target cancels a removal that was asked for earlier and is still marked.
  pRecord->m_remove = 0;
  return 0;
}

void SetAxis(float out[3], const Corvel::Point& v)
{
  // The vector (300, 0, 400) becomes (3, 0, 4) before it is normalized.
  out[0] = float(v.x) * 0.01f;
  out[1] = float(v.y) * 0.01f;
  out[2] = v.z == Corvel::InvalidZ ? 0.0f : float(v.z) * 0.01f;
  NormalizeLookatAxis(out);
}

int l_SetLookatAxes(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID name;
  Corvel::Point forward, up;
  if (!ReadMethodArgs<StrID, Corvel::Point, Corvel::Point>(L, "Pelgin::l_SetLookatAxes", &pObject, &name, &forward,
                                                           &up))
    return LuaPushBool(L, false);
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  if (LookatTarget* pRecord = FindOrMakeLookat(pObject, name)) {
    SetAxis(pRecord->m_forward, forward);
    SetAxis(pRecord->m_up, up);
  }
  return 0;
}

int l_SetLookatConstraints(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID name;
  float limits[4] = {};
  if (!ReadMethodArgs<StrID, float, float, float, float>(L, "Pelgin::l_SetLookatConstraints", &pObject, &name,
                                                         &limits[0], &limits[1], &limits[2], &limits[3]))
    return LuaPushBool(L, false);
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  if (LookatTarget* pRecord = FindOrMakeLookat(pObject, name)) {
    // Scripts give the four limits in degrees and the record keeps radians, in argument order: 90
    // is stored as about 1.571.
    for (int i = 0; i < 4; ++i)
      pRecord->m_limits[i] = limits[i] * kDegrees;
    pRecord->m_changed = 1;
  }
  return 0;
}

} // namespace

// New entries go before the null pair that ends the table.
const ObjectFunction g_LookatMethods[] = {{"IsLookAtTargetSet", &l_IsLookAtTargetSet},
                                          {"RemoveLookatTarget", &l_RemoveLookatTarget},
                                          {"SetLookatTarget", &l_SetLookatTarget},
                                          {"SetLookatAxes", &l_SetLookatAxes},
                                          {"SetLookatConstraints", &l_SetLookatConstraints},
                                          {nullptr, nullptr}};

} // namespace Pelgin
