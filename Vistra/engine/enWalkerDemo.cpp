// The demo's skinned Workers in the user-interface frame.
#include "Vistra/engine/enWalkerDemo.h"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Vistra/granny/grnStandIn.h"
#include "Vistra/granny/grnStartup.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "lua.hpp"

namespace Vistra {

namespace {

constexpr const char* kModelEffect = "shaders/vistra/model.fx";
constexpr uint32_t kKeySkinned = 0x10; // the skinned vertex formats' geometry bit

// Held only to swap or copy the list, never while drawing, so the script thread doesn't wait for a
// frame to finish.
std::mutex g_WalkerLock;
std::vector<DemoWalker> g_Walkers; // the script thread's latest list

struct WalkerScene
{
  std::map<size_t, std::unique_ptr<GrannyStandIn>> standIns;
  std::map<size_t, std::pair<Pelgin::Entity*, int32_t>> made; // what each stand-in was made for
  std::unique_ptr<IRenderQueue> queue;
  Corvel::RCPtr<Shader> skinned, plain;
  MaterialRecord material;
  std::chrono::steady_clock::time_point nextStats{};
  // Keeps a failed start from being tried and logged again on each frame; only StopDemoWalkers, by
  // deleting the scene, allows another try.
  bool bFailed = false;
};
WalkerScene* g_pScene = nullptr; // render thread only

// Fetches the same effect twice, once with the skinned geometry bit and once with an empty key,
// because StandInFor picks between them for each render op. A shader that arrives without an
// effect counts as a failure, as does a missing cache or device.
bool StartScene(WalkerScene& s)
{
  IShaderCache* pCache = GetShaderCache();
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pCache || !pDevice)
    return false;
  ShaderKey key;
  key.GeometryBits = kKeySkinned;
  pCache->GetShader(s.skinned, Corvel::StrID(kModelEffect), key, true);
  pCache->GetShader(s.plain, Corvel::StrID(kModelEffect), ShaderKey(), true);
  s.material.Name = Corvel::StrID("demo/worker");
  s.material.Kind = Corvel::StrID("mesh-phong");
  s.material.NumInstances = 1;
  s.queue.reset(CreateRenderQueue(pDevice));
  return s.skinned && s.skinned->HasEffect() && s.plain && s.plain->HasEffect() && s.queue;
}

// A stand-in for the walker's entity state, made again when either changes.
GrannyStandIn* StandInFor(WalkerScene& s, size_t i, const DemoWalker& w)
{
  auto key = std::make_pair(w.pEntity, w.nState);
  auto it = s.standIns.find(i);
  if (it != s.standIns.end() && s.made[i] == key)
    return it->second.get();
  // 64 entries that all point to the one material, so each of these material slots of a model gets
  // the same look.
  MaterialList list(64, &s.material);
  std::unique_ptr<GrannyStandIn> p = GrannyStandIn::Create(w.pEntity, w.nState, w.nTime, &list);
  s.made[i] = key;
  if (!p)
    return (s.standIns.erase(i), nullptr);
  GrannyRenderObj& obj = p->Object();
  // The model effect, whatever the material's kind would choose.
  for (uint32_t k = 0; k < obj.GetOpCount(); ++k) {
    auto* pOp = obj.GetRenderOp(k);
    pOp->SetPassShader(0, pOp->GetBinding() ? s.skinned.Get() : s.plain.Get(), nullptr);
  }
  GrannyStandIn* pRaw = p.get();
  s.standIns[i] = std::move(p);
  return pRaw;
}

// A camera behind and above the first walker, looking at its chest.
void FollowCamera(StandardParams& block, const DemoWalker& w)
{
  vd3d::D3DVIEWPORT9 vp{};
  RenderDevice::GetDevice()->GetViewport(&vp);
  const float fAspect = vp.Height ? float(vp.Width) / float(vp.Height) : 1.0f;
  const Corvel::Vec3F at{w.fPos[0], w.fPos[1], w.fPos[2] + 0.9f};
  // The offset is fixed in world axes, so the camera moves with the walker but doesn't turn with
  // it. The eye is 0.9 + 1.6 = 2.5 m above the walker's position.
  const Corvel::Vec3F eye{at.x + 3.0f, at.y - 3.5f, at.z + 1.6f};
  Corvel::Mat4F view = Corvel::Mat4LookAtLH(eye, at, {0.0f, 0.0f, 1.0f});
  Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.8f, fAspect, 0.5f, 500.0f);
  block.SetMatrix(kMatView, view);
  block.SetMatrix(kMatProjection, proj);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
}

