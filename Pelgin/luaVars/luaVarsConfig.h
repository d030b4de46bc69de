// Application settings, family "config." (input, display mode, limits, safe
// mode, crash reports and the five flag switches).
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::config::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

#define PELGIN_VARS_CONFIG(X) \
  /* Game-controller input */ \
  X(Int, XInput, 1, OnXInputChanged) \
  X(Int, Vibration, 1, OnVibrationChanged) \
  X(Int, XInputRefreshTime, 5, OnXInputRefreshTimeChanged) \
  /* Display mode */ \
  X(Bool, IsFullscreen, false, nullptr) \
  X(Int, ColorBits, 32, nullptr) \
  X(Int, VSync, 0, nullptr) \
  X(Int, DepthBits, 0, nullptr) \
  X(Int, Frequency, 0, nullptr) \
  X(Int, MaxVramMb, 0, nullptr) \
  X(Int, RefRast, 0, nullptr) \
  X(Str, Align, "", nullptr) \
  X(Int, Width, 0, nullptr) \
  X(Int, Height, 0, nullptr) \
  /* Cursor */ \
  X(Int, UseDXCursor, 0, nullptr) \
  /* Shader statistics and fog ranges */ \
  X(Str, ShaderStatsTarget, "", nullptr) \
  /* Passability and terrain slopes */ \
  X(Int, NoPassability, 0, nullptr) \
  X(Int, NoTerrainTypes, 0, nullptr) \
  /* Script debugger, terminal and value-grid statistics */ \
  X(Bool, InDebugger, false, nullptr) \
  /* Application settings and limits */ \
  X(Int, WriteToRegistry, 1, nullptr) \
  X(Int, Profiler, 0, nullptr) \
  X(Int, HandlePoolSize, 501000, nullptr) \
  X(Int, AsyncHandles, 500000, nullptr) \
  X(Int, MaxGameObjectCount, 200000, nullptr) \
  X(Int, MaxGameObjectExCount, 10000, nullptr) \
  X(Int, MaxGameRenderObjCount, 20000, nullptr) \
  X(Int, MaxGameRenderOpCount, 50000, nullptr) \
  X(Int, FmodMemory, 10485760, nullptr) \
  X(Int, SoundListenerMinUpdatePeriod, 10, nullptr) \
  X(Int, RunUnfocused, 0, nullptr) \
  X(Int, CursorClipping, 1, nullptr) \
  /* Safe mode, crash reports and the five flags */ \
  X(Bool, IsSafeMode, false, nullptr) \
  X(Str, CrashURL, "https://crashreport.verdano.example/submit", nullptr) \
  X(Bool, Developer, false, RunVarHook<VarHook::Developer>) \
  X(Bool, LuaDebugger, false, RunVarHook<VarHook::LuaDebugger>) \
  X(Bool, OutputDebugString, true, OnOutputDebugStringChanged) \
  X(Bool, AssertMessage, true, RunVarHook<VarHook::AssertMessage>) \
  X(Bool, LuaErrorMessage, true, OnLuaErrorMessageChanged) \
  X(Str, CrashFolder, "", nullptr)

namespace Pelgin::Var::config {
PELGIN_VARS_CONFIG(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::config

namespace Pelgin::Var {
extern const VarFamily g_VarsConfig;
} // namespace Pelgin::Var
