// The default camera world: the current realm's terrain, camera collision,
// the handle table and the terminal.
#include "Vistra/camera/camWorld.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crXInput.h"
#include "Pelgin/collide/colCamera.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/camera/camSelection.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovPicking.h"

namespace Vistra {

namespace {

// Answers the cameras' questions by passing them to the realm's terrain, the handle table, the
// terminal and the pad service, with a neutral value where the terrain, handle table or pad
// service is absent; a terrain that is not initialised counts as none. The clocks, the editor
// switch and the save version come from hooks that the shell stores in atomics. GetCameraWorld
// hands out the installed world or the static default, and the border functions ask through it, so
// an installed world changes their results too.
Pelgin::Terrain* CurrentTerrain()
{
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

// Each reader loads its hook once into a local, then tests and calls that copy, so a hook cleared
// in between cannot become a null call.
std::atomic<int32_t (*)()> s_pGameTime{nullptr}, s_pRealTime{nullptr};
std::atomic<bool (*)()> s_pEditorActive{nullptr};
std::atomic<uint32_t (*)()> s_pSaveVersion{nullptr};

// Has no fields of its own, so the build and script threads share one instance without a lock
// here. The pad queries are not overridden and use the base versions.
class DefaultCameraWorld : public ICameraWorld
{
public:
  bool HasTerrain() override { return CurrentTerrain() != nullptr; }
  int32_t MapWidth() override
  {
    Pelgin::Terrain* pTerrain = CurrentTerrain();
    return pTerrain ? pTerrain->m_nMapWidth : 0;
  }
  int32_t MapHeight() override
  {
    Pelgin::Terrain* pTerrain = CurrentTerrain();
    return pTerrain ? pTerrain->m_nMapHeight : 0;
  }
  int32_t GroundHeight(const Corvel::Point& p) override
  {
    Pelgin::Terrain* pTerrain = CurrentTerrain();
    return pTerrain ? pTerrain->GetMaxHeightAt(p) : 0;
  }
  int32_t SampleHeight(const Corvel::Point& p) override
  {
    Pelgin::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain)
      return 0;
    return pTerrain->SampleHeight(p, pTerrain->m_pHeightMap, pTerrain->m_nHeightMapWidth, pTerrain->m_nHeightMapHeight,
                                  Pelgin::Terrain::kHeightTile);
  }
  bool Collide(Corvel::Point& eye, const Corvel::Point& look, int32_t nMinLookAt, int32_t nMinObstacle,
               int32_t nMinTerrain) override
  {
    // The collision samples the realm's terrain; without one the eye stays.
    if (!CurrentTerrain())
      return false;
    return Pelgin::CameraCollide(eye, look, nMinLookAt, nMinObstacle, nMinTerrain);
  }
  bool IsEditorActive() override
  {
    bool (*pHook)() = s_pEditorActive.load();
    return pHook && pHook();
  }
  int32_t GameTime() override
  {
    int32_t (*pHook)() = s_pGameTime.load();
    return pHook ? pHook() : 0;
  }
  int32_t RealTime() override
  {
    int32_t (*pHook)() = s_pRealTime.load();
    return pHook ? pHook() : 0;
  }
  bool GetObject(uint32_t uHandle, int32_t nTime, CameraObjectState& out) override
  {
    Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
    // Handle 0, a missing manager and a freed object all give false and leave out untouched. An
    // object that still resolves gives true even when flagged as destroyed, so callers must test
    // uGameFlags themselves.
    const Pelgin::GameObject* pObject = pHandles && uHandle ? pHandles->Resolve(uHandle) : nullptr;
    if (!pObject)
      return false;
    out.pos = pObject->GetVisualTransform(nTime, false);
    out.nAngle = pObject->GetVisualAngle(nTime);
    out.uGameFlags = pObject->GetGameFlags();
    return true;
  }
  bool GetSelectionSphere(Corvel::Vec3F& centre, float& fRadius) override
  {
    return SelectionSphere(IsEditorActive(), centre, fRadius);
  }
  bool CursorWorldPoint(Corvel::Point& out) override
  {
    Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load();
    return pLayout && CursorWorldPointInView(pLayout->GetView(-1), Corvel::Terminal::GetMousePos(), ClientWidth(),
                                             ClientHeight(), out);
  }

  bool IsWindowActive() override { return Corvel::Terminal::IsActive(); }
  // Key 0 counts as not pressed and never reaches the terminal.
  bool IsKeyDown(int32_t nKey) override { return nKey != 0 && Corvel::Terminal::IsKeyDown(nKey); }
  bool IsLeftButtonDown() override { return Corvel::Terminal::IsLeftButtonDown(); }
  bool IsMiddleButtonDown() override { return Corvel::Terminal::IsMiddleButtonDown(); }
  void GetMouseRelPos(float& fX, float& fY) override { Corvel::Terminal::GetMouseRelPos(fX, fY); }
  void SetMouseRelPos(float fX, float fY) override { Corvel::Terminal::SetMouseRelPos(fX, fY); }
  void GetCursorClientPos(int32_t& nX, int32_t& nY) override { Corvel::Terminal::GetCursorClientPos(nX, nY); }
  void SetCursorClientPos(int32_t nX, int32_t nY) override { Corvel::Terminal::SetCursorClientPos(nX, nY); }
  void CenterCursor() override { Corvel::Terminal::CenterCursor(); }
  int32_t ClientWidth() override { return Corvel::Terminal::GetClientWidth(); }
  int32_t ClientHeight() override { return Corvel::Terminal::GetClientHeight(); }
  void SetCursorHidden(bool bHidden) override
  {
    if (bHidden)
      Corvel::Terminal::HideCursor();
    else
      Corvel::Terminal::ShowCursor();
  }
};

DefaultCameraWorld s_DefaultWorld;
// Null stands for s_DefaultWorld.
std::atomic<ICameraWorld*> s_pWorld{nullptr};

} // namespace

bool CursorWorldPointInView(const Pelgin::LayoutView& view, const Corvel::Point& mouse, int32_t nWidth,
                            int32_t nHeight, Corvel::Point& out)
{
  // A NaN position marks a view that no controller has placed. On false, out is not written.
  if (nWidth <= 0 || nHeight <= 0 || std::isnan(view.transform.position.x))
    return false;
  // The frame's camera gets the view's transform only at the next tick: a
  // controller that has just moved the view asks through the moved one.
  Camera camera = view.camera;
  camera.m_Transform = view.transform;
  out = ScreenToWorld(camera, mouse.x, mouse.y, nWidth, nHeight, nullptr);
  return true;
}

// Tells only that the service exists; a pad may still be disconnected. The queries below each hold
// a counted reference, which keeps the service alive during the call.
bool ICameraWorld::HasPadService() { return Corvel::GetXInput() != nullptr; }

uint32_t ICameraWorld::PadCount()
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads ? pPads->GetPadCount() : 0;
}

