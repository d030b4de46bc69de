// Placing, copying and destroying objects from scripts: the class
// constructor's bare record, the map text's three placement functions, the
// free-place and nearest-object searches, validity and destruction.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using Corvel::StrID;

// Creates, finds, copies and destroys map objects for scripts. The three PlaceAndInit forms differ
// in how they lay out their arguments; all run through Place, which checks world and class,
// creates the object off the map and then sets its properties one by one. __PlaceObject instead
// makes a bare record for a Lua table, and TableObject finds the object again from such a table.
// The statics below are shared between calls: they hold back repeated reports and let
// GetLastPlacedObject find the latest PlaceAndInit3 object until ResetPlacementState clears it.
StrID s_LastPlacedClass;  // named by the latest placement call, known or not
// A handle instead of a pointer, so that GetLastPlacedObject can resolve it anew after the object
// may have gone; 0 means none.
Handle s_hLastPlaced = 0; // the latest PlaceAndInit3 object
// ResetPlacementState leaves this set alone, so a name reported once stays quiet afterwards.
std::set<StrID> s_UnknownConstructed; // reported by __PlaceObject

enum class PlaceForm { One, Two, Three };

struct PlaceArgs
{
  StrID cls;
  Point pos{0, 0, Corvel::InvalidZ};
  int32_t nAngle = 0; // degrees
  int32_t nScale = 100;
  uint32_t uColor = 0x646464;
  Point axis{0, 0, 4096};
  int32_t nState = 0;
  int32_t nGroup = -1;
};

StrID ClassArg(lua_State* L, int nIndex)
{
  return lua_isstring(L, nIndex) ? StrID(lua_tostring(L, nIndex)) : StrID("");
}

// A name (a number read as its decimal text) gives its state, unknown -1;
// anything else the idle state.
int32_t StateArg(lua_State* L, int nIndex)
{
  if (!lua_isstring(L, nIndex))
    return g_nIdleState;
  return Entity::GetStateIdx(StrID(lua_tostring(L, nIndex)));
}

Point PointArg(lua_State* L, int nIndex)
{
  Point p;
  // luaL_argerror raises a Lua error and does not return, so the function returns only points that
  // were read.
  if (LuaGetPoint(L, nIndex, &p) != nullptr)
    luaL_argerror(L, nIndex, "'point' expected");
  return p;
}

void ReadPlaceArgs(lua_State* L, PlaceForm form, PlaceArgs& a)
{
  a.cls = ClassArg(L, 1);
  // i follows the index of the next argument, since the state and group come after a head whose
  // length depends on the form.
  int i = 2;
  if (form == PlaceForm::One) {
    a.pos = PointArg(L, 2);
    a.nAngle = LuaIntOr(L, 3, 0);
    a.nScale = LuaIntOr(L, 4, 100);
    // An explicit nil keeps the default axis; an argument left out altogether still goes to
    // PointArg.
    if (lua_gettop(L) < 5 || !lua_isnil(L, 5))
      a.axis = PointArg(L, 5);
    i = 6;
  } else {
    a.pos = Point(LuaIntOr(L, 2, 0), LuaIntOr(L, 3, 0), LuaIntOr(L, 4, Corvel::InvalidZ));
    a.nAngle = LuaIntOr(L, 5, 0);
    a.nScale = LuaIntOr(L, 6, 100);
    i = 7;
    if (form == PlaceForm::Three)
      a.uColor = uint32_t(LuaIntOr(L, i++, 0x646464));
    a.axis = Point(LuaIntOr(L, i, 0), LuaIntOr(L, i + 1, 0), LuaIntOr(L, i + 2, 4096));
    i += 3;
  }
  a.nState = StateArg(L, i);
  a.nGroup = LuaIntOr(L, i + 1, -1);
}

const char* PlaceName(PlaceForm form)
{
  return form == PlaceForm::One ? "Pelgin::l_PlaceAndInit"
                                : form == PlaceForm::Two ? "Pelgin::l_PlaceAndInit2" : "Pelgin::l_PlaceAndInit3";
}

