-- Water in the scene frames: once the camera demo is done, a Barn is set on
-- the lake's north shore, the max camera looks at the lake from the south,
-- and shots/water.png shows the terrain's water at the lake's level with the
-- Barn and the boxes around mirrored in it. Then the camera rises over the
-- lake (shots/terrain_lake.png: the water in its patches up to the shore),
-- and last an influence grid of rings round the lake is posted with
-- UpdateInfluenceGrid and shown with "vistra.ShowInfluenceGrid"
-- (shots/terrain_influence.png).
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo water: " .. text)
end

local lake = point(15600, 24000)
local lx, ly = lake:x(), lake:y()
local count, pending, done = 0, false, false
local shot = "water.png"
local NextShot
frames.Hold("water", true)

-- The max camera takes millipoints.
local LookAt = require("pelgin.demo.steps").MaxLookAt

local function Stage()
  local barn = Barn:new()
  barn:SetPos(point(lx, ly + 2400))
  LookAt(point(lx, ly - 2500, 4000), point(lx, ly + 500, 500))
  Log(string.format("lake level %d at %s; a Barn on the shore; the max camera looks north across the lake",
                    terrain.GetWaterHeight(lake), tostring(lake)))
end

-- Rings round the lake in a 64-cell grid over the whole map: cell values
-- 0..3 (script numbers are integers and there is no math library), mapped
-- onto the palette by the range 0..3 in 1/1024 units; each ring is 24 m
-- wide, found from the squared distance in metres.
local function Ring(d2)
  local r = 0
  while (r + 1) * (r + 1) * 576 <= d2 do
    r = r + 1
  end
  return r % 4
end

local function PostInfluence()
  local side, g = 64, grid(64)
  local w = terrain.GetMapWidth() / 100
  for y = 0, side - 1 do
    for x = 0, side - 1 do
      local dx, dy = (x * w + w / 2) / side - lx / 100, (y * w + w / 2) / side - ly / 100
      g:set(x, y, Ring(dx * dx + dy * dy))
    end
  end
  UpdateInfluenceGrid(g, "Textures/Demo/checker_dxt1.dds", 0, 3 * 1024, true, false)
  SetVar("vistra.ShowInfluenceGrid", 1)
  Log("UpdateInfluenceGrid: rings round the lake; vistra.ShowInfluenceGrid = 1")
end

-- The shots after water.png: each looks over the lake from the south-west
-- (again every frame: other demos move the max camera meanwhile), and the
-- last posts the influence grid first.
local function OverTheLake()
  LookAt(point(lx - 6000, ly - 12000, 12000), point(lx - 1000, ly, 300))
end
local later = {
  { "terrain_lake.png", OverTheLake },
  { "terrain_influence.png", OverTheLake, PostInfluence },
}
local look, post = nil, nil
-- The influence overlay covers the ground of every frame while it is on,
-- whoever takes the shot: it is posted once no shot waits and the sky demo
-- (which shoots without the cameras) is done, with the cameras borrowed so
-- that the demos that wait for them take no shot until it is off again.
local borrowed = false
local function ScreenFree()
  return ScreenshotWritten() and not frames.IsHeld("sky") and DemoCamerasBusy == false
end
NextShot = function()
  local next = table.remove(later, 1)
  if not next then
    return nil
  end
  look, post = next[2], next[3]
  return next[1]
end

frames.OnFrame(function()
  if done then
    return
  end
  if pending then
    if ScreenshotWritten() then
      pending = false
      Log("wrote shots/" .. shot)
      shot = NextShot()
      if not shot then
        -- Back to the camera demo's last view for the demos after this one.
        look = nil
        SetVar("vistra.ShowInfluenceGrid", 0)
        LookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
        if borrowed then
          borrowed, DemoCamerasBusy = false, false
        end
        done = true
        frames.Hold("water", false)
      end
      count = 1
    end
    return
  end
  -- After the camera demo (which ends with DemoCamerasBusy false): its shots keep their cameras.
  if GetRenderMode() ~= "scene" or (DemoCamerasBusy ~= false and not borrowed) then
    return
  end
  if post then
    if not ScreenFree() then
      return
    end
    borrowed, DemoCamerasBusy = true, true
    post()
    post = nil
  end
  count = count + 1
  if look then
    look()
  end
  if count == 1 and shot == "water.png" then
    Stage()
  elseif count == 40 then
    Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", shot,
                      tostring(WriteScreenshot("AppData/shots/" .. shot))))
    pending = true
  end
end)

return {}
