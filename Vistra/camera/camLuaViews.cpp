// The camera table (the views themselves) and the cameraFly and cameraMax
// tables, with the registration of all five tables.
#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace {

using Pelgin::LuaPushInt;
using Pelgin::ViewsLayout;

// Radians in one degree: scripts pass and get whole degrees, while the camera fields hold radians.
constexpr double kDegree = 0.017453292519943278;

void ClientSize(int32_t& nWidth, int32_t& nHeight)
{
  nWidth = Corvel::Terminal::GetClientWidth();
  nHeight = Corvel::Terminal::GetClientHeight();
}

// Atomic so that it can be swapped while another thread calls it. It is never null, because
// SetSceneSizeSource turns null into ClientSize.
std::atomic<SceneSizeSource> s_pSceneSize{&ClientSize};

// Gives null when the view argument can't be read or there is no layout, and each getter then
// pushes its own fallback. The pointer leads into the layout's own view, so callers use it at once
// and don't keep it.
const Transform* ViewTransformOf(lua_State* L, bool& bRead)
{
  int32_t nView = -1;
  bRead = Pelgin::LuaCameraReadViewArg(L, nView);
  ViewsLayout* pLayout = CameraLayout();
  return bRead && pLayout ? &pLayout->GetView(nView).transform : nullptr;
}

// Converts the view's position from metres to world units. Without a view the script gets the
// point (0, 0, 0), which looks the same as a camera at the origin.
int l_GetPos(lua_State* L)
{
  bool bRead;
  const Transform* pT = ViewTransformOf(L, bRead);
  return Pelgin::LuaReturnPoint(L, pT ? MetresToWorld(pT->position) : Corvel::Point(0, 0, 0));
}

int l_Lock(lua_State*)
{
  if (ViewsLayout* pLayout = CameraLayout())
    pLayout->LockCamera();
  return 0;
}

int l_Unlock(lua_State*)
{
  if (ViewsLayout* pLayout = CameraLayout())
    pLayout->UnlockCamera();
  return 0;
}

int l_IsLocked(lua_State* L)
{
  ViewsLayout* pLayout = CameraLayout();
  return Pelgin::LuaPushBool(L, pLayout && pLayout->IsCameraLocked(-1));
}

int l_GetYaw(lua_State* L)
{
  bool bRead;
  const Transform* pT = ViewTransformOf(L, bRead);
  if (!pT)
    return LuaPushInt(L, 0);
  // The scale by 4096 carries the fraction through the integer cast: a forward.x of 0.5 becomes
  // 2048, where a bare cast would give 0.
  int32_t nYaw = Corvel::ATan2(int32_t(pT->forward.y * 4096.0f), int32_t(pT->forward.x * 4096.0f));
  return LuaPushInt(L, Corvel::NormalizeAngle180(nYaw));
}

int l_GetPitch(lua_State* L)
{
  bool bRead;
  const Transform* pT = ViewTransformOf(L, bRead);
  if (!pT)
    return LuaPushInt(L, 0);
  const Corvel::Vec3F& f = pT->forward;
  float h = std::sqrt(f.x * f.x + f.y * f.y);
  // The z is negated so that a view tilted down passes a positive first argument. The division by
  // 60 truncates towards zero, and a negative result wraps into 0..359: -30 becomes 330.
  int32_t d = Corvel::ATan2(-int32_t(f.z * 4096.0f), int32_t(h * 4096.0f)) / 60;
  if (d < 0)
    d += 360;
  lua_pushnumber(L, lua_Number(uint32_t(d)));
  return 1;
}

int l_GetDirection(lua_State* L)
{
  bool bRead;
  const Transform* pT = ViewTransformOf(L, bRead);
  if (!pT)
    return Pelgin::LuaReturnPoint(L, Corvel::Point(1024, 0, 0));
  // Scales the forward vector to a length of 1024 for integer points: (0, 0.6, -0.8) gives (0,
  // 614, -819). A zero vector has no direction and would divide by zero, so it takes the same +x
  // fallback as a missing view.
  const Corvel::Vec3F& f = pT->forward;
  float fLen = Corvel::Vec3Length(f);
  if (fLen == 0.0f)
    return Pelgin::LuaReturnPoint(L, Corvel::Point(1024, 0, 0));
  return Pelgin::LuaReturnPoint(
    L, Corvel::Point(int32_t(f.x * 1024.0f / fLen), int32_t(f.y * 1024.0f / fLen), int32_t(f.z * 1024.0f / fLen)));
}

