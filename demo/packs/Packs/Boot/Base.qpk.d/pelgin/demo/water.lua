-- Water in the scene frames: once the camera demo is done, a Barn is set on
-- the lake's north shore, the max camera looks at the lake from the south,
-- and shots/water.png shows the water quad at the lake's level with the
-- Barn and the boxes around mirrored in it.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo water: " .. text)
end

local lake = point(15600, 24000)
local lx, ly = lake:x(), lake:y()
local count, pending, done = 0, false, false
frames.Hold("water", true)

-- The max camera takes millipoints.
local function LookAt(eye, at)
  cameraMax.SetPositionLookatAndRoll(point(eye:x() * 1000, eye:y() * 1000, eye:z() * 1000),
                                     point(at:x() * 1000, at:y() * 1000, at:z() * 1000), 0)
end

local function Stage()
  local barn = Barn:new()
  barn:SetPos(point(lx, ly + 2400))
  LookAt(point(lx, ly - 2500, 4000), point(lx, ly + 500, 500))
  Log(string.format("lake level %d at %s; a Barn on the shore; the max camera looks north across the lake",
                    terrain.GetWaterHeight(lake), tostring(lake)))
end

frames.OnFrame(function()
  if done then
    return
  end
  if pending then
    if ScreenshotWritten() then
      Log("wrote shots/water.png")
      -- Back to the camera demo's last view for the demos after this one.
      LookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
      done = true
      frames.Hold("water", false)
    end
    return
  end
  -- After the camera demo (which ends with DemoCamerasBusy false): its shots keep their cameras.
  if GetRenderMode() ~= "scene" or DemoCamerasBusy ~= false then
    return
  end
  count = count + 1
  if count == 1 then
    Stage()
  elseif count == 40 then
    Log("WriteScreenshot(\"AppData/shots/water.png\") = " .. tostring(WriteScreenshot("AppData/shots/water.png")))
    pending = true
  end
end)

return {}
