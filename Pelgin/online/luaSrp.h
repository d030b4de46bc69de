// The script module "srp": SRP-6a logins for the scripts, as client or
// server, with random keys and SHA-1 digests. Script thread only.
#pragma once

struct lua_State;

// Opens the module: the global table "srp" with its nineteen functions and
// the metatable of its contexts. Called as a script function; returns the table.
extern "C" int luaopen_srp(lua_State* L);

namespace Pelgin {

// Calls luaopen_srp as a script function (the application's registration).
void RegisterSrpLua(lua_State* L);
// Forgets the process-wide group and the failed read of the group file, as at
// start-up.
void SrpResetGroup();

} // namespace Pelgin
