-- The grass demo: on the demo map it plants a meadow of GrassTuft objects in
-- one 48 m cell, packs them into the grass grid, saves the grid with
-- Grass_PersisterSave, loads it back with Grass_PersisterLoad and saves it
-- again (the two files' MD5 match), then thins a patch with the remover and
-- unpacks the cell to count what is left. The render thread carries out the
-- persister and remover requests: each step waits for its answer.
local function Log(text)
  ConsolePrint("demo grass: " .. text)
end

local cell = box(43200, 43200, 48000, 48000)
local patch = box(43200, 43200, 45600, 45600)
local kSide = 20

local function Tufts()
  return CountObjects{ class = "GrassTuft" }
end

local function Plant()
  for i = 0, kSide * kSide - 1 do
    local x, y = 43400 + (i % kSide) * 220, 43400 + (i - i % kSide) / kSide * 220
    PlaceAndInit3("GrassTuft", x, y, nil, (i * 37) % 360, 100, 0x50a030 + (i % 7) * 0x10100)
  end
  Log(string.format("planted %d GrassTuft objects", Tufts()))
  Grass_Pack(cell)
  Log(string.format("Grass_Pack(cell): %d GrassTuft objects left in the world", Tufts()))
end

local function FileLine(path)
  return string.format("%s %s bytes md5 %s", path, tostring(FileSize(path)), tostring(MD5File(path)))
end

local steps, step, waiting, marked = {}, 1, nil, 0

steps = {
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
    Grass_Unpack(cell)
    Log(string.format("after thinning, Grass_Unpack(cell) makes %d GrassTuft objects", Tufts()))
    Grass_Pack(cell)
  end,
}

local started = false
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