// An unknown class is told once per run of calls naming it.
void ReportUnknownClass(lua_State* L, PlaceForm form, StrID cls)
{
  // Done before the early return, so even an unreported failure keeps GetLastPlacedObject from
  // handing out an object of an earlier call.
  if (form == PlaceForm::Three)
    s_hLastPlaced = 0;
  // Calls naming the unknown classes A, A, B, A report three times, for A, B and A. A known class
  // placed in between also ends a run, because Place stores its name as well.
  if (cls == s_LastPlacedClass)
    return;
  s_LastPlacedClass = cls;
  if (form == PlaceForm::Three) {
    std::string text = std::string("Invalid object ") + cls.c_str() + " present on the map";
    LuaCallWithCString(L, "print", text.c_str());
  } else {
    std::string text = std::string("Object of invalid class '") + cls.c_str() + "' present on map";
    LuaReportError(L, 1, text.c_str());
  }
}

void ApplyColour(GameObject* pObject, uint32_t uColor)
{
  // The top byte is kept and the lower 24 bits are replaced: 0x80112233 with the colour 0x646464
  // becomes 0x80646464.
  pObject->m_colorModifier = (pObject->m_colorModifier & 0xff000000) | (uColor & 0xffffff);
  pObject->UpdateFadeFlag();
  IMap* pMap = GetRealmMap();
  // The map is told just for billboard objects that stand on it. Place sets the position before
  // the colour, so the note names the final place.
  if ((pObject->m_enumFlags & efHasBillboard) && pMap && pObject->m_pos != InvalidPos)
    pMap->NoteBillboardChange(pObject->m_pos);
  pObject->SetFlags(gofDirtyVisuals);
}

int Place(lua_State* L, PlaceForm form)
{
  PlaceArgs a;
  // Arguments are read before the world is checked, so an unreadable point raises its Lua error
  // even when no world is loaded.
  ReadPlaceArgs(L, form, a);
  if (!GetRealm()) {
    LuaReportFuncError(L, PlaceName(form), "no world is loaded");
    return 0;
  }
  if (!GetClassByName(a.cls)) {
    ReportUnknownClass(L, form, a.cls);
    return 0;
  }
  s_LastPlacedClass = a.cls;
  // The object starts at InvalidPos and gets its place from SetPos below, together with its other
  // properties.
  GameObject* pObject = CreateObject(a.cls, InvalidPos);
  if (!pObject)
    return 0;
  // Stays alive to the end of the function, so it spans all the changes from the position to the
  // group.
  RealmBatch batch;
  int32_t t = pObject->GetTime();
  pObject->SetPos(a.pos, t, 0);
  // The script gives degrees and the object takes sixtieths of a degree: 90 becomes 5400.
  pObject->SetAngle(a.nAngle * 60, t, 0);
  pObject->SetScale(uint16_t(a.nScale));
  pObject->SetAxis(a.axis, t, 0);
  if (form == PlaceForm::Three)
    ApplyColour(pObject, a.uColor);
  pObject->SetFlags(gofPermanent);
  pObject->SetState(a.nState, 0, 100, 0);
  if (form == PlaceForm::Three)
    s_hLastPlaced = pObject->m_handle;
  SetGroupID(pObject, a.nGroup);
  return 0;
}

int l_PlaceAndInit(lua_State* L) { return Place(L, PlaceForm::One); }
int l_PlaceAndInit2(lua_State* L) { return Place(L, PlaceForm::Two); }
int l_PlaceAndInit3(lua_State* L) { return Place(L, PlaceForm::Three); }

ClassRecord* ConstructedClass(lua_State* L, StrID name)
{
  if (ClassRecord* pClass = GetClassByName(name))
    return pClass;
  // insert tells whether the name is new, so each unknown class is reported on its first use only.
  if (s_UnknownConstructed.insert(name).second) {
    std::string text = std::string("unknown class '") + name.c_str() + "', made as class \"Object\"";
    LuaReportFuncError(L, "Pelgin::l___PlaceObject", text.c_str());
  }
  // Can still be null when the class "Object" is not registered either; the caller checks for it.
  return GetClassByName(StrID("Object"));
}

int l___PlaceObject(lua_State* L)
{
  StrID name(luaL_checkstring(L, 1));
  // The argument checks raise Lua errors, so they come before the record is made and a bad call
  // cannot leave one behind.
  luaL_checktype(L, 2, LUA_TTABLE);
  ClassRecord* pClass = ConstructedClass(L, name);
  GameObject* pRecord = pClass ? NewObjectRecord() : nullptr;
  // Without a class or record a null light userdata is pushed instead of nil, so the result has
  // the same Lua type either way.
  lua_pushlightuserdata(L, pRecord ? GameObject::Init(pClass, pRecord, false, InvalidPos) : nullptr);
  return 1;
}