Camera* CameraOf(int32_t nView)
{
  ViewsLayout* pLayout = CameraLayout();
  return pLayout ? &pLayout->GetCamera(nView) : nullptr;
}

// Shared by both getters. The cast drops the fraction, so 59.7 degrees is pushed as 59, and a
// failed read or a missing layout pushes 0.
int PushFov(lua_State* L, bool bHorizontal)
{
  int32_t nView = -1;
  Camera* pCamera = Pelgin::LuaCameraReadViewArg(L, nView) ? CameraOf(nView) : nullptr;
  if (!pCamera)
    return LuaPushInt(L, 0);
  return LuaPushInt(L, int32_t(double(bHorizontal ? pCamera->m_fFovX : pCamera->m_fFovY) / kDegree));
}

int l_GetFovX(lua_State* L) { return PushFov(L, true); }
int l_GetFovY(lua_State* L) { return PushFov(L, false); }

int SetFov(lua_State* L, bool bHorizontal)
{
  int32_t nDegrees = 0, nView = -1;
  if (!Pelgin::LuaCameraReadIntArg(L, nDegrees, nView))
    return 0;
  Camera* pCamera = CameraOf(nView);
  if (!pCamera)
    return 0;
  // The given angle sets one axis and the other follows from the aspect through the tangents of
  // the half angles. With SetFovX(90) and an aspect of 2, tan 45 is 1, halved 0.5, so the vertical
  // angle is about 53 degrees.
  float fAngle = float(nDegrees * kDegree);
  if (bHorizontal) {
    pCamera->m_fFovX = fAngle;
    pCamera->m_fFovY = 2.0f * std::atan(std::tan(fAngle / 2.0f) / pCamera->m_fAspect);
  } else {
    pCamera->m_fFovY = fAngle;
    pCamera->m_fFovX = 2.0f * std::atan(std::tan(fAngle / 2.0f) * pCamera->m_fAspect);
  }
  // Must come after both angles are stored, so that the matrices are built from a matching pair.
  pCamera->UpdateMatrices();
  return 0;
}

int l_SetFovX(lua_State* L) { return SetFov(L, true); }
int l_SetFovY(lua_State* L) { return SetFov(L, false); }

// Pushes exactly one box on every path; it is the default-constructed one when the argument can't
// be read or there is no layout.
int l_GetViewport(lua_State* L)
{
  int32_t nView = -1;
  ViewsLayout* pLayout = CameraLayout();
  Corvel::Box box;
  if (Pelgin::LuaCameraReadViewArg(L, nView) && pLayout)
    box = pLayout->GetViewport(nView);
  Pelgin::LuaPushBoxValue(L, box);
  return 1;
}

int l_SetViewport(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  int32_t nView = -1;
  if (!Pelgin::LuaCameraReadBoxArg(L, pBox, nView) || !pBox)
    return 0;
  if (ViewsLayout* pLayout = CameraLayout())
    pLayout->SetViewport(nView, *pBox);
  return 0;
}

int l_GetViewCount(lua_State* L)
{
  int32_t nView = -1;
  ViewsLayout* pLayout = CameraLayout();
  // The view index doesn't affect the count, but the argument still has to be readable, otherwise
  // 0 is pushed.
  bool bRead = Pelgin::LuaCameraReadViewArg(L, nView);
  return LuaPushInt(L, bRead && pLayout ? pLayout->GetViewCount() : 0);
}

// The count belongs to the whole layout, so the view index read along with it plays no part.
int l_SetViewCount(lua_State* L)
{
  int32_t nCount = 0, nView = -1;
  if (!Pelgin::LuaCameraReadIntArg(L, nCount, nView))
    return 0;
  if (ViewsLayout* pLayout = CameraLayout())
    pLayout->SetViewCount(nCount);
  return 0;
}

int l_GetSceneSize(lua_State* L)
{
  int32_t nWidth = 0, nHeight = 0;
  // Loads the source once and calls it; the zeros above stand if it writes nothing. The script
  // receives two results, width first.
  s_pSceneSize.load()(nWidth, nHeight);
  LuaPushInt(L, nWidth);
  return 1 + LuaPushInt(L, nHeight);
}

