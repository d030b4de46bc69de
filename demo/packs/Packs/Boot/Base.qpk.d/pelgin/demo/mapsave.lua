-- Saving the edited map as the editor scripts do it, and reading it back.
-- A save numbers the object groups, writes the terrain's grids, the map text
-- of the objects (objects.lua) and mapdata.lua into "<folder>.tmp/", and only
-- then puts that folder in place of the old one, so a save that stops half
-- way leaves the old folder whole (or, stopped between moving the old folder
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

local function WriteFile(path, bytes)
  local f, err = io.open(path, "wb")
  if not f then
    return false, err
  end
  f:write(bytes)
  f:close()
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
  for _, g in ipairs(grids) do
    g.save(tmp .. g.file)
  end
  local ok, err = WriteFile(tmp .. "objects.lua", __DumpObjPropsForSave())
  if ok then
    ok, err = WriteFile(tmp .. "mapdata.lua", MapDataText(mapdata))
  end
  if not ok then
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

-- Reads a saved folder back into the current world: the grids, then the
-- objects of the map text in place of those it would write.
function mapsave.Load(folder)
  Recover(folder)
  for _, g in ipairs(grids) do
    g.load(folder .. g.file)
  end
  local text = ReadFile(folder .. "objects.lua")
  local chunk = text and loadstring(text, "objects.lua")
  if not chunk then
    return false, "no objects.lua in " .. folder
  end
  -- The map text holds the engine objects (the demo's only one is Boulder).
  if rawget(_G, "Boulder") then
    for _, object in ipairs(GetObjects{ class = "Boulder" }) do
      object:delete()
    end
  end
  chunk()
  return true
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
