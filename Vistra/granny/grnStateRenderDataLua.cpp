// IsErrorState and the vertex and triangle counts of an object for the scripts.
#include "Vistra/granny/grnStateRenderDataLua.h"

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/granny/grnRenderAnim.h"
#include "Vistra/granny/grnStateRenderData.h"

namespace Vistra {

namespace {

// IsErrorState(entity, state) or IsErrorState(object): true when the state
// (the object's own without a second argument) draws with error data, and
// after an argument error. The render data is made first, as drawing would.
int l_IsErrorState(lua_State* L)
{
  Pelgin::Entity* pEntity = nullptr;
  Pelgin::EntityStateIdx state;
  Pelgin::GameObject* pObject = nullptr;
  const char* pError = nullptr;
  if (lua_gettop(L) >= 2)
    pError = Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx>(L, &pEntity, &state).pError;
  else if (!(pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObject).pError) && pObject) {
    pEntity = pObject->GetEntity();
    state.nIndex = pObject->m_state;
  }
  if (pError) {
    Pelgin::LuaFailNil(L, "Vistra::l_IsErrorState", pError);
    lua_pop(L, 1);
    return Pelgin::LuaPushBool(L, true);
  }
  if (!pEntity)
    return Pelgin::LuaPushBool(L, false);
  StateRenderData::Get(pEntity, state.nIndex, false);
  return Pelgin::LuaPushBool(L, IsErrorStateRenderData(pEntity, state.nIndex));
}

// The object's render object answers when it has one, else the mesh of the
// state's first level; 0 without an entity or a mesh.
uint32_t ObjectCount(Pelgin::GameObject& obj, bool bTriangles)
{
  Pelgin::Entity* pEntity = obj.GetEntity();
  if (obj.m_pEx && obj.m_pEx->m_pShapeshifterEntity)
    pEntity = obj.m_pEx->m_pShapeshifterEntity;
  if (!pEntity)
    return 0;
  if (Pelgin::IRenderObj* pRender = obj.GetRenderObj())
    return bTriangles ? pRender->GetTriangleCount() : pRender->GetVertexCount();
  StateRenderData* pData = StateRenderData::Get(pEntity, obj.m_state, false);
  if (!pData || pData->m_Levels.empty() || !pData->m_Levels[0].mesh)
    return 0;
  const IMesh& mesh = *pData->m_Levels[0].mesh;
  return uint32_t(bTriangles ? mesh.GetTriangleCount() : mesh.GetVertexCount());
}

int CountFunction(lua_State* L, const char* pName, bool bTriangles)
{
  Pelgin::GameObject* pObject = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObject).pError)
    return Pelgin::LuaFailNil(L, pName, pError);
  return Pelgin::LuaPushUInt(L, pObject ? ObjectCount(*pObject, bTriangles) : 0);
}

int l_GetNumTris(lua_State* L) { return CountFunction(L, "Vistra::l_GetNumTris", true); }
int l_GetNumVertices(lua_State* L) { return CountFunction(L, "Vistra::l_GetNumVertices", false); }

} // namespace

void RegisterStateRenderDataLua(lua_State* L)
{
  lua_register(L, "IsErrorState", &l_IsErrorState);
  lua_getglobal(L, "g_CObjectFuncs");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, &l_IsErrorState);
    lua_setfield(L, -2, "IsErrorState");
    lua_pushcfunction(L, &l_GetNumTris);
    lua_setfield(L, -2, "GetNumTris");
    lua_pushcfunction(L, &l_GetNumVertices);
    lua_setfield(L, -2, "GetNumVertices");
  }
  lua_pop(L, 1);
}

} // namespace Vistra