int l_Deactivate(lua_State* L)
{
  ViewsLayout* pLayout = CameraLayout();
  // Without arguments every view loses its controller; with one, only that view does. A null
  // layout ends the loop before its first pass.
  if (lua_gettop(L) == 0) {
    for (int i = 0; pLayout && i < pLayout->GetViewCount(); ++i)
      pLayout->SetViewController(nullptr, i);
    return 0;
  }
  int32_t nView = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nView).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraDeactivate", pError);
  // The script's number is converted to a layout index before the check, and an index that isn't
  // valid is ignored without an error.
  if (pLayout && pLayout->IsValidIndex(Pelgin::ViewIndexFromScript(nView)))
    pLayout->SetViewController(nullptr, Pelgin::ViewIndexFromScript(nView));
  return 0;
}

// GetEye is a second name for GetPos. The null pair ends the list for luaL_register, so new
// entries go before it.
const luaL_Reg kCameraFunctions[] = {
  {"GetPos", &l_GetPos},           {"GetEye", &l_GetPos},           {"Lock", &l_Lock},
  {"Unlock", &l_Unlock},           {"IsLocked", &l_IsLocked},       {"GetYaw", &l_GetYaw},
  {"GetPitch", &l_GetPitch},       {"GetDirection", &l_GetDirection}, {"GetFovX", &l_GetFovX},
  {"GetFovY", &l_GetFovY},         {"SetFovX", &l_SetFovX},         {"SetFovY", &l_SetFovY},
  {"GetViewport", &l_GetViewport}, {"SetViewport", &l_SetViewport}, {"GetViewCount", &l_GetViewCount},
  {"SetViewCount", &l_SetViewCount}, {"GetSceneSize", &l_GetSceneSize}, {"Deactivate", &l_Deactivate},
  {nullptr, nullptr},
};

// Each view's controller of the kind, in index order.
void ActivateKind(int nKind)
{
  ViewsLayout* pLayout = CameraLayout();
  for (int i = 0; pLayout && i < pLayout->GetViewCount(); ++i)
    pLayout->SetControllerByKind(i, nKind);
}

// The order of the tests matters: the controller kind is asked for only once the layout exists and
// index -1 is known to be valid.
bool IsActiveKind(lua_State* L, int nKind)
{
  ViewsLayout* pLayout = CameraLayout();
  return Pelgin::LuaPushBool(L, pLayout && pLayout->IsValidIndex(-1) && pLayout->GetControllerKind(-1) == nKind);
}

// The pos, lookat [, time] of the SetCamera family; the time is read only.
const char* ReadPosLookAt(lua_State* L, Corvel::Point& pos, Corvel::Point& lookAt)
{
  int32_t nTime = 0;
  // The argument count chooses the signature, so a call with two points isn't asked for a time.
  // When a third argument is given it must read as an integer, or the whole call fails.
  if (lua_gettop(L) <= 2)
    return Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point>(L, &pos, &lookAt).pError;
  return Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, int32_t>(L, &pos, &lookAt, &nTime).pError;
}

// Null when there is no layout, no controller in the view, or a controller of another class. The
// SetCamera functions therefore do nothing unless their own camera is active in that view.
template <class T> T* ActiveOfKind(int nView)
{
  ViewsLayout* pLayout = CameraLayout();
  return pLayout ? dynamic_cast<T*>(pLayout->GetController(nView)) : nullptr;
}

// Activation puts the kind into all views, while IsActive and SetCamera look at view -1 alone.
int l_FlyActivate(lua_State*) { ActivateKind(kFlyingCamKind); return 0; }
int l_FlyIsActive(lua_State* L) { return IsActiveKind(L, kFlyingCamKind); }
int l_FlySetCamera(lua_State* L)
{
  Corvel::Point pos, lookAt;
  if (const char* pError = ReadPosLookAt(L, pos, lookAt))
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetPosLookAt", pError);
  if (FlyingCam* pCam = ActiveOfKind<FlyingCam>(-1))
    pCam->SetCamera(pos, lookAt);
  return 0;
}

int l_MaxActivate(lua_State*) { ActivateKind(kMaxCamKind); return 0; }
int l_MaxIsActive(lua_State* L) { return IsActiveKind(L, kMaxCamKind); }

// The precise flag changes only the unit of both points: MaxCam::SetCamera then reads them as
// thousandths of world units.
int MaxSetCamera(lua_State* L, bool bPrecise)
{
  Corvel::Point pos, lookAt;
  if (const char* pError = ReadPosLookAt(L, pos, lookAt))
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetPosLookAt", pError);
  if (MaxCam* pCam = ActiveOfKind<MaxCam>(-1))
    pCam->SetCamera(pos, lookAt, bPrecise);
  return 0;
}

int l_MaxSetCamera(lua_State* L) { return MaxSetCamera(L, false); }
int l_MaxSetCameraPrecise(lua_State* L) { return MaxSetCamera(L, true); }

