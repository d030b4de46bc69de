// The camera script tables: camera (the views), cameraRTS, cameraFly,
// camera3p and cameraMax, and the argument readers they share. Script view
// indices are 1-based, optional and trailing; the readers hand back -1 for
// an absent one. A reader that fails reports the reader's message at stack
// level 1 and answers false; the function then returns nothing.
// Script thread, under the global game lock.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Pelgin {

class ViewsLayout;

bool LuaCameraReadViewArg(lua_State* L, int32_t& nView);
// The index of a view scripts number from 1; the smallest integer stays
// itself (an invalid index) rather than wrapping.
inline int32_t ViewIndexFromScript(int32_t n) { return n == INT32_MIN ? INT32_MIN : n - 1; }
bool LuaCameraReadIntArg(lua_State* L, int32_t& n, int32_t& nView);
bool LuaCameraReadBoxArg(lua_State* L, const Corvel::Box*& pBox, int32_t& nView);
bool LuaCameraReadPointArg(lua_State* L, Corvel::Point& pt, int32_t& nTime, int32_t& nView);
bool LuaCameraReadIntArgs(lua_State* L, int32_t& n, int32_t& nTime, int32_t& nView);
bool LuaCameraReadObjectArg(lua_State* L, uint32_t& uHandle, int32_t& nView);
bool LuaCameraReadBoolArg(lua_State* L, bool& b, int32_t& nView);
bool LuaCameraReadPitchArgs(lua_State* L, int32_t& nPitch, bool& bNow, int32_t& nView);
bool LuaCameraReadPitchBoolArgs(lua_State* L, bool& b, bool& bNow, int32_t& nView);

} // namespace Pelgin

namespace Vistra {

// The installed layout, null before the game has views.
Pelgin::ViewsLayout* CameraLayout();
// The width and height of the engine's scene target: the engine installs
// the size of the target its world frames are drawn into (the client area
// until one was drawn).
using SceneSizeSource = void (*)(int32_t& nWidth, int32_t& nHeight);
void SetSceneSizeSource(SceneSizeSource pSource);

void RegisterCameraTable(lua_State* L);
void RegisterCameraRtsTable(lua_State* L);
void RegisterCameraFlyMaxTables(lua_State* L);
void RegisterCamera3pTable(lua_State* L);
// The five tables in their order: camera, cameraRTS, cameraFly, camera3p, cameraMax.
void RegisterCameraLua(lua_State* L);

} // namespace Vistra
