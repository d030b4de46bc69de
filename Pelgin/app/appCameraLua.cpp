// The scripts' camera conversions: world points to the screen and back
// through the current view's camera, the camera's eye and near plane, a
// camera distance split into length and height, and the projection shift.
#include "Pelgin/app/appRenderApi.h"

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Pelgin {

namespace {

// Converts between world points and pixels for scripts, using the camera that CurrentCamera takes
// from the views layout. Each conversion reads its arguments, fetches the camera and a picture
// size, and leaves the projection to the camera. The size matters: l_GameToScreen measures against
// the window's client area, while l_GameToCamera and l_ScreenToGame use the render resolution from
// ScreenSize. ScreenSize yields 0 by 0 without an engine, so a caller that divides by it has to
// check first.
void ScreenSize(int32_t& nWidth, int32_t& nHeight)
{
  nWidth = nHeight = 0;
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->GetResolution(nWidth, nHeight);
}

// The window's client area the player sees; the back buffer without a
// window (headless runs).
void ClientSize(int32_t& nWidth, int32_t& nHeight)
{
  Corvel::OS::Window::Rect client;
  // An empty client rectangle is treated like a missing window and falls through to the render
  // resolution.
  if (Corvel::OS::Window::GetClientRect(client) && client.Width() > 0 && client.Height() > 0) {
    nWidth = client.Width();
    nHeight = client.Height();
    return;
  }
  ScreenSize(nWidth, nHeight);
}

// The pointer leads into the layout and is good only while the layout lives. Null without a
// layout, which each caller has to handle.
const Vistra::Camera* CurrentCamera()
{
  ViewsLayout* pLayout = g_pViewsLayout;
  return pLayout ? &pLayout->GetCamera(-1) : nullptr;
}

// A script gets either a point or false, so it can test the result before using it.
int ReturnScreenPoint(lua_State* L, bool bOnScreen, int32_t nX, int32_t nY)
{
  if (!bOnScreen)
    return LuaPushBool(L, false);
  return LuaReturnPoint(L, Corvel::Point(nX, nY));
}

} // namespace

int l_GameToScreen(lua_State* L)
{
  Corvel::Point pt;
  if (const char* pError = LuaReadArgs<Corvel::Point>(L, &pt).pError)
    return LuaFailNil(L, "Pelgin::l_GameToScreen", pError);
  const Vistra::Camera* pCamera = CurrentCamera();
  int32_t nWidth, nHeight, nX = 0, nY = 0;
  ClientSize(nWidth, nHeight);
  bool bOnScreen = pCamera && pCamera->GameToScreen(pt, nWidth, nHeight, nX, nY);
  return ReturnScreenPoint(L, bOnScreen, nX, nY);
}

// The third point is read and not used.
int l_GameToCamera(lua_State* L)
{
  Corvel::Point pt, eye, unused;
  if (const char* pError = LuaReadArgs<Corvel::Point, Corvel::Point, Corvel::Point>(L, &pt, &eye, &unused).pError)
    return LuaFailNil(L, "Pelgin::l_GameToCamera", pError);
  const Vistra::Camera* pCamera = CurrentCamera();
  int32_t nWidth, nHeight, nX = 0, nY = 0;
  ScreenSize(nWidth, nHeight);
  // Projects from the eye the script passed instead of the camera's own position. Without a camera
  // the call is skipped and the script gets false.
  bool bOnScreen = pCamera && pCamera->GameToScreenFrom(eye, pt, nWidth, nHeight, nX, nY);
  return ReturnScreenPoint(L, bOnScreen, nX, nY);
}

int l_ScreenToGame(lua_State* L)
{
  Corvel::Point screen;
  if (const char* pError = LuaReadArgs<Corvel::Point>(L, &screen).pError)
    return LuaFailNil(L, "Pelgin::l_ScreenToGame", pError);
  const Vistra::Camera* pCamera = CurrentCamera();
  // The answer without a camera is the point (0, 0), not false as in the two functions above.
  if (!pCamera)
    return LuaReturnPoint(L, Corvel::Point(0, 0));
  int32_t nWidth, nHeight;
  ScreenSize(nWidth, nHeight);
  return LuaReturnPoint(L, Vistra::ToWorldPoint(pCamera->Unproject(screen.x, screen.y, nWidth, nHeight)));
}

int l_CameraPosLastRenderedFrame(lua_State* L)
{
  const Vistra::Camera* pCamera = CurrentCamera();
  return LuaReturnPoint(L, pCamera ? pCamera->GetEyePoint() : Corvel::Point(0, 0));
}

// The products run in 64 bits, so that long distances do not overflow.
int l_GetCameraLH(lua_State* L)
{
  int32_t nAngle = 0, nDistance = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &nAngle, &nDistance).pError)
    return LuaFailNil(L, "Pelgin::l_GetCameraLH", pError);
  // Angle 0 keeps this result: the whole distance is length and the height is 0.
  int32_t nLength = nDistance, nHeight = 0;
  if (nAngle != 0) {
    // Sines are fixed-point with 4096 as 1, and the cosine is the sine a right angle further on.
    // The sum is made unsigned so that a large angle wraps instead of overflowing. With a distance
    // of 1000, a sine of 2048 gives a height of 500 and a cosine of 3547 a length of 865, the
    // fraction being cut off.
    int64_t nSin = Corvel::Sin(nAngle), nCos = Corvel::Sin(int32_t(uint32_t(nAngle) + Corvel::AngleRight));
    nLength = int32_t(nCos * nDistance / 4096);
    nHeight = int32_t(nSin * nDistance / 4096);
  }
  LuaPushInt(L, nLength);
  return 1 + LuaPushInt(L, nHeight);
}

int l_SetCameraOffset(lua_State* L)
{
  int32_t nX = 0, nY = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &nX, &nY).pError)
    return LuaFailNil(L, "Pelgin::l_SetCameraOffset", pError);
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  int32_t nWidth, nHeight;
  ScreenSize(nWidth, nHeight);
  // Also keeps the division below from meeting a zero size.
  if (!pEngine || nWidth <= 0 || nHeight <= 0)
    return 0;
  // Script offsets count 1/512 of a pixel and become a share of the picture: nX = 512 at a width
  // of 1920 gives 1/1920, one pixel.
  pEngine->GetRequests().SetCameraOffset(float(nX) / (512.0f * float(nWidth)), float(nY) / (512.0f * float(nHeight)));
  return 0;
}

int l_GetNearZInGameUnits(lua_State* L)
{
  // Scaled by 100 and cut to a whole number, so a near plane of 0.5 is returned as 50.
  return LuaPushInt(L, Corvel::TruncToInt32(float(Var::vistra::NearZ) * 100.0f));
}

} // namespace Pelgin
