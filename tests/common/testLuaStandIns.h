// Shared test helper: script stand-ins for the engine's points, objects and
// their query, and for the console, for tests that drive demo modules without an engine. Points
// are small tables; GetObjects{class = name} lists the tables of the global
// "objects" list whose class is that name, in list order. And the loading
// of a demo module from the boot pack's sources.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "lua.hpp"

namespace Pelgin::Test {

constexpr char kLuaPointAndObjectStandIns[] = R"(
local P = {}
P.__index = P
function P:x() return self[1] end
function P:y() return self[2] end
function P:z() return self[3] end
function point(x, y, z) return setmetatable({x, y, z}, P) end
objects = {}
-- A class whose new() makes a table at (0, 0) with SetPos and GetPos and
-- the functions of methods, kept in the objects list.
local O = {}
O.__index = O
function O:SetPos(p) self.pos = p end
function O:GetPos() return self.pos end
-- Where the object is drawn: visual_pos once a test sets one, else its position.
function O:GetVisualPos() return self.visual_pos or self.pos end
function StandInClass(name, methods)
  local class = {}
  function class:new()
    local o = setmetatable({ class = name, pos = point(0, 0) }, O)
    for key, f in pairs(methods or {}) do o[key] = f end
    objects[#objects + 1] = o
    return o
  end
  return class
end
function GetObjects(q)
  local out = {}
  for _, o in ipairs(objects) do
    if o.class == q.class then out[#out + 1] = o end
  end
  return out
end
)";

// The console as a list of the lines printed; Logged(text) gives the first
// line holding text, or "(none)".
constexpr char kLuaConsoleStandIns[] = R"lua(
logged = {}
function ConsolePrint(text) logged[#logged + 1] = text end
function Logged(text)
  for _, line in ipairs(logged) do
    if string.find(line, text, 1, true) then return line end
  end
  return "(none)"
end
)lua";

// Runs pelgin/demo/<module>.lua of the demo's boot pack; its result goes into
// package.loaded (where require finds it) and the global pGlobal. Returns ""
// or what went wrong.
inline std::string LoadDemoModule(lua_State* L, const std::string& module, const char* pGlobal)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/" + module + ".lua");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty())
    return "no source for " + module;
  if (luaL_loadbuffer(L, text.data(), text.size(), module.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, ("pelgin.demo." + module).c_str());
  lua_pop(L, 2);
  lua_setglobal(L, pGlobal);
  return "";
}

} // namespace Pelgin::Test
