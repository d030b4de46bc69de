// The camera3p table: the third-person camera of the resolved view, active
// or not. Getters that fail to read their view return nothing.
#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace {

// Maps the camera3p script functions onto the third-person camera of a view. A call reads its
// arguments, finds the camera through Tp and then runs one camera method or writes one field;
// templates supply the shared bodies, with the method or field as a template argument. View index
// -1 stands for the current view. Without a layout Tp gives null, and setters then do nothing.
// Functions that use the shared readers report a bad view argument, while those that go through
// TpQuietView fall back to the current view silently.
ThirdPersonCam* Tp(int32_t nView)
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  return pLayout ? &pLayout->GetThirdPersonCam(nView) : nullptr;
}

// Reads [view] for a getter; null after a failed read or without views.
ThirdPersonCam* TpFromView(lua_State* L)
{
  int32_t nView = -1;
  return Pelgin::LuaCameraReadViewArg(L, nView) ? Tp(nView) : nullptr;
}

// The optional view of Reset, DetachObjects and AlignBehindCharacter: a
// failed read is not reported and means the current view.
ThirdPersonCam* TpQuietView(lua_State* L)
{
  int32_t nView = 0;
  if (lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TNUMBER)
    nView = int32_t(lua_tointeger(L, 1));
  // Script view 3 becomes index 2; 0, a negative number, a missing argument or a non-number
  // becomes -1.
  return Tp(nView < 1 ? -1 : nView - 1);
}

// The setter is a template argument rather than a parameter, so each instance keeps the plain
// lua_State* signature that the function table needs.
template <void (ThirdPersonCam::*Set)(const Corvel::Point&, int32_t), bool bPanZ = false> int TpSetPoint(lua_State* L)
{
  Corvel::Point pt;
  int32_t nTime = 0, nView = -1;
  if (!Pelgin::LuaCameraReadPointArg(L, pt, nTime, nView))
    return 0;
  // Only SetPan asks for this: a point that carries the InvalidZ marker pans with height 0, while
  // the other setters hand the marker on to the camera.
  if (bPanZ && pt.z == Corvel::InvalidZ)
    pt.z = 0;
  if (ThirdPersonCam* pCam = Tp(nView))
    (pCam->*Set)(pt, nTime);
  return 0;
}

template <Corvel::Point (ThirdPersonCam::*Get)() const> int TpGetPoint(lua_State* L)
{
  ThirdPersonCam* pCam = TpFromView(L);
  // Null covers both a failed read and an absent layout; in both cases the script gets no value.
  return pCam ? Pelgin::LuaReturnPoint(L, (pCam->*Get)()) : 0;
}

// The scale is applied to the value and not to the time. SetZoom uses 100, so a script zoom of 15
// reaches the camera as 1500.
template <void (ThirdPersonCam::*Set)(int32_t, int32_t), int32_t kScale = 1> int TpSetInt(lua_State* L)
{
  int32_t n = 0, nTime = 0, nView = -1;
  if (!Pelgin::LuaCameraReadIntArgs(L, n, nTime, nView))
    return 0;
  if (ThirdPersonCam* pCam = Tp(nView))
    (pCam->*Set)(n * kScale, nTime);
  return 0;
}

// Undoes the setter's scale with integer division, which drops the remainder: a camera zoom of
// 1550 is returned as 15.
template <int32_t (ThirdPersonCam::*Get)() const, int32_t kScale = 1> int TpGetInt(lua_State* L)
{
  ThirdPersonCam* pCam = TpFromView(L);
  return pCam ? Pelgin::LuaPushInt(L, (pCam->*Get)() / kScale) : 0;
}

int l_TpActivate(lua_State* L)
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  // Without an argument every view of the layout changes to this camera; with one, just the view
  // it names.
  if (lua_gettop(L) == 0) {
    for (int i = 0; pLayout && i < pLayout->GetViewCount(); ++i)
      pLayout->SetControllerByKind(i, kThirdPersonCamKind);
    return 0;
  }
  int32_t nView = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nView).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_Cam3pActivate", pError);
  // View 2 becomes index 1, and numbers below 1 become -1, the current view. The validity test
  // that follows keeps an out-of-range view from reaching the layout.
  int32_t nIndex = nView < 1 ? -1 : nView - 1;
  if (pLayout && pLayout->IsValidIndex(nIndex))
    pLayout->SetControllerByKind(nIndex, kThirdPersonCamKind);
  return 0;
}

