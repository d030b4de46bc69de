-- The demo's classes of game objects: CObject and the classes of the demo
-- entities, each with its parents and ancestors and its flag members written
-- out (a class without "__gameflags" would read all flags set). Objects are
-- their script tables: the field keyed true holds the engine object, and
-- "__cobjectToCObject" finds the table of an engine object. Every class has
-- cfLuaObject (1): the engine makes a table for each object it places, but
-- "Boulder", an engine object that the map text saves.
g_Classes = {}
__cobjectToCObject = {}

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
  class.class = name
  class.__objmeta = { __index = class }
  g_Classes[name] = class
  _G[name] = class
end

DefineClass("CObject", {}, { __enumflags = const.efVisible or 0x8, __gameflags = 0, __classflags = 1 })
-- The engine's methods of objects, from the table it registered.
setmetatable(CObject, { __index = g_CObjectFuncs })

-- Makes an object of the class: a new engine record unless the engine made
-- one already and passes it in (then luaobj is nil and instance the record).
function CObject.new(class, luaobj, instance)
  local o = luaobj or {}
  o[true] = instance or __PlaceObject(class.class, o)
  __cobjectToCObject[o[true]] = o
  return setmetatable(o, class.__objmeta)
end

-- Takes the object out of the world; its table no longer names it.
function CObject:delete()
  local object = self[true]
  if not object then
    return
  end
  __cobjectToCObject[object] = nil
  __DestroyObject(self)
  self[true] = nil
end

-- What a copy takes over from its source (the engine copies the rest).
function CopyObj(dest, src)
  for key, value in pairs(src) do
    if key ~= true then
      dest[key] = value
    end
  end
end

-- Lists of objects as the engine hands them out and takes them in.
objlist = { userdatatype__ = "objlist" }
objlist.__index = objlist
function objlist.new(class, t)
  return setmetatable(t or {}, class)
end
DefineClass("Building", {"CObject"}, { __enumflags = 0x108, __gameflags = 0, __classflags = 1, entity = "" })
-- Houses and bridges shape the ground: efSurfaces (0x10) applies their
-- surfaces, efBlockPass (0x80000) lets walls close pass cells, and a bridge's
-- deck is walked on (efWalkable, 0x4000). Houses darken the ground around
-- them (class flag 0x4).
DefineClass("House", {"Building"}, { __enumflags = 0x80118, __gameflags = 0x4, __classflags = 5, radius = 700,
                                   minimap_size = 600, minimap_color = 0xFF3060FF, minimap_priority = 1 })
DefineClass("Bridge", {"CObject"}, { __enumflags = 0x84018, __gameflags = 0x4, __classflags = 1 })
DefineClass("Barn", {"House"}, { __enumflags = 0x108, __gameflags = 0x4, __classflags = 1,
                                minimap_size = 900, minimap_color = 0xFFE03020, minimap_priority = 5 })
-- Workers are audible (cfAudible 0x100000): they can carry a sound of their own.
-- They walk on land (pathfinding profile 0), keep 40 units clear and are
-- path obstacles (efPathExecObstacle 0x400) that other walkers step around.
-- Roads (efRoad 0x200000): pieces laid by the roads demo, whose surfaces
-- (efSurfaces 0x10) mark the road grid; a crossroad has the class flag
-- 0x2000. Both are permanent (game flag 4), one road network.
DefineClass("RoadBase", {"CObject"}, { __enumflags = 0x200018, __gameflags = 0x4, __classflags = 1 })
DefineClass("Crossroad", {"RoadBase"}, { __enumflags = 0x200018, __gameflags = 0x4, __classflags = 0x2001 })
DefineClass("Worker", {"CObject"}, { __enumflags = 0x608, __gameflags = 0, __classflags = 0x100001, radius = 40,
                                     pfclass = 0 })
