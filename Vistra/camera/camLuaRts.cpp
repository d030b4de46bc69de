// The cameraRTS table: the current view's own strategy camera.
#include <cmath>
#include <cstdio>

#include "lua.hpp"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace {

using Pelgin::LuaPushInt;

// Lets scripts configure, move and query the strategy camera. Rts finds the layout's strategy
// camera whether or not it drives the view, and serves the settings and most queries; ActiveRts
// finds it only while it is the current controller, and serves SetCamera, SetCameraPrecise and
// GetPosLookAt. The camera works in metres, seconds, radians and zoom factors, while scripts use
// world units of a hundredth of a metre, milliseconds, degrees and thousandths, so the functions
// convert on the way in and out. Without a camera, setters do nothing and queries generally return
// a fallback.
constexpr float kRtsDegree = 3.14159265f / 180.0f;

RtsCam* Rts()
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  return pLayout ? &pLayout->GetRtsCam() : nullptr;
}

RtsCam* ActiveRts()
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  // The cast gives null when there is no controller or when it is of another kind, so callers need
  // just one test.
  return pLayout ? dynamic_cast<RtsCam*>(pLayout->GetController(-1)) : nullptr;
}

// A number, or a string "%f" reads a value from.
bool RtsToFloat(lua_State* L, int nIndex, float& f)
{
  // The exact type is tested, so a numeric string goes through sscanf, which also accepts trailing
  // text: "12.5m" reads as 12.5.
  if (lua_type(L, nIndex) == LUA_TNUMBER) {
    f = float(lua_tonumber(L, nIndex));
    return true;
  }
  return lua_type(L, nIndex) == LUA_TSTRING && std::sscanf(lua_tostring(L, nIndex), "%f", &f) == 1;
}

// Looks the keys up in the table at nTable and hands their values to apply
// when every one passes the test; the stack is left as it was.
template <int N, class Apply> void ReadGroup(lua_State* L, int nTable, const char* const (&keys)[N], bool bFloat,
                                             Apply apply)
{
  float values[N];
  bool bAll = true;
  for (int i = 0; i < N; ++i) {
    // Each lookup pushes one value, nil for an absent key, which is why exactly N are popped at
    // the end. nTable must be a positive index, because a negative one would point elsewhere after
    // the first push.
    lua_getfield(L, nTable, keys[i]);
    // Once a key fails, bAll stays false and the later values are left unset; apply is then not
    // called, so they are not read.
    bAll = bAll && (bFloat ? RtsToFloat(L, -1, values[i]) : lua_type(L, -1) == LUA_TNUMBER);
    if (bAll && !bFloat)
      values[i] = float(lua_tonumber(L, -1));
  }
  lua_pop(L, N);
  if (bAll)
    apply(values);
}

// Keeps the eye's height and puts it straight behind the look-at point along y: look-at (50, 40)
// with distance 10 gives eye (50, 30).
void PutEyeSouth(RtsCam& cam)
{
  cam.m_Eye.x = cam.m_LookAt.x;
  cam.m_Eye.y = cam.m_LookAt.y - cam.m_fLookatDist;
}

