-- The demo's classes of game objects: CObject and the classes of the demo
-- entities, each with its parents and ancestors and its flag members written
-- out (a class without "__gameflags" would read all flags set).
g_Classes = {}

local function DefineClass(name, parents, members)
  local class = members or {}
  class.__parents = parents
  class.__ancestors = {}
  for _, parent in ipairs(parents) do
    class.__ancestors[parent] = true
    for ancestor in pairs(g_Classes[parent].__ancestors) do
      class.__ancestors[ancestor] = true
    end
    setmetatable(class, { __index = g_Classes[parents[1]] })
  end
  g_Classes[name] = class
  _G[name] = class
end

DefineClass("CObject", {}, { __enumflags = const.efVisible or 0x8, __gameflags = 0, __classflags = 0 })
DefineClass("Building", {"CObject"}, { __enumflags = 0x108, __gameflags = 0, __classflags = 0, entity = "" })
DefineClass("House", {"Building"}, { __enumflags = 0x108, __gameflags = 0x4, __classflags = 0, radius = 700 })
DefineClass("Barn", {"House"}, { __enumflags = 0x108, __gameflags = 0x4, __classflags = 0 })
DefineClass("Worker", {"CObject"}, { __enumflags = 0x208, __gameflags = 0, __classflags = 0 })
DefineClass("Crate", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0 })
DefineClass("Tree", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0x2 })

-- Every class below a class, as a set and as a sorted list.
function ClassDescendants(name)
  local found = {}
  for class_name, class in pairs(g_Classes) do
    if rawget(class, "__ancestors")[name] then
      found[class_name] = true
    end
  end
  return found
end

function ClassDescendantsList(name)
  local list = {}
  for class_name in pairs(ClassDescendants(name)) do
    list[#list + 1] = class_name
  end
  table.sort(list)
  return list
end
