// The script query object: reading a query table, visiting the map and
// running the filter and evaluation callbacks over the collected objects.
#include "Pelgin/ge/geLuaQuery.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Turns a script's query table into class, flag, area and callback settings, collects the matching
// objects and then runs the callbacks over them. Parse leaves the error handler, the filter and
// the evaluation function on the Lua stack and records their slots, so it has to come before any
// run that calls script callbacks. Visit, which the map calls for its objects, only tests the
// class and appends; PostPass runs the callbacks once the enumeration is over. A dropped object
// becomes a null entry in m_Results, and the lowest evaluation so far sits in m_nBest with its
// object in m_pBest.
enum class FilterAnswer { Keep, Drop, Break };

CLuaQuery s_KeptQuery;

void Report(lua_State* L, const std::string& text)
{
  LuaReportError(L, 1, text.c_str());
}

// A number or a numeric string at the top as an integer; false otherwise.
bool TopNumber(lua_State* L, int32_t& nOut)
{
  if (!lua_isnumber(L, -1))
    return false;
  nOut = int32_t(lua_tointeger(L, -1));
  return true;
}

// The field of the query table as a number, 0 when it is none.
int32_t NumberField(lua_State* L, const char* pKey)
{
  LuaLookupField(L, 1, pKey);
  int32_t n = 0;
  TopNumber(L, n);
  lua_pop(L, 1);
  return n;
}

void AppendName(std::string& list, const std::string& name)
{
  if (!list.empty())
    list += ", ";
  list += name;
}

} // namespace