-- The marker a walker's destination lock puts on the point it will stop at:
-- no entity, and efDestlock (0x800) so that other walkers avoid that point.
DefineClass("Destlock", {"CObject"}, { __enumflags = 0x800, __gameflags = 0, __classflags = 0, entity = "" })
-- Particle carriers: no entity, so PlaceParticles makes them carry a system.
DefineClass("ParSystem", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "" })
-- A ribbon behind the Worker's hand spots Trail1..Trail3 (cfTrail 0x80): 120
-- samples, faded in over its first metre of length.
DefineClass("HandTrail", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0x81, entity = "",
                                        texture = "Textures/Particles/trail.dds", trail_length = 120,
                                        trail_fadein_length = 0, trail_fadeout_length = 100 })
DefineClass("Crate", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1 })
-- The Crate's model with a textured material (the materials demo).
DefineClass("CheckerCrate", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1 })
-- Fences line up on a 100-unit grid in the editor (cfEditorSnappable 0x800)
-- and, as a House's walls do, close the pass cells under them to walkers
-- (efSurfaces 0x10, efBlockPass 0x80000).
DefineClass("Fence", {"CObject"}, { __enumflags = 0x80018, __gameflags = 0, __classflags = 0x801,
                                    editor_snap_pos_step = 100 })
DefineClass("Tree", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0x3 })
DefineClass("Boulder", {"CObject"}, { __enumflags = 0x8, __gameflags = 0x10, __classflags = 0, entity = "" })
-- Grass: an engine object packed into the grass grid (cfBakeInGrass).
DefineClass("GrassTuft", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0x2 })
-- Map generation's objects: a tree that stands as an object (Tree is baked
-- into the grass; the GroveTree has a billboard, cfHasBillboard 0x4, that
-- takes over between 80 m and 100 m (the fade word keeps the band below the
-- class's 90 and 110), past the strategy camera's usual reach: nearer, the
-- model fades by its opacity and looked like glass; fade_group 0 makes its
-- own distances count, as an absent fade group reads as -1, a group without
-- distances) and the cliffs it lines terrace edges with.
DefineClass("GroveTree", {"CObject"}, { __enumflags = 0x8, __gameflags = 0x4, __classflags = 5, entity = "Tree",
                                     fade_distance_min = 90, fade_distance_max = 110, fade_distance_range = 20,
                                     fade_group = 0 })
-- The scatter brush's rocks: grey tints within 40 % of the grey, tilted to
-- the ground (cfTerrainNormalOnPlace 0x8000); "empty" holds a scatter
-- table's share of free ground and has no model.
DefineClass("Rock", {"CObject"}, { __enumflags = 0x8, __gameflags = 0x4, __classflags = 0x8001, entity = "Crate",
                                   color_dev = 40 })
DefineClass("empty", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "" })
for i = 1, 5 do
  DefineClass(string.format("Cliffs_%02d", i), {"CObject"}, { __enumflags = 0x8, __gameflags = 0x4, __classflags = 1 })
end

-- Overlay classes: objects of classes below these carry a code renderable
-- that the renderer draws from the members (world units, ARGB colours).
DefineClass("Sphere", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "",
                                     color = 0xFFFFFF00, radius = 100, ztest = true })
DefineClass("Text", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "",
                                   text = "", font = "droid, 12", color1 = 0xFFFFFFFF, color2 = 0xFF000000,
                                   ztest = false })
DefineClass("ProgressBar", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "",
                                          progress = 0, width = 40, height = 6, color1 = 0xFFFFFFFF,
                                          color2 = 0xC0FFFFFF, back_texture = "Common/ui/system/black.dds",
                                          progress_texture = "Common/ui/system/green.dds", ztest = false })
DefineClass("AreaCylinder", {"CObject"}, { __enumflags = 0x8, __gameflags = 0, __classflags = 1, entity = "",
                                           color = 0xFF40C0FF, radius = 700 })

-- The overlay demo's label and bar for a Worker and the House's area.
DefineClass("WorkerLabel", {"Text"}, { text = "Cy\nbuilder" })
DefineClass("WorkerBar", {"ProgressBar"}, { offset = point(0, 30) })
DefineClass("HouseArea", {"AreaCylinder"}, { radius = 900 })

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
