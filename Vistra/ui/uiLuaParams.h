// The two script tables of timed UI drawing: animation tables (sprite-sheet
// frames of an image or text) and interpolation tables (transitions).
// Script thread; both readers may raise a script error, which unwinds.
#pragma once

#include <memory>

struct lua_State;

namespace Vistra {

struct UILTransition;

namespace UIL {

struct FrameAnim;

// Fills anim from the table at nIndex; a non-table raises the type error.
bool ReadAnimationTable(lua_State* L, int nIndex, FrameAnim& anim);
// The animation table a draw function takes as argument nArg: false when the
// call is shorter; nil or a boolean there raises.
bool ReadTrailingAnimation(lua_State* L, int nArg, FrameAnim& anim);
// A new record from the table at nIndex. On creation a second rectangle
// key without its end rectangle raises; the record is gone by then.
std::unique_ptr<UILTransition> ReadInterpolationTable(lua_State* L, int nIndex, bool bCreate);
// What the script function "RealTime" returns now; 0 when the call fails.
uint32_t ScriptRealTime(lua_State* L);

} // namespace UIL
} // namespace Vistra
