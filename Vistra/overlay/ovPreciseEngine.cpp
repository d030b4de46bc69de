// Precise selection in the engine: its effect and read-back resources, the
// mouse ray from the current view's camera, and the read-back after the scene.
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/overlay/ovPreciseEngine.h"
#include "Vistra/overlay/ovPreciseReadBack.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

#include <cmath>

namespace Vistra {

namespace {

// Left alone at exit: the device may be gone by then; Done releases them.
Corvel::RCPtr<Shader>& g_SelectionEffect = *new Corvel::RCPtr<Shader>;
PreciseReadBack& g_ReadBack = *new PreciseReadBack;

// The mouse on the client area, -1..1 from the centre. The terminal's record
// is in client pixels and follows SetMousePos without a display too.
bool MouseUnit(float& sx, float& sy)
{
  int32_t nWidth = 0, nHeight = 0;
  if (!PickingClientSize(nWidth, nHeight))
    return false;
  const Corvel::Point mouse = Corvel::Terminal::GetMousePos();
  ScreenToUnit(mouse.x, mouse.y, nWidth, nHeight, sx, sy);
  return true;
}

// The mouse ray of the current view's camera, the one picking casts from.
bool MouseRay(Corvel::Vec3F& origin, Corvel::Vec3F& dir)
{
  Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load();
  float sx = 0, sy = 0;
  if (!pLayout || !MouseUnit(sx, sy))
    return false;
  const Camera& c = pLayout->GetCamera(-1);
  const Transform& t = c.m_Transform;
  if (std::isnan(t.position.x))
    return false;
  const Corvel::Vec3F side = Corvel::Vec3Scale(t.right, std::tan(c.m_fFovX / 2) * sx);
  const Corvel::Vec3F up = Corvel::Vec3Scale(t.up, std::tan(c.m_fFovY / 2) * sy);
  dir = Corvel::Vec3Normalize(Corvel::Vec3Sub(Corvel::Vec3Add(t.forward, side), up));
  origin = t.position;
  return true;
}

bool RestoreSelectionTarget()
{
  PreciseSelectionOnDeviceReset();
  return true;
}

} // namespace

void PreciseSelectionInit()
{
  Corvel::RCPtr<Shader> effect;
  if (IShaderCache* pCache = GetShaderCache())
    pCache->GetShaderByName(effect, Corvel::StrID("shaders/vistra/preciseselection.fx"));
  g_SelectionEffect = effect;
  g_ReadBack.Create(RenderDevice::GetDevice());
  PreciseSelection::Instance().SetRaySource(&MouseRay);
  // The 1x1 selection target lives in the DEFAULT pool: it goes before a
  // device reset and comes back after it.
  RenderDevice::RemoveLostCallback(&PreciseSelectionOnDeviceLost);
  RenderDevice::RemoveResetCallback(&RestoreSelectionTarget);
  RenderDevice::AddLostCallback(&PreciseSelectionOnDeviceLost);
  RenderDevice::AddResetCallback(&RestoreSelectionTarget);
}

void PreciseSelectionDone()
{
  RenderDevice::RemoveLostCallback(&PreciseSelectionOnDeviceLost);
  RenderDevice::RemoveResetCallback(&RestoreSelectionTarget);
  g_ReadBack.Release();
  g_SelectionEffect = nullptr;
}

void PreciseSelectionOnDeviceLost()
{
  g_ReadBack.OnDeviceLost();
}

void PreciseSelectionOnDeviceReset()
{
  if (vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice())
    g_ReadBack.OnDeviceReset(pDevice);
}

void PreciseSelectionReadBack(int32_t nWidth, int32_t nHeight)
{
  RenderDevice* pRender = RenderDevice::GetCurrent();
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (Pelgin::Var::vistra::EnablePreciseSelection == 0 || !pRender || !pDevice || !g_SelectionEffect)
    return;
  int32_t w = nWidth, h = nHeight;
  if (w <= 0 || h <= 0)
    pRender->GetRenderTargetSize(pRender->GetSceneTarget(), w, h);
  float sx = 0, sy = 0;
  if (!MouseUnit(sx, sy))
    return;
  const int32_t px = int32_t((sx + 1) * float(w - 1) / 2), py = int32_t((sy + 1) * float(h - 1) / 2);
  uint32_t uPixel = 0;
  // Outside the scene the previous code stays the answer.
  if (g_ReadBack.Read(pDevice, g_SelectionEffect->GetEffect(), px, py, w, h, uPixel))
    PreciseSelection::Instance().StoreReadBack(uPixel);
}

} // namespace Vistra