// The object of a table's field keyed true, or null.
GameObject* TableObject(lua_State* L, int nIndex)
{
  if (!lua_istable(L, nIndex))
    return nullptr;
  // The key is pushed first, which shifts relative stack positions, so nIndex must be absolute, as
  // it is in both callers. lua_rawget skips metamethods and swaps the key for the value; a missing
  // field reads as null through lua_touserdata.
  lua_pushboolean(L, 1);
  lua_rawget(L, nIndex);
  GameObject* pObject = static_cast<GameObject*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return pObject;
}

int l___DestroyObject(lua_State* L)
{
  // The table is taken from the last argument, whatever precedes it. A table that holds no object
  // is passed over silently.
  int nLast = lua_gettop(L);
  luaL_checktype(L, nLast, LUA_TTABLE);
  if (GameObject* pObject = TableObject(L, nLast))
    pObject->Done(false, L);
  return 0;
}

int l_IsValid(lua_State* L)
{
  GameObject* pObject = lua_gettop(L) >= 1 ? TableObject(L, 1) : nullptr;
  // A table can outlive its object's active life, so IsDone is asked as well as the pointer.
  lua_pushboolean(L, pObject && !pObject->IsDone());
  return 1;
}

bool IsFreePlace(Terrain& terrain, IMap& map, const Point& p, int32_t nStep)
{
  // A pass cell covers 75 units, so x = 160 lies in cell 2. Division truncates towards zero, so
  // -10 would land in cell 0; the caller must rule out negative coordinates, and FindPlace does.
  int32_t x = p.x / 75, y = p.y / 75;
  PassGrid* pLand = terrain.m_pLandPassMap;
  if (!pLand || x >= terrain.m_nPassMapWidth || y >= terrain.m_nPassMapHeight || !pLand->GetBit(x, y))
    return false;
  BuildingsEnum buildings;
  map.EnumObjects(p, nStep, buildings);
  // A passable cell is not enough: a single building counted around the point within nStep refuses
  // it.
  return buildings.m_nCount == 0;
}

Point FindPlace(const Point& centre, int32_t nStep)
{
  Point result(0, 0, Corvel::InvalidZ);
  Realm* pRealm = GetRealm();
  Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (nStep <= 0 || !pTerrain || !pMap)
    return result;
  // The search covers a square from the origin with the map's shorter side, so on an oblong map
  // the rest of the longer side is never offered.
  const int32_t nSide = std::min(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight);
  // The diagonal of that square, its longest distance: a side of 1000 gives about 1414. Larger
  // rings around a centre inside it could not touch it.
  const double fReach = std::sqrt(2.0) * nSide;
  // Rings lie at 1, 3, 5 and so on times the step. The centre itself is not tried.
  for (double r = nStep; fReach > r; r += 2.0 * nStep) {
    // The circumference divided by the step, so points on a ring are about one step apart: 6 on
    // the first ring, 18 on the second.
    int32_t n = int32_t(2.0 * M_PI * r / nStep);
    if (n <= 0)
      continue;
    // Sine and cosine are computed once per ring; each point then comes from turning the previous
    // offset by the same angle.
    double fTheta = 2.0 * M_PI / n, c = std::cos(fTheta), s = std::sin(fTheta);
    double dx = r * c, dy = r * s;
    for (int32_t i = 0; i < n; ++i) {
      Point p(centre.x + int32_t(dx), centre.y + int32_t(dy), Corvel::InvalidZ);
      // The range test comes first because IsFreePlace relies on coordinates that are not
      // negative.
      if (p.x >= 0 && p.x < nSide && p.y >= 0 && p.y < nSide && IsFreePlace(*pTerrain, *pMap, p, nStep))
        return Point(p.x, p.y, pTerrain->GetHeight(p));
      // The new x is held aside because the line for dy still needs the old dx.
      double nx = dx * c - dy * s;
      dy = dx * s + dy * c;
      dx = nx;
    }
  }
  return result;
}

