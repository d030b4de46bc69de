// The scripts' game speed, mouse cursor, window and frame functions.

#include "lua.hpp"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaVars/luaVarsConst.h"

namespace Pelgin {

namespace {

// Lets scripts read and set the game and animation speed and the mouse cursors, and ask about the
// window and the frame count. Setters for a cursor file or a speed factor share two helpers, which
// read the argument, report a misfit through LuaFailNil and call a member function chosen by the
// caller. A missing application or session turns a setter into a call without effect, while
// getters fall back to a fixed value. FrameCounter picks the engine's frame mark or its frame
// counter by the flag, and gives 0 without an engine.
uint32_t FrameCounter(bool bMark)
{
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  if (!pEngine)
    return 0;
  return bMark ? pEngine->GetFrameMark() : pEngine->GetFrameCounter();
}

// Reads one string argument and hands it to the application's setter.
int SetCursorFile(lua_State* L, const char* pFunction, void (CGameApp::*pfnSet)(const char*))
{
  const char* pFile = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pFile).pError)
    return LuaFailNil(L, pFunction, pError);
  // The argument is checked before the application is looked for, so a wrong call is reported even
  // when there is no application.
  if (g_pApp)
    (g_pApp->*pfnSet)(pFile);
  return 0;
}

// Reads one integer and hands it to the session's setter.
int SetSessionFactor(lua_State* L, const char* pFunction, void (GameSession::*pfnSet)(int32_t))
{
  int32_t nFactor = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nFactor).pError)
    return LuaFailNil(L, pFunction, pError);
  // As with the cursor files, a missing session is no error: the factor is dropped and not kept
  // for a later session.
  if (g_pGameSession)
    (g_pGameSession->*pfnSet)(nFactor);
  return 0;
}

} // namespace

// Without a session the default factor.
int l_GetTimeFactor(lua_State* L)
{
  lua_pushinteger(L, g_pGameSession ? g_pGameSession->GetClock().nTimeFactor : int32_t(Var::const_::DefaultTimeFactor));
  return 1;
}

int l_SetTimeFactor(lua_State* L)
{
  return SetSessionFactor(L, "Pelgin::l_SetTimeFactor", &GameSession::SetTimeFactor);
}

int l_GetAnimTimeFactor(lua_State* L)
{
  // Without a session the script still gets a number, so it can calculate with the result
  // unchecked.
  lua_pushinteger(L, g_pGameSession ? g_pGameSession->GetClock().nAnimSpeed : 10000);
  return 1;
}

int l_SetAnimTimeFactor(lua_State* L)
{
  return SetSessionFactor(L, "Pelgin::l_SetAnimTimeFactor", &GameSession::SetAnimSpeed);
}

int l_SetWaitMouseCursor(lua_State* L)
{
  bool bWait = false;
  if (const char* pError = LuaReadArgs<bool>(L, &bWait).pError)
    return LuaFailNil(L, "Pelgin::l_SetWaitMouseCursor", pError);
  if (g_pApp)
    g_pApp->SetWaitCursor(bWait);
  return 0;
}

int l_SetWaitMouseCursorFile(lua_State* L)
{
  return SetCursorFile(L, "Pelgin::l_SetWaitMouseCursorFile", &CGameApp::SetWaitCursorFile);
}

int l_SetAppMouseCursor(lua_State* L)
{
  return SetCursorFile(L, "Pelgin::l_SetAppMouseCursor", &CGameApp::SetAppCursorFile);
}

// No argument or nil: no UI cursor.
int l_SetUIMouseCursor(lua_State* L)
{
  // Dealt with before the shared helper, which reads a string. A nil followed by further arguments
  // does not count as "no cursor" and goes on to that helper.
  if (lua_gettop(L) == 0 || (lua_gettop(L) == 1 && lua_isnil(L, 1))) {
    if (g_pApp)
      g_pApp->SetUICursorFile("");
    return 0;
  }
  return SetCursorFile(L, "Pelgin::l_SetUIMouseCursor", &CGameApp::SetUICursorFile);
}

int l_GetMouseCursor(lua_State* L)
{
  // Lua copies the text, so the script's string is unaffected by later cursor changes.
  lua_pushstring(L, g_pApp ? g_pApp->GetCursorFile().c_str() : "");
  return 1;
}

int l_HideMouseCursor(lua_State*)
{
  Corvel::Terminal::HideCursor();
  return 0;
}

int l_ShowMouseCursor(lua_State*)
{
  Corvel::Terminal::ShowCursor();
  return 0;
}

int l_IsMouseCursorHidden(lua_State* L)
{
  // The answer is whatever the terminal reports at this moment; nothing here records the hide and
  // show calls.
  lua_pushboolean(L, Corvel::Terminal::IsInactive());
  return 1;
}

int l_IsFullScreen(lua_State* L)
{
  lua_pushboolean(L, Corvel::Terminal::IsFullScreen());
  return 1;
}

int l_IsFocused(lua_State* L)
{
  lua_pushboolean(L, Corvel::Terminal::HasFocus());
  return 1;
}

int l_GetWindowDim(lua_State* L)
{
  // Both stay 0 without an engine, so the script finds both fields in the table in either case.
  int32_t nWidth = 0, nHeight = 0;
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->GetResolution(nWidth, nHeight);
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, nWidth);
  // lua_setfield pops the value, which leaves the table on top again for the next field and for
  // the return.
  lua_setfield(L, -2, "width");
  lua_pushinteger(L, nHeight);
  lua_setfield(L, -2, "height");
  return 1;
}

int l_IsVSync(lua_State* L)
{
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  lua_pushboolean(L, pEngine && pEngine->IsVSync());
  return 1;
}

int l_GetFrameNo(lua_State* L)
{
  lua_pushinteger(L, int32_t(FrameCounter(false)));
  return 1;
}

int l_GetFrameMark(lua_State* L)
{
  // Takes the same path as l_GetFrameNo with the flag turned, so it too is 0 without an engine.
  lua_pushinteger(L, int32_t(FrameCounter(true)));
  return 1;
}

} // namespace Pelgin
