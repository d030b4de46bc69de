-- Billboards: after the first frames the demo asks for GenerateBillboards;
-- the renderer draws the classes marked for billboards (the map generator's
-- GroveTree) into the colour and normal atlases and writes the index, and
-- its log lines name the files written. The renderer reads the index with
-- the next new terrain: the world demo's load brings one. Once the lights
-- demo gives the cameras back (before the roads), the demo plants a grove of
-- GroveTrees (they take efHasBillboard as they are made, the index being
-- there) and flies the max camera out from 25 m to 150 m: past their fade
-- range of 80 to 100 m the trees turn into billboards. shots/billboards_near.png
-- shows the grove near (its front rows as meshes), shots/billboards.png far,
-- and shots/billboards_shadows.png the billboards with sun shadows on (for
-- that shot alone), as the engine logs them casting into the cascades.
-- autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo billboards: " .. text)
end

local kRows, kSpacing = 8, 600 -- the grove: 8 x 8 trees 6 m apart
local kFlyFrames = 40
local kNear, kFar = 2500, 15000 -- the camera's distance from the grove, world units
local kShadowView = 12000 -- the camera's distance for the billboards' shadows
local saved_shadows
local grove, centre, ground = {}, nil, 0
local steps = {}
local run = require("pelgin.demo.steps").CameraRunner(steps, "generate", Log)

-- The camera back from the grove's centre and a third of that up, aimed
-- beside and before the grove so that the grove stands right of and above
-- the screen's middle, clear of the interface panels.
local function Look(back)
  require("pelgin.demo.steps").MaxLookAt(point(centre:x(), centre:y() - back, ground + 600 + back / 3),
                                         point(centre:x() + back * 3 / 8, centre:y() - back / 4, ground))
end

local shot_name

local function Shot(name)
  shot_name = name
  require("pelgin.demo.steps").Shot(name:gsub("%.png$", ""), Log)
end

local function ShotWritten()
  return ScreenshotWritten() or run.frames >= 120
end

-- A game load elsewhere (the walk demo's) replaces every object: the grove
-- is planted again on the world it brings.
local function GroveGone()
  if IsValid(grove[1]) then
    return false
  end
  grove = {}
  Log("the grove went with a load; planting it again")
  return true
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
  Look(kNear)
  Log(string.format("%d GroveTrees planted around %d, %d, %d of them with efHasBillboard; "
                    .. "fading to billboards from 80 m to 100 m", #grove, centre:x(), centre:y(), billboarded))
  return "near"
end

function steps.near()
  if GroveGone() then
    return "plant"
  end
  if run.frames < 10 then
    return "near"
  end
  Shot("billboards_near.png")
  return "near_written"
end

function steps.near_written()
  if not ShotWritten() then
    return "near_written"
  end
  Log(string.format("wrote shots/%s: the grove %d m away, its front rows drawn as meshes", shot_name, kNear / 100))
  return "fly"
end

function steps.fly()
  if GroveGone() then
    return "plant"
  end
  -- Out along a straight line (the demo's numbers are integers).
  local step = run.frames < kFlyFrames and run.frames or kFlyFrames
  local back = kNear + (kFar - kNear) * step / kFlyFrames
  Look(back)
  if run.frames == 1 or run.frames % 10 == 0 then
    Log(string.format("the camera %d m from the grove", back / 100))
  end
  if step < kFlyFrames then
    return "fly"
  end
  Shot("billboards.png")
  return "shot"
end

function steps.shot()
  if not ShotWritten() then
    return "shot"
  end
  Log(string.format("wrote shots/%s: the grove %d m away, its GroveTrees drawn as billboards", shot_name,
                    kFar / 100))
  -- The billboards' own shadows: sun shadow maps on in a forward frame (as
  -- the sun-shadow demo has them), the camera 120 m out, past the fade range.
  -- The grove reaches from the end of the third cascade (about 42 to 123 m)
  -- into the fourth, whose texels are some 40 cm wide and more in a 1024
  -- map: a 2048 map keeps the House's and the trees' shadows from blurring
  -- into the ground.
  saved_shadows = saved_shadows or { GetVar("vistra.RenderDeferred"), GetVar("vistra.Shadowmap"), GetVar("vistra.ShadowmapSize"),
                    GetSceneParam("SunWidth"), GetSceneParam("SunHeight") }
  SetVar("vistra.RenderDeferred", 0)
  SetVar("vistra.ShadowmapSize", 2048)
  SetVar("vistra.ShadowCSMCascades", "1,1,1,1")
  SetVar("vistra.Shadowmap", 1)
  SetSceneParam("SunWidth", 300000, 0)
  SetSceneParam("SunHeight", 40000, 0)
  Look(kShadowView)
  Log(string.format("sun shadows on, the camera %d m from the grove: the billboards cast into the cascades",
                    kShadowView / 100))
  return "shadows"
end

function steps.shadows()
  if GroveGone() then
    return "plant"
  end
  if run.frames < 30 then
    return "shadows"
  end
  Shot("billboards_shadows.png")
  return "shadows_written"
end

function steps.shadows_written()
  if not ShotWritten() then
    return "shadows_written"
  end
  Log(string.format("wrote shots/%s: the grove's billboards %d m away with sun shadows on "
                    .. "(the engine's line says how many cascades they cast into)", shot_name, kShadowView / 100))
  SetVar("vistra.Shadowmap", saved_shadows[2] or 0)
  SetVar("vistra.ShadowmapSize", saved_shadows[3] or 0)
  SetSceneParam("SunWidth", saved_shadows[4], 0)
  SetSceneParam("SunHeight", saved_shadows[5], 0)
  SetVar("vistra.RenderDeferred", saved_shadows[1] or 1)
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