int l_TpIsActive(lua_State* L)
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  // The tests run left to right, so the controller kind is asked for only once a layout and a
  // valid current view are known; otherwise the answer is false.
  return Pelgin::LuaPushBool(L, pLayout && pLayout->IsValidIndex(-1) &&
                                  pLayout->GetControllerKind(-1) == kThirdPersonCamKind);
}

int l_TpReset(lua_State* L)
{
  if (ThirdPersonCam* pCam = TpQuietView(L))
    pCam->Reset();
  return 0;
}

int l_TpDetachObjects(lua_State* L)
{
  if (ThirdPersonCam* pCam = TpQuietView(L))
    pCam->DetachObjects();
  return 0;
}

int l_TpAlignBehindCharacter(lua_State* L)
{
  if (ThirdPersonCam* pCam = TpQuietView(L))
    pCam->AlignBehindCharacter();
  return 0;
}

int l_TpGetYaw(lua_State* L)
{
  ThirdPersonCam* pCam = TpFromView(L);
  return pCam ? Pelgin::LuaPushInt(L, pCam->GetViewYaw()) : 0;
}

int l_TpGetPitch(lua_State* L)
{
  ThirdPersonCam* pCam = TpFromView(L);
  return pCam ? Pelgin::LuaPushInt(L, pCam->GetPitch()) : 0;
}

int l_TpSetDefaultView(lua_State* L)
{
  int32_t nView = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nView).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_SetDefaultView", pError);
  // This changes the layout's current view rather than a camera, so later calls that omit their
  // view argument resolve to the new one.
  if (Pelgin::ViewsLayout* pLayout = CameraLayout())
    pLayout->SetCurrentView(Pelgin::ViewIndexFromScript(nView));
  return 0;
}

int l_TpAttachObject(lua_State* L)
{
  uint32_t uHandle = 0;
  int32_t nView = -1;
  if (!Pelgin::LuaCameraReadObjectArg(L, uHandle, nView))
    return 0;
  // A handle of 0, which the reader gives for a null object, is passed on to the camera like any
  // other.
  if (ThirdPersonCam* pCam = Tp(nView))
    pCam->AttachObject(uHandle);
  return 0;
}

template <bool ThirdPersonCam::*Field> int TpSetSwitch(lua_State* L)
{
  bool b = false;
  int32_t nView = -1;
  if (!Pelgin::LuaCameraReadBoolArg(L, b, nView))
    return 0;
  if (ThirdPersonCam* pCam = Tp(nView))
    pCam->*Field = b;
  return 0;
}

int l_TpEnableMouseControl(lua_State* L)
{
  bool b = false;
  int32_t nView = -1;
  if (!Pelgin::LuaCameraReadBoolArg(L, b, nView))
    return 0;
  if (ThirdPersonCam* pCam = Tp(nView))
    pCam->SetMouseControl(b);
  return 0;
}

template <bool bEnable> int TpController(lua_State* L)
{
  int32_t nBit = 0, nView = -1;
  if (!Pelgin::LuaCameraReadIntArg(L, nBit, nView))
    return 0;
  ThirdPersonCam* pCam = Tp(nView);
  // The range must be checked before the shift, since shifting a 32-bit value by a negative count
  // or by 32 or more is undefined. Bit 3 gives the mask 8; a number outside 0 to 31 changes
  // nothing and reports nothing.
  if (!pCam || nBit < 0 || nBit > 31)
    return 0;
  if (bEnable)
    pCam->m_uControllerMask |= 1u << nBit;
  else
    pCam->m_uControllerMask &= ~(1u << nBit);
  return 0;
}

int l_TpDistanceAtPitch(lua_State* L)
{
  int32_t nPitch = 0, nView = -1;
  if (!Pelgin::LuaCameraReadIntArg(L, nPitch, nView))
    return 0;
  ThirdPersonCam* pCam = Tp(nView);
  // Without a camera this pushes 0, whereas a failed argument read above returns no value at all.
  return Pelgin::LuaPushInt(L, pCam ? pCam->DistanceAtPitch(nPitch) : 0);
}