void LogStatsEverySecond(WalkerScene& s)
{
  auto now = std::chrono::steady_clock::now();
  if (now < s.nextStats)
    return;
  s.nextStats = now + std::chrono::seconds(1);
  LogGrannyStats();
}

// DemoDrawWalkers(object, ...)
int l_DemoDrawWalkers(lua_State* L)
{
  // A snapshot: the walkers stand still at these times and places until a script calls again.
  // Arguments that give no object, or an object without an entity, are skipped.
  std::vector<DemoWalker> list;
  for (int i = 1; i <= lua_gettop(L); ++i) {
    Pelgin::GameObject* pObject = nullptr;
    if (Pelgin::LuaGetGameObject(L, i, &pObject) || !pObject || !pObject->GetEntity())
      continue;
    DemoWalker w;
    w.pEntity = pObject->GetEntity();
    w.nState = pObject->m_state;
    w.nTime = pObject->GetTime();
    const Corvel::Point p = pObject->GetVisualTransform(w.nTime, false);
    w.fPos[0] = float(p.x) * 0.01f, w.fPos[1] = float(p.y) * 0.01f;
    // A position without a height is drawn at height 0; InvalidZ must not be scaled as if it were
    // one.
    w.fPos[2] = p.HasZ() ? float(p.z) * 0.01f : 0.0f;
    w.nAngle = pObject->GetVisualAngle(w.nTime);
    list.push_back(w);
  }
  SetDemoWalkers(list);
  return 0;
}

} // namespace

void SetDemoWalkers(const std::vector<DemoWalker>& walkers)
{
  std::lock_guard<std::mutex> lock(g_WalkerLock);
  g_Walkers = walkers;
}

uint32_t DrawDemoWalkers(StandardParams* pBlock)
{
  std::vector<DemoWalker> walkers;
  {
    std::lock_guard<std::mutex> lock(g_WalkerLock);
    walkers = g_Walkers;
  }
  if (walkers.empty() || !pBlock)
    return 0;
  if (!g_pScene) {
    g_pScene = new WalkerScene;
    g_pScene->bFailed = !StartScene(*g_pScene);
    if (g_pScene->bFailed)
      CR_PRINT(Corvel::g_chVistra, "walkers: no model effect (%s); they are not drawn\n", kModelEffect);
  }
  WalkerScene& s = *g_pScene;
  if (s.bFailed)
    return 0;
  FollowCamera(*pBlock, walkers[0]);
  s.queue->Clear();
  uint32_t uDrawn = 0;
  for (size_t i = 0; i < walkers.size(); ++i) {
    GrannyStandIn* p = StandInFor(s, i, walkers[i]);
    if (!p)
      continue;
    const DemoWalker& w = walkers[i];
    // Back from metres to the object's units, undoing the 0.01 scale of l_DemoDrawWalkers: 12.5 m
    // becomes 1250.
    p->Update(Corvel::Point(int32_t(w.fPos[0] * 100.0f), int32_t(w.fPos[1] * 100.0f), int32_t(w.fPos[2] * 100.0f)),
              w.nAngle, w.nTime);
    uDrawn += p->Object().Render(s.queue.get(), 0, 1.0f, 0) ? 1 : 0;
  }
  // Prepare has to come after the loop, since the objects' Render calls fill the queue. Both 0 and
  // 1 are prepared, but only 0 is rendered.
  s.queue->Prepare(0);
  s.queue->Prepare(1);
  s.queue->Render(0);
  LogStatsEverySecond(s);
  return uDrawn;
}

void StopDemoWalkers()
{
  // The walker list stays as it is, so a later DrawDemoWalkers with walkers in it builds a new
  // scene.
  delete g_pScene;
  g_pScene = nullptr;
}

void RegisterWalkerDemoLua(lua_State* L) { lua_register(L, "DemoDrawWalkers", &l_DemoDrawWalkers); }

} // namespace Vistra
