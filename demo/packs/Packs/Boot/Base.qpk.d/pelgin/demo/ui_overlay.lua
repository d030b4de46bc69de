-- The overlay demo, once the world's scenarios are done and before the
-- Workers' town, so that no other shot shows what it switches on: the
-- renderer's statistics text shows at the top left (white with its shadow),
-- the game cursor (Common/ui/cursor.tga
-- with its ".hotspot" side image) is put on a Worker in view (at (320, 200)
-- when none is), and with developer mode and precise selection on the object
-- under the cursor is named by a world label above its head (the engine logs
-- the label's text). The frame goes into shots/ui_overlay.png, then
-- everything is switched back. autorun.lua calls OnRender each frame of
-- its turn.
local demo = {}

local function Log(text)
  ConsolePrint("demo ui: " .. text)
end

local kShot = "AppData/shots/ui_overlay.png"
local kCursor = "Common/ui/cursor.tga"
local step, start, asked, frame = 0, 0, 0, 0
local worker

-- The first Worker whose middle (1.2 m above its feet) is on screen, and
-- that screen point.
local function WorkerInView()
  local screen = UIL.GetScreenSize()
  for _, w in ipairs(GetObjects{ class = "Worker" } or {}) do
    local p = w:GetVisualPos()
    local at = p and GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p) + 120))
    if at and at:x() > 0 and at:y() > 0 and at:x() < screen:maxx() and at:y() < screen:maxy() then
      return w, at
    end
  end
end

-- The cursor follows the walking Worker until the shot is taken.
local function FollowWorker()
  local p = worker and IsValid(worker) and worker:GetVisualPos()
  local at = p and GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p) + 120))
  if at then
    terminal.SetMousePos(at)
  end
end

-- Frames given to the world to settle before the overlay comes on.
local kSettleFrames = 10

function demo.OnRender()
  frame = frame + 1
  local now = frame
  if step == 1 or step == 4 then
    FollowWorker()
  end
  if step == 0 and now >= kSettleFrames then
    SetVar("vistra.RenderStatistics", 1)
    SetVar("config.Developer", true)
    SetVar("vistra.EnablePreciseSelection", 1)
    SetAppMouseCursor(kCursor)
    local at
    worker, at = WorkerInView()
    at = at or point(320, 200)
    terminal.SetMousePos(at)
    Log(string.format("statistics text on, cursor %s at (%d, %d)%s", kCursor, at:x(), at:y(),
                      worker and " on a Worker" or ""))
    start, step = now, 1
  elseif step == 1 then
    -- The label needs a frame built with the cursor's candidates, drawn and read back.
    asked = asked + 1
    local under = GetPreciseCursorObj()
    if (under and under == worker) or not worker or asked >= 30 then
      Log(string.format("object under the cursor: %s (asked in %d frames)",
                        under == worker and worker and "the Worker, labelled above its head" or tostring(under), asked))
      step = 4
    end
  elseif step == 4 and now - start >= 12 and ScreenshotWritten() then
    WriteScreenshot(kShot)
    step = 2
  elseif step == 2 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_overlay.png %dx%d md5 %s", screen:maxx(), screen:maxy(),
                      tostring(MD5File(kShot))))
    SetVar("vistra.RenderStatistics", 0)
    SetVar("config.Developer", false)
    SetVar("vistra.EnablePreciseSelection", 0)
    step = 3
  end
end

function demo.IsDone()
  return step == 3
end

return demo
