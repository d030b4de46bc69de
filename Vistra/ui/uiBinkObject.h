// The script object "Pelgin.Bink": a full userdata holding one movie object
// pointer. Its methods steer the movie and queue its drawing; collection only
// asks the render thread to close it. Script thread, under the game lock.
#pragma once

struct lua_State;

namespace Vistra {

// Makes the metatable "Pelgin.Bink" in the registry (once per script state).
void RegisterBinkMetatable(lua_State* L);
// UIL.OpenBink (name, tracks...): the object, nil when it does not open, or
// nothing without a name.
int PushBinkFromScript(lua_State* L);

} // namespace Vistra