// A group is applied whole or not at all: a table with MinHeight but no MaxHeight changes neither.
// Keys outside a complete group keep the camera's present values, so a partial table is valid.
void ApplyProperties(lua_State* L, int t, RtsCam& cam)
{
  static const char* const kHeights[] = {"MinHeight", "MaxHeight"};
  static const char* const kInvert[] = {"InvertX", "InvertY"};
  static const char* const kInertia[] = {"HeightInertia"};
  static const char* const kSpeeds[] = {"MoveSpeedNormal", "MoveSpeedFast"};
  static const char* const kRotate[] = {"RotateSpeed"};
  static const char* const kDist[] = {"LookatDist"};
  static const char* const kRadii[] = {"LowRotationRadius", "HighRotationRadius"};
  static const char* const kYaw[] = {"CameraYawRestore"};
  static const char* const kUpDown[] = {"UpDownSpeed"};
  static const char* const kZoom[] = {"MinZoom", "MaxZoom"};
  ReadGroup(L, t, kHeights, true, [&](float* v) { cam.m_fMinHeight = v[0], cam.m_fMaxHeight = v[1]; });
  // These flags must be numbers; a Lua true fails the type test and leaves both as they were.
  ReadGroup(L, t, kInvert, false, [&](float* v) { cam.m_bInvertX = v[0] != 0.0f, cam.m_bInvertY = v[1] != 0.0f; });
  ReadGroup(L, t, kInertia, false, [&](float* v) { cam.m_fHeightInertia = v[0]; });
  ReadGroup(L, t, kSpeeds, false, [&](float* v) { cam.m_fMoveSpeedNormal = v[0], cam.m_fMoveSpeedFast = v[1]; });
  ReadGroup(L, t, kRotate, false, [&](float* v) { cam.m_fRotateSpeed = v[0]; });
  // Applied before CameraYawRestore, because PutEyeSouth places the eye by the look-at distance.
  ReadGroup(L, t, kDist, false, [&](float* v) { cam.SetLookatDist(v[0]); });
  ReadGroup(L, t, kRadii, false, [&](float* v) { cam.m_fLowRotationRadius = v[0], cam.m_fHighRotationRadius = v[1]; });
  ReadGroup(L, t, kYaw, false, [&](float* v) {
    cam.m_bCameraYawRestore = v[0] != 0.0f;
    if (cam.m_bCameraYawRestore)
      PutEyeSouth(cam);
  });
  ReadGroup(L, t, kUpDown, false, [&](float* v) { cam.m_nUpDownSpeed = int32_t(v[0]); });
  // Scripts give thousandths, so 500 is stored as 0.5.
  ReadGroup(L, t, kZoom, false, [&](float* v) { cam.m_fMinZoom = v[0] * 0.001f, cam.m_fMaxZoom = v[1] * 0.001f; });
}

int l_RtsSetProperties(lua_State* L)
{
  if (lua_gettop(L) != 1) {
    Pelgin::LuaReportError(L, 1, "Invalid number of arguments for function 'CameraRTS.SetProperties'");
    return 0;
  }
  if (!lua_istable(L, 1)) {
    Pelgin::LuaReportError(L, 1, "'CameraRTS.SetProperties' - table expected as parameter");
    return 0;
  }
  if (RtsCam* pCam = Rts())
    ApplyProperties(L, 1, *pCam);
  return 0;
}

int l_RtsActivate(lua_State* L)
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  // Every view is switched, but the properties read below go only to the camera that Rts returns.
  for (int i = 0; pLayout && i < pLayout->GetViewCount(); ++i)
    pLayout->SetControllerByKind(i, kRtsCamKind);
  bool bEditor = GetCameraWorld().IsEditorActive();
  lua_getglobal(L, bEditor ? "editor" : "vistra");
  lua_getfield(L, -1, bEditor ? "Camera" : "RTSCamera");
  // Dropping the outer table leaves the settings table as the single stack entry. SetProperties
  // insists on exactly one argument, so this works only when Activate itself was called without
  // any.
  lua_remove(L, -2);
  return l_RtsSetProperties(L);
}

int l_RtsIsActive(lua_State* L)
{
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  return Pelgin::LuaPushBool(L, pLayout && pLayout->IsValidIndex(-1) && pLayout->GetControllerKind(-1) == kRtsCamKind);
}

int l_RtsPrepareUnlocking(lua_State* L)
{
  int32_t nTime = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nTime).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraPrepareUnlocking", pError);
  if (RtsCam* pCam = Rts())
    pCam->PrepareUnlocking(float(nTime) * 0.001f);
  return 0;
}

