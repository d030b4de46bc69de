-- The scene frames: while the render mode is "scene" and the world holds a
-- House, the frames are counted; the 60th, 120th and 180th are written as
-- shots/frame_0060.png, shots/objects_0120.png and shots/frame_0180.png
-- (the House, the Barn, the Workers and the Crates as their models, the
-- others as boxes), and with the first the House's screen point
-- (GameToScreen) is logged.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo scene: " .. text)
end

local kShots = { [60] = "frame_0060.png", [120] = "objects_0120.png", [180] = "frame_0180.png" }
local kLast = 180
local count, pending, done = 0, nil, false

frames.Hold("scene frames", true)
-- The far plane is FarZ / 100 m: the view reaches over the whole map.
local far_set = false

local function FindHouse()
  for object in pairs(__cobjectToCObject) do
    local t = __cobjectToCObject[object]
    if t.class == "House" and IsValid(t) then
      return t
    end
  end
end

local function Written()
  Log("wrote shots/" .. pending)
  if pending == kShots[kLast] then
    done = true
    frames.Hold("scene frames", false)
  end
  pending = nil
end

frames.OnFrame(function()
  if done then
    return
  end
  if pending then
    if ScreenshotWritten() then
      Written()
    end
    return
  end
  if GetRenderMode() ~= "scene" or DemoCamerasBusy then
    return
  end
  if not far_set then
    SetSceneParam("FarZ", 300000, 0)
    -- Until the sky scenario shows a sky, the frame clears to the fog's
    -- colour: a pale blue haze rather than the default white.
    SetSceneParam("FogColor", 0x00A8C4E0, 0)
    far_set = true
  end
  local house = FindHouse()
  if not house then
    return
  end
  count = count + 1
  local shot = kShots[count]
  if not shot then
    return
  end
  if count == 60 then
    -- An object on the ground has no height of its own: the terrain's is taken.
    local p = house:GetPos()
    local ground = point(p:x(), p:y(), terrain.GetHeight(p))
    Log(string.format("GameToScreen(House at %s) = %s", tostring(ground), tostring(GameToScreen(ground))))
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", shot,
                    tostring(WriteScreenshot("AppData/shots/" .. shot))))
  pending = shot
end)
