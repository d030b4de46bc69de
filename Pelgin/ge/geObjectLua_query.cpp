// The seven object-query globals of scripts over CLuaQuery and the drag
// rectangle. No query raises a script error: problems are reported and the
// function returns what it has.
#include <vector>

#include "lua.hpp"
#include "Pelgin/ge/geLuaQuery.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// One query for one call: acquired here, released on every way out.
class QueryHold
{
public:
  // When Acquire gives nothing the hold is still constructed, only empty. Each function must
  // therefore test it before using the arrow operator, which does no check of its own.
  QueryHold(lua_State* L, const char* pName) : m_pQuery(CLuaQuery::Acquire())
  {
    if (!m_pQuery)
      LuaReportFuncError(L, pName, "no memory for a nested query");
  }
  // Also runs for an empty hold, so Release gets null in that case.
  ~QueryHold() { CLuaQuery::Release(m_pQuery); }
  // A copy would hold the same pointer and release the query a second time.
  QueryHold(const QueryHold&) = delete;
  QueryHold& operator=(const QueryHold&) = delete;

  CLuaQuery* operator->() const { return m_pQuery; }
  CLuaQuery* Get() const { return m_pQuery; }
  explicit operator bool() const { return m_pQuery != nullptr; }

private:
  CLuaQuery* m_pQuery;
};

int ReturnList(lua_State* L, const std::vector<GameObject*>& objects)
{
  LuaPushObjList(L, objects);
  return 1;
}

int ReturnCount(lua_State* L, int32_t n)
{
  lua_pushinteger(L, n);
  return 1;
}

// The best object, its value and the count; nil, 0, 0 when none was best.
int ReturnBest(lua_State* L, const CLuaQuery* pQuery)
{
  // A best object counts only if its value is below kNoBest. Otherwise the visited count is given
  // as 0 too, even when the query did visit objects.
  bool bFound = pQuery && pQuery->m_pBest && pQuery->m_nBest < CLuaQuery::kNoBest;
  LuaPushGameObjectValue(L, bFound ? pQuery->m_pBest : nullptr);
  lua_pushinteger(L, bFound ? pQuery->m_nBest : 0);
  lua_pushinteger(L, bFound ? pQuery->m_nVisited : 0);
  return 3;
}

// For the functions that have no use for an eval: the script is told once and the query then runs
// without it. It must be called after Parse and before the run.
void DropEval(lua_State* L, CLuaQuery* pQuery, const char* pMessage)
{
  if (!pQuery->m_bHasEval)
    return;
  LuaReportError(L, 1, pMessage);
  pQuery->DropEval();
}

int l_GetObjects(lua_State* L)
{
  QueryHold query(L, "Pelgin::l_GetObjects");
  if (query && query->Parse(L, "Pelgin::l_GetObjects")) {
    DropEval(L, query.Get(), "'eval' will be ignored in GetObjects");
    query->Run();
    // The list is pushed while the return expression is evaluated, before the hold's destructor
    // releases the query, so m_Results is still ours at that point.
    return ReturnList(L, query->m_Results);
  }
  return ReturnList(L, {});
}

int l_FilterObjects(lua_State* L)
{
  std::vector<GameObject*> objects;
  // The list is the second argument and is read before a query is acquired. A bad list returns
  // nil, whereas a query that cannot be had or parsed returns an empty list.
  if (!LuaReadObjList(L, 2, &objects)) {
    LuaReportFuncError(L, "Pelgin::l_FilterObjects", LuaTypeError(2, L, "objlist"));
    return LuaPushNil(L);
  }
  QueryHold query(L, "Pelgin::l_FilterObjects");
  if (!query || !query->Parse(L, "Pelgin::l_FilterObjects"))
    return ReturnList(L, {});
  DropEval(L, query.Get(), "'eval' will be ignored in FilterObjects");
  // Runs over the script's own list instead of letting the query find the objects.
  query->RunOn(objects);
  return ReturnList(L, query->m_Results);
}