int l_RtsSetYawRestore(lua_State* L)
{
  bool b = false;
  if (const char* pError = Pelgin::LuaReadArgs<bool>(L, &b).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetYawRestore", pError);
  if (RtsCam* pCam = Rts()) {
    // Switching the restore on moves the eye at once; switching it off leaves the eye where it is.
    if (b)
      PutEyeSouth(*pCam);
    pCam->m_bCameraYawRestore = b;
  }
  return 0;
}

int l_RtsGetYawRestore(lua_State* L)
{
  RtsCam* pCam = Rts();
  return Pelgin::LuaPushBool(L, pCam && pCam->m_bCameraYawRestore);
}

int l_RtsIsMoving(lua_State* L)
{
  RtsCam* pCam = Rts();
  return Pelgin::LuaPushBool(L, pCam && pCam->IsMoving());
}

int RtsSetCamera(lua_State* L, bool bPrecise)
{
  Corvel::Point pos, lookAt;
  int32_t nTime = 0;
  const char* pError =
    lua_gettop(L) <= 2
      ? Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point>(L, &pos, &lookAt).pError
      : Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, int32_t>(L, &pos, &lookAt, &nTime).pError;
  if (pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetPosLookAt", pError);
  // While another kind of controller drives the current view, the call is accepted but has no
  // effect.
  if (RtsCam* pCam = ActiveRts())
    pCam->SetCamera(pos, lookAt, float(nTime) * 0.001f, bPrecise);
  return 0;
}

int l_RtsSetCamera(lua_State* L) { return RtsSetCamera(L, false); }
int l_RtsSetCameraPrecise(lua_State* L) { return RtsSetCamera(L, true); }

int RtsReturnPair(lua_State* L, const Corvel::Point& a, const Corvel::Point& b)
{
  Pelgin::LuaReturnPoint(L, a);
  // Each point counts as one Lua result, so the pair makes two.
  return 1 + Pelgin::LuaReturnPoint(L, b);
}

int l_RtsGetPosLookAt(lua_State* L)
{
  // These values are what the script gets when the strategy camera is not active: the origin with
  // an invalid height.
  Corvel::Point eye(0, 0, Corvel::InvalidZ), lookAt(0, 0, Corvel::InvalidZ);
  if (RtsCam* pCam = ActiveRts())
    pCam->GetPosLookAt(eye, lookAt);
  return RtsReturnPair(L, eye, lookAt);
}

int l_RtsGetFramePosLookAt(lua_State* L)
{
  RtsCam* pCam = Rts();
  if (!pCam)
    return RtsReturnPair(L, Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ));
  Corvel::Point eye = MetresToWorld(pCam->m_Eye);
  // The layout needs no null test here, since Rts has already found a camera in it.
  FrameController* pActive = CameraLayout()->GetController(-1);
  // The eye comes from the transform of the view being driven, whatever kind of controller is
  // active, while the look-at point is still the strategy camera's own.
  if (pActive && pActive->GetView())
    eye = MetresToWorld(pActive->GetView()->transform.position);
  return RtsReturnPair(L, eye, MetresToWorld(pCam->m_LookAt));
}

int l_RtsGetViewPos(lua_State* L)
{
  int32_t nView = -1;
  Pelgin::ViewsLayout* pLayout = CameraLayout();
  // The argument is read first, so a bad one is reported even without a layout. Both failures
  // return the origin instead of nothing.
  if (!Pelgin::LuaCameraReadViewArg(L, nView) || !pLayout)
    return Pelgin::LuaReturnPoint(L, Corvel::Point(0, 0, 0));
  return Pelgin::LuaReturnPoint(L, MetresToWorld(pLayout->GetView(nView).transform.position));
}

int l_RtsGetLookAt(lua_State* L)
{
  RtsCam* pCam = Rts();
  return Pelgin::LuaReturnPoint(L, pCam ? MetresToWorld(pCam->m_LookAt) : Corvel::Point(0, 0, 0));
}

int RtsPushTwo(lua_State* L, int32_t a, int32_t b)
{
  LuaPushInt(L, a);
  return 1 + LuaPushInt(L, b);
}

int l_RtsGetRotationRadius(lua_State* L)
{
  RtsCam* pCam = Rts();
  // The radii are cut to whole numbers without the factor of 100 that the heights and the look-at
  // distance get.
  return pCam ? RtsPushTwo(L, int32_t(pCam->m_fLowRotationRadius), int32_t(pCam->m_fHighRotationRadius)) : RtsPushTwo(L, 0, 0);
}

int l_RtsInvertMouse(lua_State* L)
{
  bool bX = false, bY = false;
  if (const char* pError = Pelgin::LuaReadArgs<bool, bool>(L, &bX, &bY).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaCameraSetInvMouse", pError);
  if (RtsCam* pCam = Rts())
    pCam->m_bInvertX = bX, pCam->m_bInvertY = bY;
  return 0;
}

int l_RtsGetHeightInterval(lua_State* L)
{
  RtsCam* pCam = Rts();
  return pCam ? RtsPushTwo(L, int32_t(pCam->m_fMinHeight * 100.0f), int32_t(pCam->m_fMaxHeight * 100.0f))
              : RtsPushTwo(L, 0, 0);
}

int l_RtsGetHeight(lua_State* L)
{
  RtsCam* pCam = Rts();
  // Both heights are converted before the subtraction, so the result matches the difference
  // between the points scripts see: 20 m over 5 m gives 2000 - 500 = 1500.
  return LuaPushInt(L, pCam ? MetresToWorld(pCam->m_Eye.z) - MetresToWorld(pCam->m_LookAt.z) : 0);
}

int l_RtsGetLookatDist(lua_State* L)
{
  RtsCam* pCam = Rts();
  return LuaPushInt(L, pCam ? int32_t(pCam->m_fLookatDist * 100.0f) : 0);
}

int l_RtsGetYaw(lua_State* L)
{
  RtsCam* pCam = Rts();
  if (!pCam)
    return LuaPushInt(L, 0);
  Corvel::Point eye = MetresToWorld(pCam->m_Eye), lookAt = MetresToWorld(pCam->m_LookAt);
  // With x as the first argument, the angle is 0 toward +y and grows toward +x. An eye placed by
  // PutEyeSouth therefore has yaw 0, and looking along +x gives 90.
  double a = std::atan2(double(lookAt.x) - eye.x, double(lookAt.y) - eye.y);
  return LuaPushInt(L, int32_t(a * 57.295826));
}

int l_RtsRotate(lua_State* L)
{
  int32_t nDegrees = 0, nTime = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nDegrees, &nTime).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaRTSCameraRotate", pError);
  if (RtsCam* pCam = Rts())
    pCam->Rotate(float(nDegrees) * kRtsDegree, float(nTime) * 0.001f);
  return 0;
}

int l_RtsGetCameraRotation(lua_State* L)
{
  int32_t nDegrees = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nDegrees).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaRTSGetCameraRotation", pError);
  RtsCam* pCam = Rts();
  // Unlike the other paired queries, this one returns nothing when there is no camera.
  if (!pCam)
    return 0;
  Corvel::Point eye, lookAt;
  pCam->GetRotatedPosLookAt(float(nDegrees) * kRtsDegree, eye, lookAt);
  return RtsReturnPair(L, eye, lookAt);
}

