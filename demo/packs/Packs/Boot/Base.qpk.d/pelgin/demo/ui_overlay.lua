-- The overlay demo: after five seconds the renderer's statistics text shows at
-- the top left (white with its shadow), the game cursor (Common/ui/cursor.tga
-- with its ".hotspot" side image) stands at (320, 200), and with developer
-- mode on the object under the cursor, if any, is named by a world label.
-- The frame goes into shots/ui_overlay.png, then everything is switched back.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo ui: " .. text)
end

local kShot = "AppData/shots/ui_overlay.png"
local kCursor = "Common/ui/cursor.tga"
local step, start = 0, 0

frames.Hold("ui_overlay", true)
frames.OnFrame(function()
  local now = RealTime()
  if step == 0 and now >= 5000 then
    SetVar("vistra.RenderStatistics", 1)
    SetVar("config.Developer", true)
    SetAppMouseCursor(kCursor)
    terminal.SetMousePos(point(320, 200))
    Log("statistics text on, cursor " .. kCursor .. " at (320, 200)")
    start, step = now, 1
  elseif step == 1 and now - start >= 400 and ScreenshotWritten() then
    WriteScreenshot(kShot)
    step = 2
  elseif step == 2 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_overlay.png %dx%d md5 %s", screen:maxx(), screen:maxy(),
                      tostring(MD5File(kShot))))
    SetVar("vistra.RenderStatistics", 0)
    SetVar("config.Developer", false)
    step = 3
    frames.Hold("ui_overlay", false)
  end
end)
