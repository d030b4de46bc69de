// The scripts' game pads: connection, vibration and the pad state tables.
#include "Pelgin/app/appXInputLua.h"

#include "lua.hpp"
#include "Corvel/core/crXInput.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Bounds the pad index in l___GetState; l_MaxControllers asks the service for its own count
// instead.
constexpr uint32_t kMaxPads = 4;

// Pairs a field of the script's state table with its bit in the pad record's uButtons, which uses
// the button bits of XInput.
struct ButtonField
{
  const char* pName;
  uint16_t uBit;
};

// In the order the state table is filled.
const ButtonField s_Buttons[] = {
    {"Left", 0x0004},           {"Right", 0x0008},           {"Up", 0x0001},     {"Down", 0x0002},
    {"A", 0x1000},              {"B", 0x2000},               {"X", 0x4000},      {"Y", 0x8000},
    {"LeftThumbClick", 0x0040}, {"RightThumbClick", 0x0080}, {"Start", 0x0010},  {"Back", 0x0020},
    {"LeftShoulder", 0x0100},   {"RightShoulder", 0x0200},
};

// Expects the table on top of the stack. Pushing the value moves the table to -2, and lua_setfield
// pops the value again, so calls can follow one another.
void SetIntField(lua_State* L, const char* pName, int32_t nValue)
{
  lua_pushinteger(L, nValue);
  lua_setfield(L, -2, pName);
}

void SetPointField(lua_State* L, const char* pName, int32_t nX, int32_t nY)
{
  LuaPushPointValue(L, Corvel::Point(nX, nY));
  lua_setfield(L, -2, pName);
}

// The script form of a pad record: pressed buttons as true, triggers, sticks.
void PushPadState(lua_State* L, const Corvel::XInputPadState& state)
{
  // The size is a hint for the hash part; the table grows when more fields are set.
  lua_createtable(L, 0, 10);
  for (const ButtonField& button : s_Buttons) {
    // A button that is up gets no field and so reads as nil in the scripts. Buttons 0x1001 give Up
    // and A as true.
    if (state.uButtons & button.uBit) {
      lua_pushboolean(L, 1);
      lua_setfield(L, -2, button.pName);
    }
  }
  SetIntField(L, "LeftTrigger", state.uLeftTrigger);
  SetIntField(L, "RightTrigger", state.uRightTrigger);
  SetPointField(L, "LeftThumb", state.nLeftX, state.nLeftY);
  SetPointField(L, "RightThumb", state.nRightX, state.nRightY);
}

int l_IsEnabled(lua_State* L)
{
  // Tells whether the service exists, not whether a pad is connected.
  lua_pushboolean(L, Corvel::GetXInput() != nullptr);
  return 1;
}

int l_MaxControllers(lua_State* L)
{
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  lua_pushinteger(L, pPads ? int32_t(pPads->GetPadCount()) : 0);
  return 1;
}

int l_IsControllerConnected(lua_State* L)
{
  int32_t nPad = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nPad).pError)
    return LuaFailFalse(L, "Pelgin::l_IsControllerConnected", pError);
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  lua_pushboolean(L, pPads && pPads->IsConnected(uint32_t(nPad)));
  return 1;
}

int l_SetRumble(lua_State* L)
{
  int32_t nPad = 0, nLeft = 0, nRight = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t, int32_t>(L, &nPad, &nLeft, &nRight).pError)
    return LuaFailNil(L, "Pelgin::l_SetRumble", pError);
  // The motor values are cut to their low 16 bits: -1 becomes 65535 and 65536 becomes 0. Without
  // the service the call does nothing.
  if (Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput())
    pPads->SetVibration(uint32_t(nPad), uint16_t(nLeft & 0xFFFF), uint16_t(nRight & 0xFFFF));
  return 0;
}

// Nothing unless the pad changed since the last poll; then the state gathered
// since that poll and the latest state (or "disconnected").
int l___GetState(lua_State* L)
{
  // lua_tointeger gives 0 for a missing argument or one that is not a number, so such a call polls
  // pad 0.
  lua_Integer nPad = lua_tointeger(L, 1);
  Corvel::RCPtr<Corvel::IXInput> pPads = Corvel::GetXInput();
  // The index is tested while still signed, before the cast could turn a negative one into a large
  // number. Update comes last because it does the poll, and the states below are read only after
  // it reports a change.
  if (!pPads || nPad < 0 || nPad >= lua_Integer(kMaxPads) || !pPads->Update(uint32_t(nPad)))
    return 0;
  const Corvel::XInputPadState* pGathered = pPads->GetState(uint32_t(nPad));
  const Corvel::XInputPadState* pLatest = pPads->GetLatestState(uint32_t(nPad));
  if (!pGathered || !pLatest)
    return 0;
  PushPadState(L, *pGathered);
  // Compared by address: the service marks a disconnected pad by handing out one particular
  // record, whatever that record holds. The gathered state is still pushed first, so the script
  // gets two values in either case.
  if (pLatest == Corvel::XInputDisconnected())
    lua_pushstring(L, "disconnected");
  else
    PushPadState(L, *pLatest);
  return 2;
}

const luaL_Reg s_XInputList[] = {
    {"MaxControllers", &l_MaxControllers},
    {"IsControllerConnected", &l_IsControllerConnected},
    {"SetRumble", &l_SetRumble},
    {"__GetState", &l___GetState},
    {"IsEnabled", &l_IsEnabled},
    {nullptr, nullptr},
};

} // namespace

void RegisterXInputFunctions(lua_State* L)
{
  // With a name luaL_register creates or extends the global table and leaves it on the stack,
  // hence the pop.
  luaL_register(L, "XInput", s_XInputList);
  lua_pop(L, 1);
}

} // namespace Pelgin