int l_TpOverrideDefaultPitch(lua_State* L)
{
  bool bNow = false;
  int32_t nView = -1;
  // The Lua type of the first argument picks the form: a number sets the override, and anything
  // else is read as a bool.
  if (lua_type(L, 1) == LUA_TNUMBER) {
    int32_t nPitch = 0;
    if (!Pelgin::LuaCameraReadPitchArgs(L, nPitch, bNow, nView))
      return 0;
    if (ThirdPersonCam* pCam = Tp(nView))
      pCam->OverrideDefaultPitch(nPitch, bNow);
    return 0;
  }
  bool bKeep = false;
  // Only false clears the override. True is a valid argument that leaves the camera as it is.
  if (!Pelgin::LuaCameraReadPitchBoolArgs(L, bKeep, bNow, nView) || bKeep)
    return 0;
  if (ThirdPersonCam* pCam = Tp(nView))
    pCam->OverrideDefaultPitch(ThirdPersonCam::kNoPitchOverride, bNow);
  return 0;
}

const luaL_Reg k3pFunctions[] = {
  {"Activate", &l_TpActivate},
  {"IsActive", &l_TpIsActive},
  {"Reset", &l_TpReset},
  {"SetLookAt", &TpSetPoint<&ThirdPersonCam::SetLookAt>},
  {"GetLookAt", &TpGetPoint<&ThirdPersonCam::GetLookAt>},
  {"SetEye", &TpSetPoint<&ThirdPersonCam::SetEye>},
  {"GetEye", &TpGetPoint<&ThirdPersonCam::GetEye>},
  {"SetPan", &TpSetPoint<&ThirdPersonCam::SetPan, true>},
  {"GetPan", &TpGetPoint<&ThirdPersonCam::GetPan>},
  {"SetZoom", &TpSetInt<&ThirdPersonCam::SetZoom, 100>},
  {"GetZoom", &TpGetInt<&ThirdPersonCam::GetZoom, 100>},
  {"SetRoll", &TpSetInt<&ThirdPersonCam::SetRoll>},
  {"GetRoll", &TpGetInt<&ThirdPersonCam::GetRoll>},
  {"GetYaw", &l_TpGetYaw},
  {"GetPitch", &l_TpGetPitch},
  {"SetLookAtOffset", &TpSetPoint<&ThirdPersonCam::SetLookAtOffset>},
  {"GetLookAtOffset", &TpGetPoint<&ThirdPersonCam::GetLookAtOffset>},
  {"SetEyeOffset", &TpSetPoint<&ThirdPersonCam::SetEyeOffset>},
  {"GetEyeOffset", &TpGetPoint<&ThirdPersonCam::GetEyeOffset>},
  {"SetRollOffset", &TpSetInt<&ThirdPersonCam::SetRollOffset>},
  {"GetRollOffset", &TpGetInt<&ThirdPersonCam::GetRollOffset>},
  {"SetDefaultView", &l_TpSetDefaultView},
  {"AttachObject", &l_TpAttachObject},
  {"DetachObjects", &l_TpDetachObjects},
  {"EnableFollow", &TpSetSwitch<&ThirdPersonCam::m_bFollow>},
  {"EnableCollisionAdjust", &TpSetSwitch<&ThirdPersonCam::m_bCollisionAdjust>},
  {"EnableController", &TpController<true>},
  {"DisableController", &TpController<false>},
  {"EnableMouseControl", &l_TpEnableMouseControl},
  {"DistanceAtPitch", &l_TpDistanceAtPitch},
  {"OverrideDefaultPitch", &l_TpOverrideDefaultPitch},
  {"AlignBehindCharacter", &l_TpAlignBehindCharacter},
  {nullptr, nullptr},
};

} // namespace

void RegisterCamera3pTable(lua_State* L)
{
  // luaL_register leaves the library table on the stack, so the pop restores the caller's stack
  // height.
  luaL_register(L, "camera3p", k3pFunctions);
  lua_pop(L, 1);
}

} // namespace Vistra