int l_MaxSetCameraEx(lua_State* L)
{
  int32_t nView = 0, nTime = 0;
  Corvel::Point pos, lookAt;
  // The leading view number shifts the limit to three arguments, against two in ReadPosLookAt.
  const char* pError = lua_gettop(L) <= 3
                         ? Pelgin::LuaReadArgs<int32_t, Corvel::Point, Corvel::Point>(L, &nView, &pos, &lookAt).pError
                         : Pelgin::LuaReadArgs<int32_t, Corvel::Point, Corvel::Point, int32_t>(L, &nView, &pos, &lookAt,
                                                                                                 &nTime).pError;
  if (pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetPosLookAtEx", pError);
  ViewsLayout* pLayout = CameraLayout();
  if (!pLayout || Pelgin::ViewIndexFromScript(nView) >= pLayout->GetViewCount())
    return 0;
  if (MaxCam* pCam = ActiveOfKind<MaxCam>(Pelgin::ViewIndexFromScript(nView)))
    pCam->SetCamera(pos, lookAt, false);
  return 0;
}

int l_MaxGetPosLookAt(lua_State* L)
{
  // MaxCam::GetPosLookAt leaves its outputs alone without a view, so these InvalidZ points are
  // what the script gets then, and also when no max camera is active.
  Corvel::Point eye(0, 0, Corvel::InvalidZ), lookAt(0, 0, Corvel::InvalidZ);
  if (MaxCam* pCam = ActiveOfKind<MaxCam>(-1))
    pCam->GetPosLookAt(eye, lookAt);
  Pelgin::LuaReturnPoint(L, eye);
  return 1 + Pelgin::LuaReturnPoint(L, lookAt);
}

int l_MaxSetPositionLookatAndRoll(lua_State* L)
{
  Corvel::Point pos, lookAt;
  int32_t nRoll = 0;
  if (const char* pError = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, int32_t>(L, &pos, &lookAt, &nRoll).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaSetPositionLookatAndRoll", pError);
  // Addresses the layout's max camera directly, so it need not be the active controller as it must
  // for SetCamera. The roll arrives in sixtieths of a degree: 5400 is 90 degrees, about 1.571
  // radians.
  if (ViewsLayout* pLayout = CameraLayout())
    pLayout->GetMaxCam().SetPositionLookatAndRoll(pos, lookAt, float(nRoll) * 0.016666668f * float(kDegree));
  return 0;
}

const luaL_Reg kFlyFunctions[] = {
  {"Activate", &l_FlyActivate}, {"IsActive", &l_FlyIsActive}, {"SetCamera", &l_FlySetCamera}, {nullptr, nullptr},
};

const luaL_Reg kMaxFunctions[] = {
  {"Activate", &l_MaxActivate},
  {"IsActive", &l_MaxIsActive},
  {"SetCamera", &l_MaxSetCamera},
  {"SetCameraEx", &l_MaxSetCameraEx},
  {"SetCameraPrecise", &l_MaxSetCameraPrecise},
  {"GetPosLookAt", &l_MaxGetPosLookAt},
  {"SetPositionLookatAndRoll", &l_MaxSetPositionLookatAndRoll},
  {nullptr, nullptr},
};

} // namespace

// Each call loads the shared pointer anew and may return null. Keep the result in a local and test
// that, so that the test and the use see the same layout.
ViewsLayout* CameraLayout()
{
  return Pelgin::g_pViewsLayout.load();
}

// Null restores the client size, which lets l_GetSceneSize call the source without a test.
void SetSceneSizeSource(SceneSizeSource pSource)
{
  s_pSceneSize = pSource ? pSource : &ClientSize;
}

void RegisterCameraTable(lua_State* L)
{
  // luaL_register leaves the table on the stack; the pop keeps the caller's stack level.
  luaL_register(L, "camera", kCameraFunctions);
  lua_pop(L, 1);
}

// Registers cameraFly alone; RegisterCameraLua adds cameraMax itself, after the other tables.
void RegisterCameraFlyMaxTables(lua_State* L)
{
  luaL_register(L, "cameraFly", kFlyFunctions);
  lua_pop(L, 1);
}

void RegisterCameraLua(lua_State* L)
{
  RegisterCameraTable(L);
  RegisterCameraRtsTable(L);
  RegisterCameraFlyMaxTables(L);
  RegisterCamera3pTable(L);
  luaL_register(L, "cameraMax", kMaxFunctions);
  lua_pop(L, 1);
}

} // namespace Vistra
