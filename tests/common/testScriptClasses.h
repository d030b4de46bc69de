// Shared test helper: the scripts' side of game-object classes. Run
// kScriptClassKit, then define classes with class(name, parents, members):
// each gets "__parents", "__ancestors" (its whole ancestry), a metatable
// reading missing members from its first parent, and entries in "g_Classes"
// and the globals; "ClassDescendants" and "ClassDescendantsList" answer from
// "g_Classes" (the list sorted).
#pragma once

namespace Pelgin::Test {

inline constexpr char kScriptClassKit[] = R"(
g_Classes = {}
function class(name, parents, members)
  local c = members or {}
  c.__parents = parents
  c.__ancestors = {}
  for _, p in ipairs(parents) do
    c.__ancestors[p] = true
    for a in pairs(g_Classes[p].__ancestors) do c.__ancestors[a] = true end
  end
  if parents[1] then setmetatable(c, { __index = g_Classes[parents[1]] }) end
  g_Classes[name] = c
  _G[name] = c
end
function ClassDescendants(name)
  local out = {}
  for n, c in pairs(g_Classes) do
    if rawget(c, "__ancestors")[name] then out[n] = true end
  end
  return out
end
function ClassDescendantsList(name)
  local out = {}
  for n in pairs(ClassDescendants(name)) do out[#out + 1] = n end
  table.sort(out)
  return out
end
)";

// Objects as their script tables, after kScriptClassKit and "objlist = {}":
// the class CObject whose "new" makes or adopts the engine record, and
// FinishObjectClasses() to run once the classes are declared (each gets
// "class" and "__objmeta"; CObject reads the engine's methods).
inline constexpr char kObjectClassKit[] = R"(
__cobjectToCObject = {}
class("CObject", {}, {})
function CObject.new(class, luaobj, instance)
  local o = luaobj or {}
  o[true] = instance or __PlaceObject(class.class, o)
  __cobjectToCObject[o[true]] = o
  return setmetatable(o, class.__objmeta)
end
function objlist.new(self, t) t.userdatatype__ = "objlist" return t end
function FinishObjectClasses()
  for name, c in pairs(g_Classes) do c.class = name c.__objmeta = { __index = c } end
  setmetatable(CObject, { __index = g_CObjectFuncs })
end
)";

// The game's delete of an object (after the class kit): the table lets go
// of it and the engine ends it.
inline constexpr char kObjectDeleteKit[] = R"(
function CObject:delete()
  local object = self[true]
  if object then
    __cobjectToCObject[object] = nil
    __DestroyObject(self)
    self[true] = nil
  end
end
)";

// A saved game's permanents for the object classes (after the class kits):
// each class's object metatable stands in the save as "class <name>", so
// that loaded objects find their classes again.
inline constexpr char kClassPermanentsKit[] = R"(
function ClassSavePermanents()
  local permanents = setmetatable({}, { __index = __indexSavePermanents })
  for name, class in pairs(g_Classes) do rawset(permanents, class.__objmeta, "class " .. name) end
  return permanents
end
function ClassLoadPermanents()
  local permanents = setmetatable({}, { __index = __indexLoadPermanents })
  for name, class in pairs(g_Classes) do rawset(permanents, "class " .. name, class.__objmeta) end
  return permanents
end
)";

} // namespace Pelgin::Test