CLuaQuery* CLuaQuery::Acquire()
{
  if (!s_KeptQuery.m_bInUse) {
    // Reset does not touch m_bInUse, so the flag is set on its own. A query started from a
    // callback finds it set and gets a heap object, which leaves the outer query's results alone.
    s_KeptQuery.Reset();
    s_KeptQuery.m_bInUse = true;
    return &s_KeptQuery;
  }
  try {
    // The constructor's reserve can throw as well as the allocation; both end as null for the
    // caller.
    return new CLuaQuery();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CLuaQuery::Release(CLuaQuery* pQuery)
{
  // The address alone tells the kept object from a heap one, so a query must not be used after it
  // was released.
  if (pQuery == &s_KeptQuery)
    s_KeptQuery.m_bInUse = false;
  else
    delete pQuery;
}

CLuaQuery::CLuaQuery()
{
  m_Results.reserve(512);
  Reset();
}

void CLuaQuery::Reset()
{
  // Clearing keeps the vector's capacity, so the kept object seldom allocates for later queries.
  m_Results.clear();
  m_nBest = kNoBest;
  m_nVisited = 0;
  m_pBest = nullptr;
  m_bHasEval = false;
  m_bEvalKind = true;
  m_bHasFilter = false;
  m_bCountOnly = false;
  m_bSingleClass = false;
  m_uRequired = 0;
  m_uAny = 0xffffffffu;
  m_nArea = akAll;
  m_bNativeDistance = false;
}

bool CLuaQuery::Parse(lua_State* L, const char* pName)
{
  m_pState = L;
  if (!lua_istable(L, 1)) {
    LuaReportFuncError(L, pName, LuaTypeError(1, L, "table"));
    return false;
  }
  ParseClasses(L);
  // A single class lets Visit make one IsKindOf test in place of a walk over the list.
  m_bSingleClass = m_Classes.size() == 1;
  m_SingleClass = m_bSingleClass ? m_Classes[0] : Corvel::StrID("");
  ParseFlags(L);
  ParseArea(L);
  // The handler, the filter and the evaluation stay on the stack for the run.
  lua_pushcfunction(L, &LuaErrorHandler);
  LuaLookupField(L, 1, "filter");
  LuaLookupField(L, 1, m_bEvalKind ? "eval" : "exec");
  // The slots are taken from the top after three pushes. With only the table on the stack, the
  // handler is at 2, the filter at 3 and the evaluation at 4. m_bEvalKind must be set before
  // Parse, since it picks the field read into the last slot.
  m_nEvalIndex = lua_gettop(L);
  m_nFilterIndex = m_nEvalIndex - 1;
  // This overwrites m_bHasEval, so EvaluateDistanceTo and DropEval take effect only when called
  // after Parse.
  m_bHasEval = lua_isfunction(L, m_nEvalIndex);
  m_bHasFilter = lua_isfunction(L, m_nFilterIndex);
  return true;
}

void CLuaQuery::ParseClasses(lua_State* L)
{
  // Reset leaves the classes alone, so names from an earlier query are removed here.
  m_Classes.clear();
  std::string invalid;
  auto addName = [&](const char* pText) {
    Corvel::StrID name(pText);
    if (IsClass(name))
      m_Classes.push_back(name);
    else
      AppendName(invalid, pText);
  };
  LuaLookupField(L, 1, "class");
  // A string in "class" wins and "classes" is then not read. Otherwise "classes" may be one string
  // of names or an array of them. Bad names are gathered and reported together, while the good
  // ones stay in use.
  if (lua_isstring(L, -1)) {
    addName(lua_tostring(L, -1));
  } else {
    LuaLookupField(L, 1, "classes");
    if (lua_type(L, -1) == LUA_TSTRING) {
      std::vector<Corvel::StrID> known;
      std::string unknown;
      ParseClassNames(lua_tostring(L, -1), unknown, known);
      m_Classes.insert(m_Classes.end(), known.begin(), known.end());
      if (!unknown.empty())
        AppendName(invalid, unknown);
    } else if (lua_istable(L, -1)) {
      int n = int(lua_objlen(L, -1));
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isstring(L, -1))
          addName(lua_tostring(L, -1));
        else
          Report(L, "non string class given to query at index " + std::to_string(i));
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (!invalid.empty())
    Report(L, "invalid class names given to query : " + invalid);
}

void CLuaQuery::ParseFlags(lua_State* L)
{
  uint32_t uMask = g_uClassEnumFlagsMask.load(std::memory_order_relaxed);
  uint32_t uCommon = m_Classes.empty() ? 0 : GetClassesCommonFlags(m_Classes);
  // Flags shared by the listed classes are required too, as far as the global mask lets them
  // through, and bit 1 is always added. Common flags 6 with mask 4 and "allflags" 16 give 4 | 16 |
  // 1 = 21.
  m_uRequired = (uCommon & uMask) | uint32_t(NumberField(L, "allflags")) | 1;
  m_uAny = uint32_t(NumberField(L, "flags"));
  // Without "flags" the classes' own flags are used, and 1 when these are 0 too, so m_uAny never
  // leaves here as 0.
  if (m_uAny == 0)
    m_uAny = GetClassesAnyFlags(m_Classes);
  if (m_uAny == 0)
    m_uAny = 1;
}

int32_t CLuaQuery::ReadRadius(lua_State* L)
{
  LuaLookupField(L, 1, "arearadius");
  int32_t nRadius = 100;
  if (!TopNumber(L, nRadius)) {
    nRadius = 100;
    Report(L, "expected number in 'arearadius' field");
  }
  lua_pop(L, 1);
  return nRadius;
}

void CLuaQuery::ParseArea(lua_State* L)
{
  LuaLookupField(L, 1, "area");
  Corvel::Point p;
  const Corvel::Box* pBox = nullptr;
  // The getters return null on success, so the tests run as a chain: nil, point, box, then string.
  // ReadRadius pops what it pushes, which keeps the area value at the top for the final pop.
  if (lua_isnil(L, -1)) {
    m_nArea = akAll;
  } else if (LuaGetPoint(L, -1, &p) == nullptr) {
    m_nArea = akCircle;
    m_Centre = p;
    m_nRadius = ReadRadius(L);
  } else if (LuaGetBoxPtr(L, -1, &pBox) == nullptr) {
    m_nArea = akBox;
    // The box is copied because the Lua value it came from is popped below.
    m_Box = *pBox;
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    ParseAreaString(L, lua_tostring(L, -1));
  } else {
    m_nArea = akAll;
    Report(L, "invalid area given to query; using default");
  }
  lua_pop(L, 1);
}

void CLuaQuery::ParseAreaString(lua_State* L, const char* pText)
{
  static const std::pair<const char*, int32_t> s_Kinds[] = {
      {"detached", akDetached}, {"outsiders", akOutsiders}, {"realm", akRealm}};
  for (const auto& [pKey, nKind] : s_Kinds)
    if (std::strcmp(pText, pKey) == 0) {
      m_nArea = nKind;
      return;
    }
  // Realm is set first as the fallback for an unknown string or bad line points; akLine replaces
  // it only once both points and the radius are read.
  m_nArea = akRealm;
  if (std::strcmp(pText, "line") != 0) {
    Report(L, "invalid string in 'area' field");
    return;
  }
  LuaLookupField(L, 1, "areapoint1");
  LuaLookupField(L, 1, "areapoint2");
  bool bPoints = LuaGetPoint(L, -2, &m_LineStart) == nullptr && LuaGetPoint(L, -1, &m_LineEnd) == nullptr;
  lua_pop(L, 2);
  if (!bPoints) {
    Report(L, "expected points in 'areapoint1' and 'areapoint2' fields");
    return;
  }
  m_nRadius = ReadRadius(L);
  m_nArea = akLine;
}

int32_t CLuaQuery::Visit(GameObject* pObject)
{
  Corvel::StrID cls = pObject->m_pClass->m_Name;
  // An empty class list accepts every object.
  if (m_bSingleClass ? !IsKindOf(cls, m_SingleClass) : !m_Classes.empty() && !IsKindOfAny(cls, m_Classes))
    return kContinue;
  ++m_nVisited;
  if (!m_bCountOnly)
    m_Results.push_back(pObject);
  return kContinue;
}

void CLuaQuery::VisitMap()
{
  IMap* pMap = GetRealmMap();
  if (!pMap)
    return;
  switch (m_nArea) {
  case akDetached: pMap->EnumUnplacedObjects(*this); break;
  case akBox: pMap->EnumObjects(m_Box, *this); break;
  case akCircle: pMap->EnumObjects(m_Centre, m_nRadius, *this); break;
  case akLine: pMap->EnumObjects(m_LineStart, m_LineEnd, m_nRadius, *this); break;
  case akOutsiders: pMap->EnumOutsideObjects(*this); break;
  case akRealm:
    pMap->EnumUnplacedObjects(*this);
    pMap->EnumOutsideObjects(*this);
    pMap->EnumAllObjects(*this);
    break;
  default: pMap->EnumAllObjects(*this); break;
  }
}

void CLuaQuery::Run()
{
  // Counting without collecting is possible only without callbacks, as PostPass takes its objects
  // from m_Results.
  m_bCountOnly = m_bCountOnly && !m_bHasFilter && !m_bHasEval;
  if (!GetRealmMap())
    return;
  VisitMap();
  PostPass();
}

bool CLuaQuery::InArea(const GameObject* pObject) const
{
  switch (m_nArea) {
  case akBox: return CMapAreaBox(m_Box).Contains(pObject->m_pos);
  case akCircle: return CMapAreaCircle(m_Centre, m_nRadius).Contains(pObject->m_pos);
  case akLine: return CMapAreaLine(m_LineStart, m_LineEnd, m_nRadius).Contains(pObject->m_pos);
  // The detached, outsider and realm kinds put no limit on a given list.
  default: return true;
  }
}

void CLuaQuery::RunOn(const std::vector<GameObject*>& objects)
{
  m_bCountOnly = false;
  for (GameObject* pObject : objects)
    if (pObject && MapMaskPasses(pObject->m_enumFlags, m_uRequired | 1, m_uAny ? m_uAny : 1) && InArea(pObject))
      Visit(pObject);
  PostPass();
}

void CLuaQuery::EvaluateDistanceTo(const Corvel::Point& p)
{
  m_DistanceTo = p;
  // Evaluate checks this flag before it touches the Lua stack. m_bHasEval is set as well, since
  // PostPass would otherwise skip the evaluation.
  m_bNativeDistance = true;
  m_bHasEval = true;
}

void CLuaQuery::PostPass()
{
  if (m_bCountOnly || (!m_bHasFilter && !m_bHasEval))
    return;
  // The count starts again to leave out dropped objects. If the filter answers "break" at the
  // third of five objects and dropped none, m_nVisited is 2 while m_Results still holds five
  // entries.
  m_nVisited = 0;
  for (size_t i = 0; i < m_Results.size(); ++i) {
    GameObject* pObject = m_Results[i];
    if (!(pObject->m_gameFlags & gofWaitingGC)) {
      if (m_bHasFilter && !Filter(i))
        return;
      if (!m_Results[i])
        continue;
      if (m_bHasEval)
        Evaluate(pObject);
    }
    ++m_nVisited;
  }
}

bool CLuaQuery::Filter(size_t i)
{
  lua_State* L = m_pState;
  int nTop = lua_gettop(L);
  // The handler lies one slot below the filter. Copies are pushed because a call consumes its
  // function, and the originals must last for the next object.
  lua_pushvalue(L, m_nFilterIndex - 1);
  lua_pushvalue(L, m_nFilterIndex);
  LuaPushGameObjectValue(L, m_Results[i]);
  FilterAnswer answer = FilterAnswer::Keep;
  // A failed call leaves the answer at Keep. Otherwise "break" stops the pass, nil or false drops
  // the object, and other types than boolean are reported and keep it.
  if (LuaProtectedCall(L, 1, 1, "lua query filter") == 0) {
    int nType = lua_type(L, -1);
    if (nType == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "break") == 0)
      answer = FilterAnswer::Break;
    else if (nType == LUA_TNIL || (nType == LUA_TBOOLEAN && !lua_toboolean(L, -1)))
      answer = FilterAnswer::Drop;
    else if (nType != LUA_TBOOLEAN)
      Report(L, "unrecognized return type in filter function during query");
  }
  lua_settop(L, nTop);
  // Nulling the entry in place of erasing it keeps the indices of the PostPass loop valid.
  if (answer == FilterAnswer::Drop)
    m_Results[i] = nullptr;
  return answer != FilterAnswer::Break;
}

void CLuaQuery::Evaluate(GameObject* pObject)
{
  // Starting from the best value means that a failed call or an answer of false cannot win the
  // comparison below.
  int32_t nValue = m_nBest;
  if (m_bNativeDistance) {
    // The distance is clamped before it is narrowed to 32 bits, so a huge one cannot turn negative
    // and win.
    nValue = int32_t(std::min<uint64_t>(Corvel::ISqrt64(m_DistanceTo.Dist2(pObject->m_pos)), 0x7fffffff));
  } else {
    lua_State* L = m_pState;
    int nTop = lua_gettop(L);
    lua_pushvalue(L, m_nFilterIndex - 1);
    lua_pushvalue(L, m_nEvalIndex);
    LuaPushGameObjectValue(L, pObject);
    if (LuaProtectedCall(L, 1, 1, m_bEvalKind ? "lua query eval" : "lua query exec") == 0 &&
        !(lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1)) && !TopNumber(L, nValue)) {
      if (m_bEvalKind)
        Report(L, "unrecognized return type in evaluation function during query");
      else
        nValue = 0;
    }
    lua_settop(L, nTop);
  }
  // The comparison is strict, so the earlier object wins a tie: values 40, 25, 25 leave the second
  // object as best. "exec" never sets one.
  if (m_bEvalKind && nValue < m_nBest) {
    m_nBest = nValue;
    m_pBest = pObject;
  }
}

} // namespace Pelgin