int l_RtsReloadKeys(lua_State*)
{
  if (RtsCam* pCam = Rts())
    pCam->ReloadKeys();
  return 0;
}

int l_RtsSetZoomLimits(lua_State* L)
{
  int32_t nMin = 0, nMax = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nMin, &nMax).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaRTSCameraSetZoomLimits", pError);
  // Only the limits change here; the current zoom and its target are not adjusted to them.
  if (RtsCam* pCam = Rts())
    pCam->m_fMinZoom = float(nMin) * 0.001f, pCam->m_fMaxZoom = float(nMax) * 0.001f;
  return 0;
}

int l_RtsGetZoomLimits(lua_State* L)
{
  RtsCam* pCam = Rts();
  return pCam ? RtsPushTwo(L, int32_t(pCam->m_fMinZoom * 1000.0f), int32_t(pCam->m_fMaxZoom * 1000.0f)) : RtsPushTwo(L, 0, 0);
}

int l_RtsGetZoom(lua_State* L)
{
  RtsCam* pCam = Rts();
  return LuaPushInt(L, pCam ? int32_t(pCam->m_fZoom * 1000.0f) : 0);
}

int l_RtsSetZoom(lua_State* L)
{
  int32_t nZoom = 0, nTime = 0;
  const char* pError = lua_gettop(L) == 1 ? Pelgin::LuaReadArgs<int32_t>(L, &nZoom).pError
                                          : Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nZoom, &nTime).pError;
  if (pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaRTSCameraSetZoom", pError);
  if (RtsCam* pCam = Rts()) {
    pCam->m_fZoomTarget = float(nZoom) * 0.001f;
    // For a non-zero time only the target and duration are stored, and m_fZoom keeps its value
    // here. With time 0, as when the argument is omitted, a zoom of 1500 takes effect at once as
    // 1.5.
    pCam->m_fZoomTime = float(nTime) * 0.001f;
    if (pCam->m_fZoomTime == 0.0f)
      pCam->m_fZoom = pCam->m_fZoomTarget;
  }
  return 0;
}

