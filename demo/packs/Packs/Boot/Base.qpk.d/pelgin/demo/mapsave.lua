-- Saving the edited map as the editor scripts do it, and reading it back.
-- A save numbers the object groups, writes the terrain's grids, the map text
-- of the objects (objects.lua), mapdata.lua and the MD5 of each of these
-- (checksums.lua, which tells a damaged map from a whole one when it is
-- opened again) into "<folder>.tmp/", and only
-- then puts that folder in place of the old one, so a save that stops half
-- way or fails (a grid or file not written, a full disk) leaves the old
-- folder whole (or, stopped between moving the old folder
-- aside and putting the new one in place, the old one aside, which the next
-- load or save puts back); the editor's dirty flags are cleared once
-- the new folder is in place. Folders are engine paths ending in "/".
local mapsave = {}

-- Grid files and the terrain functions that write and read them.
local grids = {
  { file = "height.grid", save = function(p) return terrain.SaveHeightMap(p) end,
    load = function(p) return terrain.LoadHeightMap(p) end },
  { file = "height_visible.grid", save = function(p) return terrain.SaveHeightMap(p, true) end,
    load = function(p) return terrain.LoadHeightMap(p, true) end },
  { file = "water_height.grid", save = function(p) return terrain.SaveWaterHeightMap(p) end,
    load = function(p) return terrain.LoadWaterHeightMap(p) end },
  { file = "type.grid", save = function(p) return terrain.SaveTypeMap(p) end,
    load = function(p) return terrain.LoadTypeMap(p) end },
  { file = "passable.grid", save = function(p) return terrain.SaveForcedPassableMap(p) end,
    load = function(p) return terrain.LoadForcedPassableMap(p) end },
  { file = "impassable.grid", save = function(p) return terrain.SaveForcedImpassableMap(p) end,
    load = function(p) return terrain.LoadForcedImpassableMap(p) end },
  { file = "deep_water.grid", save = function(p) return terrain.SaveDeepWaterMap(p) end,
    load = function(p) return terrain.LoadDeepWaterMap(p) end },
}
mapsave.files = { "objects.lua", "mapdata.lua" }
for _, g in ipairs(grids) do
  mapsave.files[#mapsave.files + 1] = g.file
end

local function ReadFile(path)
  local f = io.open(path, "rb")
  if not f then
    return nil
  end
  local bytes = f:read("*a")
  f:close()
  return bytes
end
mapsave.ReadFile = ReadFile

-- A full disk shows in the write or in the close that flushes it.
local function WriteFile(path, bytes)
  local f, err = io.open(path, "wb")
  if not f then
    return false, err
  end
  local written, write_err = f:write(bytes)
  local closed, close_err = f:close()
  if not written or not closed then
    return false, write_err or close_err or "not written"
  end
  return true
end

-- mapdata as text with its keys sorted, so that equal tables give equal bytes.
local function MapDataText(data)
  local keys = {}
  for key in pairs(data) do
    keys[#keys + 1] = key
  end
  table.sort(keys)
  local lines = { "mapdata = {" }
  for _, key in ipairs(keys) do
    local value = data[key]
    local text = type(value) == "string" and string.format("%q", value) or tostring(value)
    lines[#lines + 1] = string.format("  %s = %s,", key, text)
  end
  lines[#lines + 1] = "}"
  return table.concat(lines, "\n") .. "\n"
end
mapsave.MapDataText = MapDataText

-- The files' MD5 as checksums.lua holds them, or nil and the file not read.
mapsave.checksum_file = "checksums.lua"

local function ChecksumsText(folder)
  local lines = { "checksums = {" }
  for _, file in ipairs(mapsave.files) do
    local md5 = MD5File(folder .. file)
    if not md5 then
      return nil, file
    end
    lines[#lines + 1] = string.format("  [%q] = %q,", file, md5)
  end
  lines[#lines + 1] = "}"
  return table.concat(lines, "\n") .. "\n"
end

-- True when a map folder holds the files its save wrote; false and the first
-- file missing or changed since. A folder without checksums.lua (saved
-- before they were kept, or made by hand) is taken as it is. The list is
-- read as text, not run.
function mapsave.Check(folder)
  local text = ReadFile(folder .. mapsave.checksum_file)
  if not text then
    return true
  end
  local sums = {}
  for file, md5 in string.gmatch(text, '%["([^"]+)"%] = "(%x+)"') do
    sums[file] = md5
  end
  for _, file in ipairs(mapsave.files) do
    if not sums[file] then
      return false, mapsave.checksum_file
    end
    if MD5File(folder .. file) ~= sums[file] then
      return false, file
    end
  end
  return true
end

-- The mapdata table of a map folder's mapdata.lua, or nil.
function mapsave.ReadMapData(folder)
  local text = ReadFile(folder .. "mapdata.lua")
  local chunk = text and loadstring(text, "mapdata.lua")
  if not chunk then
    return nil
  end
  local env = {}
  setfenv(chunk, env)
  if not pcall(chunk) then
    return nil
  end
  return env.mapdata
end

-- A save stopped between its two renames leaves the old map aside in
-- "<folder>.old/" and no map in the folder: the old map goes back in place.
-- Once the new folder is there, a left-over ".old/" is only deleted.
local function Recover(folder)
  local old = string.sub(folder, 1, -2) .. ".old/"
  if ReadFile(folder .. "mapdata.lua") == nil and ReadFile(old .. "mapdata.lua") ~= nil then
    os.rename(old, folder)
  end
end
mapsave.Recover = Recover

-- Saves into folder; with stop_before_rename the new files stay in the
-- temporary folder (as if the program had stopped there). Returns true or
-- false and a message.
function mapsave.Save(folder, mapdata, stop_before_rename)
  local tmp = string.sub(folder, 1, -2) .. ".tmp/"
  local old = string.sub(folder, 1, -2) .. ".old/"
  Recover(folder)
  DeleteFolderTree(tmp)
  lfs.mkdir(ConvertToOSPath(tmp))
  GenerateGroupIDs()
  -- A grid the terrain could not write answers false: the old folder stays.
  local ok, err = true, nil
  for _, g in ipairs(grids) do
    local written, why = g.save(tmp .. g.file)
    if written == false then
      ok, err = false, g.file .. ": " .. tostring(why)
      break
    end
  end
  if ok then
    ok, err = WriteFile(tmp .. "objects.lua",
                        __DumpObjPropsForSave() .. mapsave.MapObjectsText() .. mapsave.PropsText())
  end
  if ok then
    ok, err = WriteFile(tmp .. "mapdata.lua", MapDataText(mapdata))
  end
  if ok then
    local sums, unread = ChecksumsText(tmp)
    if sums then
      ok, err = WriteFile(tmp .. mapsave.checksum_file, sums)
    else
      ok, err = false, unread .. ": not read back"
    end
  end
  if not ok then
    -- The file system may not have seen the folder the OS made: an empty
    -- one is removed there.
    DeleteFolderTree(tmp)
    lfs.rmdir(ConvertToOSPath(tmp))
    return false, "writing " .. tmp .. ": " .. tostring(err)
  end
  if stop_before_rename then
    return false, "stopped before the rename"
  end
  DeleteFolderTree(old)
  local had_old = ReadFile(folder .. "mapdata.lua") ~= nil
  if had_old and not os.rename(folder, old) then
    return false, "cannot move " .. folder .. " aside"
  end
  if not os.rename(tmp, folder) then
    if had_old then
      os.rename(old, folder)
    end
    return false, "cannot put " .. tmp .. " in place"
  end
  DeleteFolderTree(old)
  editor.ClearDirtyFlag(-1)
  return true
end

-- The map's own script objects. The engine's dump leaves out objects of
-- script classes, so the objects a map script places for the map (marked
-- map_object: the generated map's bridge deck, roads and crossroad) follow
-- it in objects.lua, one MapObject(class, x, y, z, angle[, spline]) call
-- each: z nil for an object on the ground, the angle in arc-minutes, a
-- road's spline as a flat list of x, y pairs.
-- The lines are sorted, so the same objects give the same text.
mapsave.object_classes = { Bridge = true, Crossroad = true, RoadBase = true }

-- The marked objects of the current world, in the order of their lines.
function mapsave.MapObjects()
  local list = {}
  for class in pairs(mapsave.object_classes) do
    if rawget(_G, class) then
      for _, object in ipairs(GetObjects{ class = class }) do
        if object.class == class and object.map_object then
          list[#list + 1] = object
        end
      end
    end
  end
  local lines = {}
  for _, object in ipairs(list) do
    lines[object] = mapsave.MapObjectLine(object)
  end
  table.sort(list, function(a, b) return lines[a] < lines[b] end)
  return list, lines
end

function mapsave.MapObjectLine(object)
  local pos = object:GetPos()
  local spline = ""
  if object.map_spline then
    spline = ",{" .. table.concat(object.map_spline, ",") .. "}"
  end
  local z = object.map_z and string.format("%d", object.map_z) or "nil"
  return string.format("MapObject(%q,%d,%d,%s,%d%s)", object.class, pos:x(), pos:y(), z, object:GetAngle(), spline)
end

function mapsave.MapObjectsText()
  local list, lines = mapsave.MapObjects()
  if #list == 0 then
    return ""
  end
  local text = { "-- the map's script objects" }
  for _, object in ipairs(list) do
    text[#text + 1] = lines[object]
  end
  return table.concat(text, "\n") .. "\n"
end

-- Props: every object of these classes is the map's, whatever put it down
-- (the editor's brushes, a script), but for the cursor objects of the
-- editor's placing brush (a Lamp is none: its light is its script's). They
-- follow the map's script objects in objects.lua, one Prop(class, x, y, z,
-- angle[, more]) call each, more holding what differs from an object as
-- new: its tilt axis (axis = {x, y, z}, 4096 long), its size (scale, per
-- cent) and its tint (color, 0xRRGGBB). The lines are sorted as the map
-- objects' are.
mapsave.prop_classes = { Crate = true, Fence = true, GroveTree = true, Rock = true }

function mapsave.Props()
  local cursor = {}
  if rawget(_G, "editor") and editor.GetDraggingObjects then
    for _, object in ipairs(editor.GetDraggingObjects() or {}) do
      cursor[object] = true
    end
  end
  local list = {}
  for class in pairs(mapsave.prop_classes) do
    if rawget(_G, class) then
      for _, object in ipairs(GetObjects{ class = class }) do
        if object.class == class and not cursor[object] then
          list[#list + 1] = object
        end
      end
    end
  end
  return list
end

-- Setting a kept tilt axis again can move it by a unit (its length is made
-- 4096 once more), and a load sets it again: the axis is written as setting
-- it gives, found on a scratch object of no model (the class "empty"), so
-- that a map loads as it was saved and saves again the same. The prop
-- itself is left as it is: the editor's undo knows its objects as they were
-- put down.
local function AxisAsSet(axis)
  local class = rawget(_G, "empty")
  local probe = class and class:new()
  if not probe then
    return axis
  end
  probe:SetAxis(axis)
  local set = probe:GetAxis()
  probe:delete()
  return set
end

function mapsave.PropLine(object)
  local pos, more = object:GetPos(), {}
  local axis = object:GetAxis()
  if axis:x() ~= 0 or axis:y() ~= 0 or axis:z() ~= 4096 then
    axis = AxisAsSet(axis)
    more[#more + 1] = string.format("axis={%d,%d,%d}", axis:x(), axis:y(), axis:z())
  end
  if object:GetScale() ~= 100 then
    more[#more + 1] = string.format("scale=%d", object:GetScale())
  end
  if object:GetColorModifier() ~= 0x646464 then
    more[#more + 1] = string.format("color=%d", object:GetColorModifier())
  end
  local z = pos:z() and string.format("%d", pos:z()) or "nil"
  return string.format("Prop(%q,%d,%d,%s,%d%s)", object.class, pos:x(), pos:y(), z, object:GetAngle(),
                       #more > 0 and ",{" .. table.concat(more, ",") .. "}" or "")
end

function mapsave.PropsText()
  local lines = {}
  for i, object in ipairs(mapsave.Props()) do
    lines[i] = mapsave.PropLine(object)
  end
  if #lines == 0 then
    return ""
  end
  table.sort(lines)
  return "-- the map's props\n" .. table.concat(lines, "\n") .. "\n"
end

-- Makes a map road's shape from its spline list; UpdateRoadSystem links it.
function mapsave.ShapeRoad(object)
  local spline, points = object.map_spline, {}
  for i = 1, #spline, 2 do
    points[#points + 1] = point(spline[i], spline[i + 1])
  end
  object.RoadSpline = points
  object:Road_UpdateShape()
  -- The shape is read; the points need not go into save games.
  object.RoadSpline = nil
end

local function Whole(n)
  return type(n) == "number" and n >= -1000000 and n <= 1000000
end

-- The class, place and turn of a line of a map text (call "MapObject" or
-- "Prop"), checked: a bad one is an error of the line (a map text is
-- outside input).
local function CheckLine(call, classes, kind, class, x, y, z, angle)
  if not classes[class] or not rawget(_G, class) then
    error(string.format("%s: not a %s class: %s", call, kind, tostring(class)), 3)
  end
  if not (Whole(x) and Whole(y) and (z == nil or Whole(z)) and Whole(angle)) then
    error(call .. ": bad position or angle for " .. class, 3)
  end
end

local function NewAt(class, x, y, z, angle)
  local object = _G[class]:new()
  object:SetPos(z and point(x, y, z) or point(x, y))
  if angle ~= 0 then
    object:SetAngle(angle)
  end
  return object
end

-- Places one script object of a map text; a bad line is an error the load reports.
function mapsave.PlaceMapObject(class, x, y, z, angle, spline)
  CheckLine("MapObject", mapsave.object_classes, "map object", class, x, y, z, angle)
  if spline ~= nil then
    -- A road is one curve: four control points.
    if type(spline) ~= "table" or #spline ~= 8 then
      error("MapObject: bad spline for " .. class, 2)
    end
    for i = 1, #spline do
      if not Whole(spline[i]) then
        error("MapObject: bad spline point for " .. class, 2)
      end
    end
  end
  local object = NewAt(class, x, y, z, angle)
  object.map_object = true
  object.map_z = z
  if spline then
    object.map_spline = spline
    mapsave.ShapeRoad(object)
  end
  return object
end

-- Places one prop of a map text; a bad line is an error the load reports.
function mapsave.PlaceProp(class, x, y, z, angle, more)
  CheckLine("Prop", mapsave.prop_classes, "prop", class, x, y, z, angle)
  more = more or {}
  if type(more) ~= "table" then
    error("Prop: bad axis, scale or colour for " .. class, 2)
  end
  local axis, scale, color = more.axis, more.scale, more.color
  local axis_ok = axis == nil or (type(axis) == "table" and #axis == 3 and Whole(axis[1]) and Whole(axis[2]) and
                                  Whole(axis[3]))
  -- The engine keeps a scale in 16 bits.
  if not axis_ok or (scale ~= nil and not (Whole(scale) and scale >= 1 and scale <= 65535 and scale % 1 == 0)) or
     (color ~= nil and not (type(color) == "number" and color >= 0 and color <= 0xFFFFFF and color % 1 == 0)) then
    error("Prop: bad axis, scale or colour for " .. class, 2)
  end
  local object = NewAt(class, x, y, z, angle)
  if axis then
    object:SetAxis(point(axis[1], axis[2], axis[3]))
  end
  if scale then
    object:SetScale(scale)
  end
  if color then
    object:SetColorModifier(color)
  end
  return object
end

-- Runs a map folder's objects.lua in the current world, in place of the
-- objects it would write: the engine objects (the demo's only one is
-- Boulder), the map's script objects and its props (with_props; the map's
-- script objects made again place no props). A world that has just been
-- opened on the map gets its objects this way (opening a map reads its
-- grids only). Returns true or false and a message.
local function RunObjectsText(chunk, name, with_props)
  for _, object in ipairs((mapsave.MapObjects())) do
    object:delete()
  end
  if with_props then
    for _, object in ipairs(mapsave.Props()) do
      object:delete()
    end
  end
  local roads = 0
  local env = setmetatable({ MapObject = function(class, ...)
    roads = roads + (class ~= "Bridge" and 1 or 0)
    return mapsave.PlaceMapObject(class, ...)
  end, Prop = function(...)
    if not with_props then
      error("Prop: no props here", 2)
    end
    return mapsave.PlaceProp(...)
  end }, { __index = _G })
  setfenv(chunk, env)
  local ok, err = pcall(chunk)
  if roads > 0 and rawget(_G, "UpdateRoadSystem") then
    UpdateRoadSystem()
  end
  if not ok then
    return false, name .. ": " .. tostring(err)
  end
  return true
end

function mapsave.LoadObjects(folder)
  local text = ReadFile(folder .. "objects.lua")
  if not text then
    return false, "no objects.lua in " .. folder
  end
  local chunk, err = loadstring(text, "objects.lua")
  if not chunk then
    return false, folder .. "objects.lua: " .. tostring(err)
  end
  if rawget(_G, "Boulder") then
    for _, object in ipairs(GetObjects{ class = "Boulder" }) do
      object:delete()
    end
  end
  return RunObjectsText(chunk, folder .. "objects.lua", true)
end

-- The map's script objects made anew from their own lines: roads placed
-- before the renderer put its road system in place were recorded in the
-- world's own one, which nothing draws or asks; made again they join the
-- renderer's. Returns true or false and a message.
function mapsave.PlaceMapObjectsAgain()
  return RunObjectsText(loadstring(mapsave.MapObjectsText(), "map objects"), "map objects")
end

-- Reads a saved folder back into the current world: the grids, then the
-- objects of the map text.
function mapsave.Load(folder)
  Recover(folder)
  local whole, damaged = mapsave.Check(folder)
  if not whole then
    return false, damaged .. " is not as it was saved"
  end
  for _, g in ipairs(grids) do
    g.load(folder .. g.file)
  end
  return mapsave.LoadObjects(folder)
end

-- Opens a world on a map folder and places the map's objects; logs what
-- came and returns EngineChangeMap's answer. A folder whose files are not
-- those its save wrote is not opened: false and the first such file.
function mapsave.ChangeMap(folder)
  Recover(folder)
  local whole, damaged = mapsave.Check(folder)
  if not whole then
    ConsolePrint(string.format("map %s: %s is not as it was saved; the map is not opened", folder, damaged))
    return false, damaged
  end
  local changed = EngineChangeMap(folder)
  if not changed then
    return changed
  end
  local ok, err = mapsave.LoadObjects(folder)
  local names = {}
  for _, object in ipairs((mapsave.MapObjects())) do
    local pos = object:GetPos()
    names[#names + 1] = string.format("%s at (%d, %d)", object.class, pos:x(), pos:y())
  end
  local props = #mapsave.Props()
  ConsolePrint(string.format("map objects: %s objects.lua: %s; %s%s", folder, ok and "loaded" or tostring(err),
                             #names > 0 and table.concat(names, ", ") or "no script objects",
                             props > 0 and string.format("; %d props", props) or ""))
  return changed
end

-- True when every file of the two folders has the same bytes; else false
-- and the first file that differs.
function mapsave.Same(a, b)
  for _, file in ipairs(mapsave.files) do
    local x, y = ReadFile(a .. file), ReadFile(b .. file)
    if not x or x ~= y then
      return false, file
    end
  end
  return true
end

return mapsave
