-- The grass demo: on the demo map it plants a meadow of GrassTuft objects in
-- one 48 m cell south of the village, packs them into the grass grid, saves
-- the grid with Grass_PersisterSave, loads it back with Grass_PersisterLoad
-- and saves it again (the two files' MD5 match), photographs the meadow
-- (shots/grass.png), thins it with the remover and photographs it again
-- (shots/grass_thinned.png), then unpacks the cell to count what is left and
-- packs it back. The render thread carries out the persister and remover
-- requests and draws the packed grass: each step waits for its answer.
local function Log(text)
  ConsolePrint("demo grass: " .. text)
end

local walk_demo = require("pelgin.demo.walk")
local demo = {}

local cell = box(9600, 4800, 14400, 9600)
local patch = box(9600, 4800, 12000, 7200)
local kSide = 40

local function Tufts()
  return CountObjects{ class = "GrassTuft" }
end

local function Plant()
  for i = 0, kSide * kSide - 1 do
    local x, y = 9660 + (i % kSide) * 118, 4860 + (i - i % kSide) / kSide * 118
    PlaceAndInit3("GrassTuft", x, y, nil, (i * 37) % 360, 100, 0x50a030 + (i % 7) * 0x10100)
  end
  Log(string.format("planted %d GrassTuft objects", Tufts()))
  Grass_Pack(cell)
  Log(string.format("Grass_Pack(cell): %d GrassTuft objects left in the world", Tufts()))
end

local function FileLine(path)
  return string.format("%s %s bytes md5 %s", path, tostring(FileSize(path)), tostring(MD5File(path)))
end

-- The max camera takes millipoints.
local LookAt = require("pelgin.demo.steps").MaxLookAt

-- A shot of the meadow: the camera stands south of it for a few frames,
-- then the screenshot is written and the camera goes back to the view the
-- camera demo left.
local function Shot(name)
  local frames = 0
  LookAt(point(12000, 2600, 900), point(12000, 6400, 0))
  return function()
    frames = frames + 1
    if frames == 15 then
      Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                        tostring(WriteScreenshot("AppData/shots/" .. name))))
    elseif frames > 15 and ScreenshotWritten() then
      Log("wrote shots/" .. name)
      LookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
      return true
    end
    return false
  end
end

local marked = 0
local steps = {
  function()
    -- After the world and walk demos' saves and loads (a loaded realm takes
    -- its own grass, none here), the camera demo and the lake's shot.
    local frames = 0
    return function()
      frames = DemoCamerasBusy == false and walk_demo.loaded and frames + 1 or 0
      return frames > 30
    end
  end,
  function()
    Plant()
    Grass_PersisterSave("AppData/grass")
    return Grass_PersisterCheckReady
  end,
  function()
    Log("saved: " .. FileLine("AppData/grass/grass.bin"))
    Grass_PersisterLoad("AppData/grass")
    return Grass_PersisterCheckReady
  end,
  function()
    Grass_PersisterSave("AppData/grass_again")
    return Grass_PersisterCheckReady
  end,
  function()
    Log("loaded and saved again: " .. FileLine("AppData/grass_again/grass.bin"))
    Log("the two files are " .. (MD5File("AppData/grass/grass.bin") == MD5File("AppData/grass_again/grass.bin")
        and "equal" or "different"))
    Grass_RemoverRequestData(cell)
    return Grass_RemoverCheckDataReady
  end,
  function()
    Log(string.format("the cell holds %d grass instances", Grass_RemoverGetSize()))
    Grass_RemoverDone() -- nothing marked: the counting request ends here
    return Grass_RemoverCheckFinished
  end,
  function()
    return Shot("grass.png")
  end,
  function()
    Grass_RemoverRequestData(patch)
    return Grass_RemoverCheckDataReady
  end,
  function()
    local n = Grass_RemoverGetSize()
    for i = 1, n, 2 do
      Grass_RemoverDelElement(i)
      marked = marked + 1
    end
    Log(string.format("remover: %d instances in the cells under the patch, %d marked", n, marked))
    Grass_RemoverDone()
    return Grass_RemoverCheckFinished
  end,
  function()
    return Shot("grass_thinned.png")
  end,
  function()
    Grass_Unpack(cell)
    Log(string.format("after thinning, Grass_Unpack(cell) makes %d GrassTuft objects", Tufts()))
    Grass_Pack(cell)
  end,
}

local step, waiting, started = 1, nil, false
function demo.IsDone()
  return step > #steps and not waiting
end

local previous_msg = Msg
function Msg(name, ...)
  previous_msg(name, ...)
  if name ~= "OnRender" or step > #steps then
    return
  end
  if not started then
    -- On the demo map, once the world demo has loaded it.
    if GetMapPath() ~= "Demo" or not terrain.GetMapSize() then
      return
    end
    started = true
  end
  if waiting and not waiting() then
    return
  end
  -- A step that fails is not tried again.
  step = step + 1
  waiting = steps[step - 1]()
end

return demo
