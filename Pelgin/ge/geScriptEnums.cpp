// Map visitors of the application's script functions.
#include "Pelgin/ge/geScriptEnums.h"

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Visitors that a map enumeration hands one object at a time, with the results gathered in the
// visitor's own fields or in a Lua table. The surface visitors ask the installed source for world
// geometry, put it in a static buffer and walk that in steps of three points. Whoever starts the
// enumeration reads the result afterwards, so a visitor used twice carries its shortened segment,
// next index or counts into the second run. The memory report needs no source and only counts
// objects.
IObjectSurfaceSource* s_pSource = nullptr;
// Static so that their capacity survives from object to object; each visit clears its buffer
// before filling it.
std::vector<Corvel::Point> s_IntersectBuffer, s_ScafBuffer, s_TableBuffer;

constexpr int32_t kScafHeightType = stScafHeight;

Corvel::Vec3F ToFloat(const Corvel::Point& p)
{
  return Corvel::Vec3F{float(p.x), float(p.y), float(p.z)};
}

Corvel::StrID ClassName(const GameObject* pObject)
{
  return pObject->m_pClass ? pObject->m_pClass->m_Name : Corvel::StrID();
}

// The fourth corner of the parallelogram p1, p3, p2 (p1-p2 its diagonal).
Corvel::Point FourthCorner(const Corvel::Point& p1, const Corvel::Point& p2, const Corvel::Point& p3)
{
  // The sum is taken in 64 bits so it cannot overflow. Halving drops an odd unit before the
  // doubling: 3 and 4 against 1 give 2 * 3 - 1 = 5.
  auto at = [](int32_t a, int32_t b, int32_t c) { return int32_t(2 * ((int64_t(a) + b) / 2) - c); };
  bool bZ = p1.HasZ() && p2.HasZ() && p3.HasZ();
  return Corvel::Point(at(p1.x, p2.x, p3.x), at(p1.y, p2.y, p3.y), bZ ? at(p1.z, p2.z, p3.z) : Corvel::InvalidZ);
}

} // namespace

IObjectSurfaceSource* GetObjectSurfaceSource() { return s_pSource; }
// Only the pointer is kept and nothing here deletes it, so the source must outlive its use or be
// replaced by null first.
void SetObjectSurfaceSource(IObjectSurfaceSource* pSource) { s_pSource = pSource; }

EnumIntersectSurfaces::EnumIntersectSurfaces(const Corvel::Vec3F& start, const Corvel::Vec3F& end,
                                             const IMapArea* pArea, uint32_t uSkip)
    : m_Start(start), m_End(end), m_pArea(pArea), m_uSkipFlags(uSkip)
{
}

int32_t EnumIntersectSurfaces::Visit(GameObject* pObject)
{
  if ((pObject->m_gameFlags & m_uSkipFlags) || !pObject->GetEntity() || !s_pSource)
    return kContinue;
  Corvel::Box box;
  if (!s_pSource->GetWorldSurfacesBox(pObject, box) || (m_pArea && m_pArea->ClassifyBox(box) == IMapArea::kApart))
    return kContinue;
  s_IntersectBuffer.clear();
  s_pSource->GetWorldSurfaces(pObject, m_nType, s_IntersectBuffer);
  // Written as i + 2 < size because size() - 2 would wrap round on an empty buffer; an incomplete
  // last triple is skipped.
  for (size_t i = 0; i + 2 < s_IntersectBuffer.size(); i += 3) {
    Corvel::Vec3F hit;
    if (Corvel::IntersectSegmentTriangle(m_Start, m_End, ToFloat(s_IntersectBuffer[i]),
                                         ToFloat(s_IntersectBuffer[i + 1]), ToFloat(s_IntersectBuffer[i + 2]), hit)) {
      // Moving the end makes later tests stricter: after a hit at 60 of 100, a triangle at 80 is
      // out of reach and one at 30 replaces the hit.
      m_End = m_HitPoint = hit;
      m_pHitObject = pObject;
    }
  }
  return kContinue;
}

uint32_t EnumIntersectBuildingScafHeight::GetRequiredFlags()
{
  return efBuilding;
}

int32_t EnumIntersectBuildingScafHeight::Visit(GameObject* pObject)
{
  Entity* pEntity = pObject->GetEntity();
  if ((pObject->m_gameFlags & m_uSkipFlags) || !pEntity || !s_pSource)
    return kContinue;
  s_ScafBuffer.clear();
  pEntity->GetSurfacesAsBoxes(pObject->m_state, kScafHeightType, s_ScafBuffer);
  for (size_t i = 0; i + 2 < s_ScafBuffer.size(); i += 3) {
    Corvel::Point p1 = s_pSource->ToWorld(pObject, s_ScafBuffer[i]);
    Corvel::Point p2 = s_pSource->ToWorld(pObject, s_ScafBuffer[i + 1]);
    Corvel::Point p3 = s_pSource->ToWorld(pObject, s_ScafBuffer[i + 2]);
    Corvel::Point d = FourthCorner(p1, p2, p3);
    Corvel::Vec3F hit;
    // The two triangles share the diagonal p1-p2 and together cover the parallelogram. The segment
    // is not shortened, so the hit need not be the nearest.
    if (Corvel::IntersectSegmentTriangle(m_Start, m_End, ToFloat(p1), ToFloat(p2), ToFloat(p3), hit) ||
        Corvel::IntersectSegmentTriangle(m_Start, m_End, ToFloat(p1), ToFloat(p2), ToFloat(d), hit)) {
      m_HitPoint = hit;
      m_pHitObject = pObject;
      return kStop;
    }
  }
  return kContinue;
}

EnumAddSurfacesToTable::EnumAddSurfacesToTable(int32_t nType, const Corvel::Box& box, lua_State* L)
    : m_nType(nType), m_Box(box), m_L(L)
{
}

int32_t EnumAddSurfacesToTable::Visit(GameObject* pObject)
{
  Entity* pEntity = pObject->GetEntity();
  Corvel::Box box;
  if (!pEntity || !s_pSource || !s_pSource->GetWorldSurfacesBox(pObject, box) || !box.Intersects(m_Box))
    return kContinue;
  // The type is range-checked before the entity is asked about it.
  if (m_nType < 0 || m_nType >= stCount || pEntity->GetSurfaceCount(pObject->m_state, m_nType) == 0)
    return kContinue;
  s_TableBuffer.clear();
  s_pSource->GetWorldSurfaces(pObject, m_nType, s_TableBuffer);
  for (size_t i = 0; i + 2 < s_TableBuffer.size(); i += 3) {
    LuaPushPointArray(m_L, &s_TableBuffer[i], 3);
    // The new triple lies above the result table, hence -2, and storing it pops it again. The
    // index runs on across objects: two triangles, then one, fill 1 to 3.
    lua_rawseti(m_L, -2, m_nNext++);
  }
  return kContinue;
}

int32_t ReportObjectMemoryEnum::Visit(GameObject* pObject)
{
  Corvel::StrID name = ClassName(pObject);
  ++m_nObjects;
  if (pObject->OwnsEx()) {
    ++m_nOwnEx;
    // Must come before the increment below, which creates the class's entry and so ends the
    // comparisons for that class.
    if (!m_OwnEx.count(name) && CompareExWithDefault(pObject->Ex()))
      CR_PRINT(Corvel::g_chDebug, "(Different members in class %s)", name.c_str());
    ++m_OwnEx[name];
  }
  ++m_Objects[name];
  return kContinue;
}

} // namespace Pelgin
