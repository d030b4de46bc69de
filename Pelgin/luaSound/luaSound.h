// The script sound API: the 40 sound functions over the sound facade and
// the listener, with const.SoundMaxVolume and const.MAX_SOUND_MOMENTS. Every
// function runs on the script thread and never raises a script error: bad
// arguments are reported "%s: %s" and answered with nil or false.
#pragma once

struct lua_State;

namespace Pelgin {

// Registers the functions and constants into the state and installs the
// reader of the sound description that the sound system loads through.
void RegisterSoundLua(lua_State* L);

} // namespace Pelgin
