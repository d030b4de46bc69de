// The picking entry points the script bindings call with the views layout's
// terrain cursor: the client area comes from the main window.
#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovPickWorld.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/inpPicking.h"

namespace Vistra {

namespace {

// The camera of the current view (view 0 when the index is not valid): the
// view whose controller the frame build steps and whose camera it draws.
const Camera* PickCamera()
{
  // Loaded once, so that the null test and the use below see the same layout.
  Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load();
  return pLayout ? &pLayout->GetCamera(-1) : nullptr;
}

} // namespace

bool PickingClientSize(int32_t& nWidth, int32_t& nHeight)
{
  Corvel::OS::Window::Rect client;
  if (Corvel::OS::Window::GetClientRect(client) && client.Width() > 0 && client.Height() > 0) {
    nWidth = client.Width();
    nHeight = client.Height();
    return true;
  }
  RenderDevice* pDevice = RenderDevice::GetCurrent();
  // Zeroed first, so that without a device both sizes are 0 and the answer is false.
  nWidth = nHeight = 0;
  if (pDevice)
    pDevice->GetBackBufferSize(nWidth, nHeight);
  return nWidth > 0 && nHeight > 0;
}

Pelgin::GameObject* PickTerrainCursor(Pelgin::TerrainCursor& record, int32_t nX, int32_t nY,
                                      Pelgin::GameObject** ppEditorSelected, Corvel::Point* pHit, bool bSelectable,
                                      int32_t nTestMode)
{
  const Camera* pCamera = PickCamera();
  int32_t w = 0, h = 0;
  // A null return from here leaves the record and both outputs untouched. Past this point
  // record.eye is rewritten, even if PickWithCamera then finds no terrain renderer and returns
  // null.
  if (!pCamera || std::isnan(pCamera->m_Transform.position.x) || !PickingClientSize(w, h))
    return nullptr;
  // The ray starts at the eye of the camera that casts it, whichever
  // controller (or none) placed it.
  record.eye = ToWorldPoint(pCamera->m_Transform.position);
  return PickWithCamera(*pCamera, nX, nY, w, h, record.eye, ppEditorSelected, pHit, bSelectable, nTestMode);
}

bool GroundUnderMouse(Corvel::Point& out)
{
  const Camera* pCamera = PickCamera();
  int32_t w = 0, h = 0;
  if (!pCamera || std::isnan(pCamera->m_Transform.position.x) || !PickWorld().HasTerrainRenderer() ||
      !PickingClientSize(w, h))
    return false;
  const Corvel::Point mouse = Corvel::Terminal::GetMousePos();
  bool bOnGround = false;
  const Corvel::Point p = ScreenToWorld(*pCamera, mouse.x, mouse.y, w, h, nullptr, &bOnGround);
  // ScreenToWorld always yields some point, falling back to the map's edge or box. Only a real
  // ground hit counts here, and otherwise out keeps its value.
  if (bOnGround)
    out = p;
  return bOnGround;
}

bool CameraScreenToWorld(Pelgin::TerrainCursor&, int32_t nX, int32_t nY, const Camera& camera, Corvel::Point& out)
{
  int32_t w = 0, h = 0;
  // Before a world is drawn there is no point under any pixel.
  if (std::isnan(camera.m_Transform.position.x) || !PickWorld().HasTerrainRenderer() || !PickingClientSize(w, h))
    return false;
  // Unlike GroundUnderMouse, this accepts the fallback points, so true does not mean that the ray
  // met the ground.
  out = ScreenToWorld(camera, nX, nY, w, h, nullptr);
  return true;
}

void UpdateTerrainCursor(Pelgin::TerrainCursor& record, const Camera& camera, bool bWindowActive, int32_t nMouseX,
                         int32_t nMouseY, int32_t nWidth, int32_t nHeight)
{
  if (!bWindowActive) {
    // Only the cursor is invalidated; the eye and centre keep the values of the last active frame.
    record.cursor = Corvel::Point(Corvel::InvalidZ, Corvel::InvalidZ, Corvel::InvalidZ);
    return;
  }
  record.eye = ToWorldPoint(camera.m_Transform.position);
  record.cursor = ScreenToWorld(camera, nMouseX, nMouseY, nWidth, nHeight, nullptr);
  // Half the client size maps to 0, 0 in ScreenToUnit, so this ray runs straight along the
  // camera's forward axis.
  record.centre = ScreenToWorld(camera, nWidth / 2, nHeight / 2, nWidth, nHeight, nullptr);
}

void DrawTerrainCursor(const Pelgin::TerrainCursor& record)
{
  // Testing z alone is enough to catch an inactive window, as UpdateTerrainCursor then sets all
  // three coordinates to InvalidZ.
  if (record.cursor.z == Corvel::InvalidZ)
    return;
  const float c[3] = {record.cursor.x * 0.01f, record.cursor.y * 0.01f, record.cursor.z * 0.01f};
  DebugDrawSphere(c, 1.2f, 0xFFFFFFFFu, 0);
}

bool DrawPickedObjectSphere(Pelgin::IRenderObj* pRender)
{
  Corvel::Point lo, hi;
  if (!pRender || !pRender->GetBBox(&lo, &hi))
    return false;
  // The factor 0.005 halves the sum and turns units into metres at once: corners at 100 and 300
  // give a centre at 2 m. Converting to float before adding avoids integer overflow.
  const float c[3] = {(float(lo.x) + float(hi.x)) * 0.005f, (float(lo.y) + float(hi.y)) * 0.005f,
                      (float(lo.z) + float(hi.z)) * 0.005f};
  const float d[3] = {float(hi.x) - float(lo.x), float(hi.y) - float(lo.y), float(hi.z) - float(lo.z)};
  // The radius is half the box's diagonal, so the sphere passes through its corners. A box of 200
  // x 200 x 100 units has a diagonal of 300 and gets a radius of 1.5 m.
  DebugDrawSphere(c, 0.005f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0xFFFF0000u, 0);
  return true;
}

void DrawCursorMarks(Pelgin::TerrainCursor& record, int32_t nMouseX, int32_t nMouseY)
{
  if (Pelgin::Var::vistra::RenderTerrainCursor == 0)
    return;
  DrawTerrainCursor(record);
  // With bSelectable false, objects that cannot be selected are marked too. As no hit list is
  // passed, a precise-selection object takes precedence over the ray test. The call also refreshes
  // record.eye.
  if (Pelgin::GameObject* pObject = PickTerrainCursor(record, nMouseX, nMouseY, nullptr, nullptr, false, 0))
    DrawPickedObjectSphere(pObject->GetRenderObj());
}

} // namespace Vistra