int l_RtsNormalize(lua_State* L)
{
  Corvel::Point eye, lookAt;
  if (const char* pError = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point>(L, &eye, &lookAt).pError)
    return Pelgin::LuaFailNil(L, "Vistra::LuaRTSCameraNormalize", pError);
  RtsCam* pCam = Rts();
  // Without a camera the script gets its own two points back unchanged.
  if (!pCam)
    return RtsReturnPair(L, eye, lookAt);
  Corvel::Vec3F e = WorldToMetres(eye), l = WorldToMetres(lookAt);
  // Adjusts both vectors in place, so the points returned below are the normalized ones; nothing
  // is assigned to the camera's own eye or look-at here.
  pCam->Normalize(e, l);
  return RtsReturnPair(L, MetresToWorld(e), MetresToWorld(l));
}

int l_RtsGetBorder(lua_State* L)
{
  return LuaPushInt(L, int32_t(GetCameraBorder() * 100.0f));
}

// GetPos and GetEye share one function, as do GetLookAt and GetRotateCenter, so a change to either
// function affects both names. The null pair at the end is what stops luaL_register.
const luaL_Reg kRtsFunctions[] = {
  {"Activate", &l_RtsActivate},
  {"IsActive", &l_RtsIsActive},
  {"SetProperties", &l_RtsSetProperties},
  {"PrepareUnlocking", &l_RtsPrepareUnlocking},
  {"SetYawRestore", &l_RtsSetYawRestore},
  {"GetYawRestore", &l_RtsGetYawRestore},
  {"IsMoving", &l_RtsIsMoving},
  {"SetCamera", &l_RtsSetCamera},
  {"SetCameraPrecise", &l_RtsSetCameraPrecise},
  {"GetPosLookAt", &l_RtsGetPosLookAt},
  {"GetFramePosLookAt", &l_RtsGetFramePosLookAt},
  {"GetPos", &l_RtsGetViewPos},
  {"GetEye", &l_RtsGetViewPos},
  {"GetLookAt", &l_RtsGetLookAt},
  {"GetRotateCenter", &l_RtsGetLookAt},
  {"GetRotationRadius", &l_RtsGetRotationRadius},
  {"InvertMouse", &l_RtsInvertMouse},
  {"GetHeightInterval", &l_RtsGetHeightInterval},
  {"GetHeight", &l_RtsGetHeight},
  {"GetLookatDist", &l_RtsGetLookatDist},
  {"GetYaw", &l_RtsGetYaw},
  {"Rotate", &l_RtsRotate},
  {"GetCameraRotation", &l_RtsGetCameraRotation},
  {"ReloadKeys", &l_RtsReloadKeys},
  {"SetZoomLimits", &l_RtsSetZoomLimits},
  {"GetZoomLimits", &l_RtsGetZoomLimits},
  {"GetZoom", &l_RtsGetZoom},
  {"SetZoom", &l_RtsSetZoom},
  {"Normalize", &l_RtsNormalize},
  {"GetBorder", &l_RtsGetBorder},
  {nullptr, nullptr},
};

} // namespace

void RegisterCameraRtsTable(lua_State* L)
{
  luaL_register(L, "cameraRTS", kRtsFunctions);
  // Takes off the table that luaL_register left on the stack.
  lua_pop(L, 1);
}

} // namespace Vistra