int l_CountObjects(lua_State* L)
{
  QueryHold query(L, "Pelgin::l_CountObjects");
  // Failure returns no value here, while l_ForEach returns the number 0.
  if (!query || !query->Parse(L, "Pelgin::l_CountObjects"))
    return 0;
  DropEval(L, query.Get(), "'eval' will be ignored in CountObject");
  // The answer is taken from m_nVisited and m_Results is never read, so the query is told not to
  // collect.
  query->m_bCountOnly = true;
  query->Run();
  return ReturnCount(L, query->m_nVisited);
}

int l_ForEach(lua_State* L)
{
  QueryHold query(L, "Pelgin::l_ForEach");
  if (!query)
    return ReturnCount(L, 0);
  // Set before Parse, unlike m_bCountOnly, so that it is already in place while the arguments are
  // read.
  query->m_bEvalKind = false;
  if (!query->Parse(L, "Pelgin::l_ForEach"))
    return ReturnCount(L, 0);
  query->m_bCountOnly = true;
  // A filter or a missing exec is only reported. The query runs all the same and its visited count
  // is returned.
  if (query->m_bHasFilter)
    LuaReportError(L, 1, "Given 'filter' in ForEach. Please provide 'exec' field only");
  if (!query->m_bHasEval)
    LuaReportError(L, 1, "'exec' field required");
  query->Run();
  return ReturnCount(L, query->m_nVisited);
}

int l_FindMinObject(lua_State* L)
{
  QueryHold query(L, "Pelgin::l_FindMinObject");
  if (!query || !query->Parse(L, "Pelgin::l_FindMinObject"))
    return ReturnBest(L, nullptr);
  // The result comes from m_pBest and m_nBest, so no list is needed.
  query->m_bCountOnly = true;
  query->Run();
  return ReturnBest(L, query.Get());
}

int l_FindNearest(lua_State* L)
{
  QueryHold query(L, "Pelgin::l_FindNearest");
  if (!query || !query->Parse(L, "Pelgin::l_FindNearest"))
    return ReturnBest(L, nullptr);
  query->m_bCountOnly = true;
  Corvel::Point p;
  // The point is the second argument. It is read after Parse has succeeded, and a bad one ends the
  // call before anything runs.
  if (const char* pError = LuaGetPoint(L, 2, &p)) {
    LuaReportFuncError(L, "Pelgin::l_FindNearest", pError);
    return ReturnBest(L, nullptr);
  }
  // Has to come between Parse and Run: it makes the distance to p the value by which the best
  // object is picked.
  query->EvaluateDistanceTo(p);
  query->Run();
  return ReturnBest(L, query.Get());
}

int l_GetObjectsFromDragRect(lua_State* L)
{
  const char* pClasses = nullptr;
  Corvel::Point a, b;
  if (const char* pError = LuaReadArgs<const char*, Corvel::Point, Corvel::Point>(L, &pClasses, &a, &b).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetObjectsFromDragRect", pError);
    return LuaPushNil(L);
  }
  // A local object, not one from CLuaQuery::Acquire, so no hold is needed. The script gets two
  // values, the objects and the four corners, but a single nil when the arguments do not read.
  CLuaDragRectQuery query;
  query.Run(L, pClasses, a, b);
  LuaPushObjList(L, query.m_Results);
  LuaPushPointArray(L, query.m_Corners, 4);
  return 2;
}

const luaL_Reg s_QueryGlobals[] = {{"GetObjects", &l_GetObjects},
                                   {"FilterObjects", &l_FilterObjects},
                                   {"CountObjects", &l_CountObjects},
                                   {"FindMinObject", &l_FindMinObject},
                                   {"ForEach", &l_ForEach},
                                   {"FindNearest", &l_FindNearest},
                                   {"GetObjectsFromDragRect", &l_GetObjectsFromDragRect},
                                   {nullptr, nullptr}};

} // namespace

void RegisterObjectQueryFunctions(lua_State* L)
{
  // Stops at the null name that closes the table. lua_register sets a global, so an earlier global
  // of the same name is replaced.
  for (const luaL_Reg* pEntry = s_QueryGlobals; pEntry->name; ++pEntry)
    lua_register(L, pEntry->name, pEntry->func);
}

} // namespace Pelgin
