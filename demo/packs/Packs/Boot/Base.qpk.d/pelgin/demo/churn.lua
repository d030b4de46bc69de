-- The churn demo, run once the other demos are done: in render mode "scene"
-- (the frame builder returns the object map's released chunks after each
-- built frame) it keeps 150 Crates alive, places 30 new ones and deletes the
-- 30 oldest every frame for 300 frames, and logs the map's chunks in use at
-- the start and the end. Then it starts a new 600 m map with
-- terrain.SetNewMapTerrain and logs the new size once the map is there.
local demo = {}

local function Log(text)
  ConsolePrint("demo churn: " .. text)
end

local kAlive, kPerFrame, kFrames = 150, 30, 300
local alive, seed = {}, 4711
local frame, settle, start_chunks, old_mode = 0, 0, 0, "ui"
local map_w, map_h = 0, 0

-- A place on the map away from its edges; script numbers are 32-bit
-- integers, so the generator stays small and the division truncates.
local function Next(n)
  seed = (seed * 1103 + 12345) % 65536
  return seed % 1000 * n / 1000
end

local function PlaceCrates(n)
  for _ = 1, n do
    local crate = Crate:new()
    crate:SetPos(point(300 + Next(map_w - 600), 300 + Next(map_h - 600)))
    alive[#alive + 1] = crate
  end
end

local function DeleteOldest(n)
  for _ = 1, n < #alive and n or #alive do
    table.remove(alive, 1):delete()
  end
end

local steps = {}

function steps.start()
  map_w, map_h = terrain.GetMapSize()
  if not map_w or map_w < 1200 then
    Log("no map to churn on")
    return "done"
  end
  old_mode = GetRenderMode()
  SetRenderMode("scene")
  return "scene"
end

function steps.scene()
  if GetRenderMode() ~= "scene" then
    return "scene"
  end
  PlaceCrates(kAlive)
  return "placed"
end

-- A few frames for compaction and the frame builder before the first count.
function steps.placed()
  settle = settle + 1
  if settle < 4 then
    return "placed"
  end
  start_chunks = GetChunkAllocator()
  Log(string.format("%d Crates placed: %d map chunks in use at the start", #alive, start_chunks))
  return "churn"
end

function steps.churn()
  PlaceCrates(kPerFrame)
  DeleteOldest(kPerFrame)
  frame = frame + 1
  if frame < kFrames then
    return "churn"
  end
  settle = 0
  return "settle"
end

function steps.settle()
  settle = settle + 1
  if settle < 4 then
    return "settle"
  end
  local end_chunks = GetChunkAllocator()
  Log(string.format("after %d frames of %d placed and %d deleted: %d map chunks in use at the end (%+d), %d Crates alive",
                    kFrames, kPerFrame, kPerFrame, end_chunks, end_chunks - start_chunks, #alive))
  DeleteOldest(#alive)
  SetRenderMode(old_mode)
  return "newmap"
end

function steps.newmap()
  local w, h = terrain.SetNewMapTerrain(point(600, 600), 10, 0, "Churned")
  Log(string.format("terrain.SetNewMapTerrain(point(600, 600), 10, 0, \"Churned\") = %d, %d; IsSettingNewTerrain() = %s",
                    w, h, tostring(IsSettingNewTerrain())))
  return "newmap_wait"
end

function steps.newmap_wait()
  if IsSettingNewTerrain() then
    return "newmap_wait"
  end
  local w, h = terrain.GetMapSize()
  local hw, hh = terrain.GetHeightmapSize()
  Log(string.format("the new map is there: GetMapSize() = %d, %d; GetHeightmapSize() = %d, %d", w, h, hw, hh))
  return "done"
end

return require("pelgin.demo.steps").Drive(demo, steps, "start")