int l_FindPlace(lua_State* L)
{
  Point centre;
  int32_t nStep = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &centre, &nStep).pError) {
    LuaReportFuncError(L, "Pelgin::l_FindPlace", pError);
    // Unreadable arguments give the point (0, 0, 0), a missing world gives no value, and a search
    // without success gives a point with an invalid height.
    LuaPushPointValue(L, Point(0, 0, 0));
    return 1;
  }
  if (!GetRealm()) {
    LuaReportFuncError(L, "Pelgin::l_FindPlace", "no world is loaded");
    return 0;
  }
  LuaPushPointValue(L, FindPlace(centre, nStep));
  return 1;
}

// The distance as the engine measures it: an integer root of the squared
// distance brought into 32 bits by shifts of two.
uint32_t ShiftedDistance(int64_t d2)
{
  int k = 0;
  uint64_t u = uint64_t(d2);
  while (u >> 32) {
    // Dividing the square by four halves its root, so the shift by k at the end restores the size.
    // For 2^34 two rounds leave 2^30, whose root 32768 shifted by 2 is 131072. The low k bits of a
    // long distance are lost.
    u >>= 2;
    ++k;
  }
  return Corvel::ISqrt(uint32_t(u)) << k;
}

int l_FindNearestObject(lua_State* L)
{
  std::vector<GameObject*> objects;
  Point p;
  if (const char* pError = LuaReadArgs<std::vector<GameObject*>, Point>(L, &objects, &p).pError) {
    LuaReportFuncError(L, "Pelgin::l_FindNearestObject", pError);
    lua_pushnil(L);
    return 1;
  }
  // Also a limit: an object at this distance or farther is never chosen, and an empty list gives a
  // null object.
  uint32_t uBest = 2000000000u;
  GameObject* pNearest = nullptr;
  for (GameObject* pObject : objects) {
    if (!pObject)
      continue;
    uint32_t d = ShiftedDistance(pObject->GetVisualTransform(pObject->GetTime(), false).Dist2(p));
    // The strict comparison keeps the earlier object of the list when two are equally far.
    if (d < uBest) {
      uBest = d;
      pNearest = pObject;
    }
  }
  return LuaPushGameObject(L, pNearest);
}

int l_Clone(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID cls;
  bool bRead = lua_gettop(L) == 1 ? ReadMethodArgs<>(L, "Pelgin::l_Clone", &pObject)
                                  : ReadMethodArgs<StrID>(L, "Pelgin::l_Clone", &pObject, &cls);
  if (!bRead) {
    // Failure returns the number 0, which counts as true in Lua, so a script has to compare the
    // result instead of testing it.
    lua_pushinteger(L, 0);
    return 1;
  }
  // Without a class argument cls stays empty, skips this lookup and is passed to Clone as it is.
  if (!cls.IsEmpty() && !GetClassByName(cls)) {
    LuaReportFuncError(L, "Pelgin::l_Clone", (std::string("unknown class ") + cls.c_str()).c_str());
    lua_pushinteger(L, 0);
    return 1;
  }
  return LuaPushGameObject(L, pObject->Clone(cls));
}

int l_DetachFromMap(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_DetachFromMap", &pObject)) {
    lua_pushnil(L);
    return 1;
  }
  pObject->DetachFromMap();
  return 0;
}

} // namespace

const ObjectFunction g_PlaceGlobals[] = {{"__PlaceObject", &l___PlaceObject},
                                         {"__DestroyObject", &l___DestroyObject},
                                         {"IsValid", &l_IsValid},
                                         {"FindPlace", &l_FindPlace},
                                         {"PlaceAndInit", &l_PlaceAndInit},
                                         {"PlaceAndInit2", &l_PlaceAndInit2},
                                         {"PlaceAndInit3", &l_PlaceAndInit3},
                                         {"FindNearestObject", &l_FindNearestObject},
                                         {nullptr, nullptr}};

const ObjectFunction g_PlaceMethods[] = {{"Clone", &l_Clone}, {"DetachFromMap", &l_DetachFromMap}, {nullptr, nullptr}};

GameObject* GetLastPlacedObject()
{
  HandleManager* pHandles = HandleManager::Get();
  GameObject* pObject = pHandles && s_hLastPlaced ? pHandles->Resolve(s_hLastPlaced) : nullptr;
  // A handle may still resolve to an object that is already done; such an object is withheld too.
  return pObject && !pObject->IsDone() ? pObject : nullptr;
}

void ResetPlacementState()
{
  // Forgetting the name lets an unknown class be reported again by the next placement that names
  // it.
  s_LastPlacedClass = StrID();
  s_hLastPlaced = 0;
}

} // namespace Pelgin
