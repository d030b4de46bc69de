-- Billboards: after the first frames the demo asks for GenerateBillboards;
-- the renderer draws the classes marked for billboards (the map generator's
-- GroveTree) into the colour and normal atlases and writes the index, and
-- its log lines name the files written. The renderer reads the index with
-- the next new terrain: the world demo's load brings one. Once the lights
-- demo gives the cameras back (before the roads), the demo plants a grove of
-- GroveTrees (they take efHasBillboard as they are made, the index being
-- there) and flies the max camera out from 30 m to 300 m: past their fade
-- range of 40 to 60 m the trees turn into billboards. shots/billboards.png shows the far grove.
-- autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo billboards: " .. text)
end

local kRows, kSpacing = 8, 900 -- the grove: 8 x 8 trees 9 m apart
local kFlyFrames = 40
local grove, centre, ground = {}, nil, 0
local steps = {}
local run = require("pelgin.demo.steps").CameraRunner(steps, "generate", Log)

local function Look(back, up)
  require("pelgin.demo.steps").MaxLookAt(point(centre:x(), centre:y() - back, ground + up),
                                         point(centre:x(), centre:y(), ground + 300))
end

function steps.generate()
  if run.frames < 5 then
    return "generate"
  end
  GenerateBillboards()
  Log("GenerateBillboards() asked; the renderer's lines name the atlas and the index")
  return "waiting"
end

function steps.waiting(others_done)
  if not others_done or DemoCamerasBusy then
    return "waiting"
  end
  DemoCamerasBusy = true
  SetRenderMode("scene")
  return "plant"
end

function steps.plant()
  local w, h = terrain.GetMapSize()
  centre = point(w / 3, h / 3)
  ground = terrain.GetHeight(centre) or 0
  local billboarded = 0
  local half = (kRows - 1) * kSpacing / 2
  for i = 0, kRows * kRows - 1 do
    local tree = GroveTree:new()
    local at = point(centre:x() - half + kSpacing * (i % kRows), centre:y() - half + kSpacing * (i / kRows))
    tree:SetPos(point(at:x(), at:y(), terrain.GetHeight(at) or ground))
    tree:SetAngle(1300 * i)
    grove[#grove + 1] = tree
    if tree:GetEnumFlags(efHasBillboard or 0x8000) ~= 0 then
      billboarded = billboarded + 1
    end
  end
  cameraMax.Activate()
  Look(3000, 600)
  Log(string.format("%d GroveTrees planted around %d, %d, %d of them with efHasBillboard; "
                    .. "fading to billboards from 40 m to 60 m", #grove, centre:x(), centre:y(), billboarded))
  return "fly"
end

function steps.fly()
  -- A game load elsewhere (the walk demo's) replaces every object: the
  -- grove is planted again on the world it brings.
  if not IsValid(grove[1]) then
    grove = {}
    Log("the grove went with a load; planting it again")
    return "plant"
  end
  -- Out along a straight line from 30 m to 300 m behind and above the grove.
  -- (The demo's numbers are integers.)
  local step = run.frames < kFlyFrames and run.frames or kFlyFrames
  local back = 3000 + 27000 * step / kFlyFrames
  Look(back, 600 + back / 3)
  if run.frames == 1 or run.frames % 20 == 0 then
    Log(string.format("the camera %d m from the grove", back / 100))
  end
  if step < kFlyFrames then
    return "fly"
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/billboards.png\") = %s",
                    tostring(WriteScreenshot("AppData/shots/billboards.png"))))
  return "shot"
end

function steps.shot()
  if not ScreenshotWritten() and run.frames < 120 then
    return "shot"
  end
  Log("wrote shots/billboards.png: the far GroveTrees as billboards")
  for _, tree in ipairs(grove) do
    if IsValid(tree) then
      tree:delete()
    end
  end
  DemoCamerasBusy = false
  return "done"
end

function demo.OnRender(others_done)
  run.OnRender(others_done)
end

function demo.IsDone()
  return run.IsDone()
end

return demo
