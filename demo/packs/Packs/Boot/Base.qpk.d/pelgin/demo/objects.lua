-- The objects demo: on the demo map it places a House with PlaceAndInit2, a
-- Barn with PlaceAndInit3 in group 12, three Workers with Worker:new() and a
-- row of Trees, logs where they stand and in which state, deletes a Tree,
-- saves the game into AppData/objects.sav, loads it back and logs whether
-- the objects came back as they were. autorun.lua calls OnRender once per
-- rendered frame with the game time.
local demo = {}

local function Log(text)
  ConsolePrint("demo objects: " .. text)
end

-- The change of world asks for these; the demo has nothing to apply.
ApplyMapEngineSettings = ApplyMapEngineSettings or function() end
MissionAutodone = MissionAutodone or function() end

-- The script world of the save: the demo's objects and the table that finds
-- an engine object's script table, beside what the scripts saved before.
local saved = {}
local other_save, other_permanents, other_load = GetLuaSaveGameData, GetLuaLoadGamePermanents, LuaLoadGameData

-- Objects keep their class by name: a class and the engine functions
-- behind it are not part of a save.
function GetLuaSaveGameData()
  local permanents, other
  if other_save then
    permanents, other = other_save()
  else
    permanents = setmetatable({}, { __index = __indexSavePermanents })
  end
  for name, class in pairs(g_Classes) do
    rawset(permanents, class.__objmeta, "class " .. name)
  end
  return permanents, { other = other, objects = saved, cobjects = __cobjectToCObject }
end

function GetLuaLoadGamePermanents()
  local permanents = other_permanents and other_permanents() or
                     setmetatable({}, { __index = __indexLoadPermanents })
  for name, class in pairs(g_Classes) do
    rawset(permanents, "class " .. name, class.__objmeta)
  end
  return permanents
end

function LuaLoadGameData(root)
  if other_load then
    other_load(root.other)
  end
  saved = root.objects or {}
  __cobjectToCObject = root.cobjects or {}
end

local function PosText(object)
  local p = object:GetPos()
  if not p then
    return "?"
  end
  if p:x() == -2147483648 then
    return "(not placed)"
  end
  return string.format("(%d, %d, %s)", p:x(), p:y(), tostring(p:z()))
end

local function StateName(object)
  local state = object:GetState()
  for name, index in pairs(EntityStates or {}) do
    if index == state then
      return name
    end
  end
  return tostring(state)
end

-- One line per object: its class, place and state, in a fixed order.
local function Describe(objects)
  local lines = {}
  for _, entry in ipairs(objects) do
    local object = entry.object
    if IsValid(object) then
      lines[#lines + 1] = string.format("%s %s at %s, state %s, group %d", entry.name, object.class,
                                        PosText(object), StateName(object), object:GetGroupID())
    end
  end
  return lines
end

local save_file = "AppData/objects.sav"
local before

local steps = {}

function steps.change()
  -- The map's objects come with it (opening a map reads its grids only).
  local changed = require("pelgin.demo.mapsave").ChangeMap("Maps/Demo/")
  Resume()
  ResumeAnim()
  ReloadStaticClasses()
  Log(string.format("EngineChangeMap(\"Maps/Demo/\") = %s", tostring(changed)))
  return changed and "place" or "done"
end

local function Entry(name, object)
  saved.objects[#saved.objects + 1] = { name = name, object = object }
  return object
end

-- The object a placement function made: the one nearest to where it was put.
local function Nearest(x, y, class)
  local list = {}
  for object in pairs(__cobjectToCObject) do
    local t = __cobjectToCObject[object]
    if t.class == class then
      list[#list + 1] = t
    end
  end
  return FindNearestObject(objlist:new(list), point(x, y))
end

function steps.place()
  saved.objects = {}
  PlaceAndInit2("House", 12000, 14000)
  PlaceAndInit3("Barn", 16000, 14000, nil, 90, 120, 0x806040, 0, 0, 4096, "idle", 12)
  for i = 1, 4 do
    PlaceAndInit2("Tree", 10000 + 1500 * i, 18000, nil, 30 * i)
  end
  PlaceAndInit2("Ghost", 1, 2)
  PlaceAndInit2("Ghost", 1, 2)
  -- Placement made the tables through the classes' "new"; find them again.
  Entry("house", Nearest(12000, 14000, "House"))
  Entry("barn", Nearest(16000, 14000, "Barn"))
  for i = 1, 3 do
    Entry("worker" .. i, Worker:new())
  end
  for i = 1, 4 do
    Entry("tree" .. i, Nearest(10000 + 1500 * i, 18000, "Tree"))
  end
  Log(string.format("House angle 0 and Barn angle 90: the Barn's group has %d member(s), IsGrouped = %s",
                    #saved.objects[2].object:GetObjectsInGroup(), tostring(saved.objects[2].object:IsGrouped())))
  for _, line in ipairs(Describe(saved.objects)) do
    Log("placed " .. line)
  end
  local tree = saved.objects[#saved.objects].object
  tree:delete()
  Log(string.format("deleted tree4: IsValid = %s; IsValid(nil) = %s, IsValid(5) = %s, IsValid({}) = %s",
                    tostring(IsValid(tree)), tostring(IsValid(nil)), tostring(IsValid(5)), tostring(IsValid({}))))
  before = Describe(saved.objects)
  Log(string.format("%d objects live before the save", #before))
  Log(string.format("saving: WriteInit = %d", savegame.WriteInit(4 * 1024 * 1024)))
  savegame.StartWriteGameState("Savegame/objects")
  return "saving"
end

function steps.saving()
  if IsGameSaving() then
    return "saving"
  end
  Log(string.format("WriteDone(%q) = %d", save_file, savegame.WriteDone(save_file)))
  Log("ReadInit = " .. savegame.ReadInit(save_file))
  savegame.StartReadGameState("Savegame/objects")
  return "loading"
end

function steps.loading()
  if IsGameLoading() then
    return "loading"
  end
  Log("ReadDone = " .. savegame.ReadDone())
  local after = Describe(saved.objects)
  local same = #after == #before
  for i = 1, #after do
    if before[i] ~= after[i] then
      same = false
      Log("differs after the load: " .. after[i] .. " (was " .. before[i] .. ")")
    end
  end
  for _, line in ipairs(after) do
    Log("loaded " .. line)
  end
  Log(string.format("after the load: %d objects (%d before), counts and positions %s", #after, #before,
                    same and "match" or "DIFFER"))
  -- The renderer's answer for states drawn with error data: the Worker's
  -- packed mesh is there, the cliff's mesh is not.
  if rawget(_G, "IsErrorState") then
    PlaceAndInit2("Cliffs_01", 30000, 30000)
    local cliff = Nearest(30000, 30000, "Cliffs_01")
    Log(string.format("IsErrorState: Worker %s, Cliffs_01 (mesh not packed) %s",
                      tostring(IsErrorState(saved.objects[3].object)), tostring(cliff and IsErrorState(cliff))))
    if cliff then
      cliff:delete()
    end
  end
  return "done"
end

return require("pelgin.demo.steps").Drive(demo, steps, "change")