bool ICameraWorld::IsPadConnected(uint32_t uPad)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads && pPads->IsConnected(uPad);
}

Corvel::Point ICameraWorld::PadLeftStick(uint32_t uPad)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads ? pPads->GetLeftStick(uPad) : Corvel::Point(0, 0, Corvel::InvalidZ);
}

Corvel::Point ICameraWorld::PadRightStick(uint32_t uPad)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads ? pPads->GetRightStick(uPad) : Corvel::Point(0, 0, Corvel::InvalidZ);
}

int32_t ICameraWorld::PadRightTrigger(uint32_t uPad)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads ? pPads->GetRightTrigger(uPad) : 0;
}

bool ICameraWorld::IsPadButtonHeld(uint32_t uPad, uint16_t uMask)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  return pPads && pPads->IsButtonHeld(uPad, uMask);
}

int32_t ICameraWorld::PadTriggerThreshold()
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  // Without a service PadRightTrigger gives 0, so a trigger compared with this 30 reads as
  // released.
  return pPads ? pPads->GetTriggerThreshold() : 30;
}

void SetCameraWorldHooks(const CameraWorldHooks& hooks)
{
  // The four are stored one by one, not as a set, which is why this belongs at start-up. A null
  // member brings back that hook's default answer.
  s_pGameTime = hooks.pGameTime;
  s_pRealTime = hooks.pRealTime;
  s_pEditorActive = hooks.pEditorActive;
  s_pSaveVersion = hooks.pSaveVersion;
}

uint32_t GetCameraSaveVersion()
{
  uint32_t (*pHook)() = s_pSaveVersion.load();
  return pHook ? pHook() : 7;
}

ICameraWorld& GetCameraWorld()
{
  // Pairs with the release store in SetCameraWorld: a thread that sees the new pointer also sees
  // the world fully built.
  ICameraWorld* pWorld = s_pWorld.load(std::memory_order_acquire);
  return pWorld ? *pWorld : s_DefaultWorld;
}

// Keeps the bare pointer and takes no ownership. The caller must keep the world alive until it is
// replaced and no thread still uses a reference from GetCameraWorld.
void SetCameraWorld(ICameraWorld* pWorld)
{
  s_pWorld.store(pWorld, std::memory_order_release);
}

float GetCameraBorder()
{
  ICameraWorld& world = GetCameraWorld();
  float fBorder = float(world.IsEditorActive() ? int32_t(Pelgin::Var::const_::EditorCameraBorder)
                                               : int32_t(Pelgin::Var::const_::GameCameraBorder));
  if (!world.HasTerrain())
    return fBorder;
  // The sides are in 1/100 m and the border in metres, so 0.0025 means a quarter of the side:
  // 40000 units are 400 m and the limit is 100 m. The two borders together thus take at most half
  // the map.
  float fLimit = 0.0025f * float(std::min(world.MapWidth(), world.MapHeight()));
  return fBorder > fLimit ? fLimit : fBorder;
}

Corvel::Point ClampToCameraBorder(const Corvel::Point& pt)
{
  ICameraWorld& world = GetCameraWorld();
  if (!world.HasTerrain())
    return pt;
  float fBorder = GetCameraBorder();
  // Works in metres. On a map 40000 wide with a border of 10, an x of 500 becomes 5, is raised to
  // 10 and returns as 1000; 39800 is held to 390 and returns as 39000. The quarter limit in
  // GetCameraBorder keeps the lower bound below the upper.
  float fX = std::min(std::max(float(pt.x) * 0.01f, fBorder), float(world.MapWidth()) * 0.01f - fBorder);
  float fY = std::min(std::max(float(pt.y) * 0.01f, fBorder), float(world.MapHeight()) * 0.01f - fBorder);
  // The cast cuts off fractions, so the 0.1 lets a product such as 1233.99 come back as 1234
  // instead of 1233.
  auto toWorld = [](float v) { return int32_t(v * 100.0f + 0.1f); };
  // The InvalidZ marker is passed through unscaled, since rounding through float could change it.
  return Corvel::Point(toWorld(fX), toWorld(fY), pt.z == Corvel::InvalidZ ? pt.z : toWorld(float(pt.z) * 0.01f));
}

} // namespace Vistra
