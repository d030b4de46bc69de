// IsErrorState for the scripts.
#include "Vistra/granny/grnStateRenderDataLua.h"

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Vistra/granny/grnStateRenderData.h"

namespace Vistra {

namespace {

// IsErrorState(object): true when the object's state draws with error data.
// The state's render data is made first, as drawing the object would.
int l_IsErrorState(lua_State* L)
{
  Pelgin::GameObject* pObject = nullptr;
  if (!Pelgin::ReadMethodArgs<>(L, "Vistra::l_IsErrorState", &pObject)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  Pelgin::Entity* pEntity = pObject->GetEntity();
  StateRenderData::Get(pEntity, pObject->m_state, false);
  lua_pushboolean(L, IsErrorStateRenderData(pEntity, pObject->m_state) ? 1 : 0);
  return 1;
}

} // namespace

void RegisterStateRenderDataLua(lua_State* L)
{
  lua_register(L, "IsErrorState", &l_IsErrorState);
  lua_getglobal(L, "g_CObjectFuncs");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, &l_IsErrorState);
    lua_setfield(L, -2, "IsErrorState");
  }
  lua_pop(L, 1);
}

} // namespace Vistra
