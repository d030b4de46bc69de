// The engine's shadow-bias table (made with the engine, filled at a game's
// set-up, reread on the scripts' request, handed to the render queue) and its
// render-object collector.
#include <mutex>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaState.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/engine/enUnitLog.h"
#include "Vistra/scene/scLightMirror.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "Vistra/scene/scShadowBias.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {
// An object that left the world: the render side hears of it through the
// dirty list, its trail's record is free for another object (a new object
// made at the same address starts without the old trail), streaming no
// longer keeps its textures at full size (its set holds plain pointers) and
// a light's slot is free.
void OnObjectRemoved(Pelgin::GameObject* pObject)
{
  QueueObjectDirty(pObject);
  GetUnitLog().Release(pObject);
  if (Engine* pEngine = GetScriptEngine())
    static_cast<TextureManager&>(pEngine->GetTextures()).RemoveHiResObject(pObject);
  if (pObject->m_renderKind == Pelgin::rkLight)
    OnLightObjectGone(pObject);
}
} // namespace

void Engine::ConnectObjectRemoval(bool bConnect)
{
  Pelgin::WorldLinks& links = Pelgin::GetWorldLinks();
  links.pfnObjectRemoved = bConnect ? &OnObjectRemoved : nullptr;
  links.pfnLightMade = bConnect ? &OnLightObjectMade : nullptr;
}

void Engine::ShadowBiasDeleter::operator()(ShadowBias* p) const
{
  if (&GetShadowBiasTable() == p)
    SetShadowBiasTable(nullptr);
  delete p;
}

ShadowBias& Engine::GetShadowBias()
{
  // Made on first use (the engine's start-up or the first script request);
  // the script thread and the game set-up may race to it.
  static std::mutex s_Make;
  std::lock_guard<std::mutex> hold(s_Make);
  if (!m_pShadowBias) {
    m_pShadowBias.reset(new ShadowBias);
    m_pShadowBias->SetDefaults();
  }
  return *m_pShadowBias;
}

// The shell's game set-up calls this under the global game lock, once the
// classes and entities are loaded.
void Engine::SetUpShadowBias(lua_State* L, Pelgin::IClassManager& classes)
{
  ShadowBias& table = GetShadowBias();
  if (L) {
    table.Init(L, classes);
    table.Read(L);
  }
  SetShadowBiasTable(&table);
}

void Engine::ReloadShadowBias()
{
  if (Pelgin::g_pLuaState)
    GetShadowBias().Read(Pelgin::g_pLuaState);
}

void Engine::CollectorDeleter::operator()(RenderObjGC* p) const { delete p; }

RenderObjGC& Engine::GetRenderObjGC()
{
  static std::mutex s_Make;
  std::lock_guard<std::mutex> hold(s_Make);
  if (!m_pCollector)
    m_pCollector.reset(new RenderObjGC);
  return *m_pCollector;
}

} // namespace Vistra
