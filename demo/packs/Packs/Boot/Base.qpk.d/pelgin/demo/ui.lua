-- The UI demo: "RenderUIL" draws a panel in the lower right of the screen
-- through the UIL table: a backdrop, triangles, lines, an additive glow and
-- a masked panel. Every 30 frames the interface is invalidated, so the list
-- is rebuilt; at its 120th frame it writes shots/ui_shapes.png and
-- logs its size and MD5 with the number of rebuilds so far. The upper left
-- shows UI images: a nine-slice panel, a row of buttons with icons and a
-- checker too big for the atlas; a second shot shows the atlas in use, then
-- one icon is refetched in place and a third shot shows the new one. Last,
-- captions on a sliding panel and a Japanese line go into shots/ui_text.png.
-- Then every panel leaves the screen, so that no later shot shows them.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo ui: " .. text)
end

local count = 0
for _ in pairs(UIL) do
  count = count + 1
end
Log("UIL has " .. count .. " functions")

local rebuilds, last_invalidate, shot_step = 0, -1, 0
local shown, off_frame = true, nil
-- Frames the interface takes to drop the panels: the list is rebuilt on the
-- script thread's next interface step, and a frame begun before that still
-- draws them.
local kOffFrames = 3
local kShot = "AppData/shots/ui_shapes.png"
local kAtlasShot, kRefetchShot = "AppData/shots/ui_atlas.png", "AppData/shots/ui_refetch.png"
local icons = { "ui/icon_diamond.tga", "ui/icon_disc.tga", "ui/icon_cross.tga" }
local shot_frame = 0
-- Frames of the scenario: it waits by them, never by real time.
local kFirstShot, kInvalidateEvery, kRefetchFrames, kRasterizerFrames = 120, 30, 6, 10

-- The image panel: a frame laid from ui/panel.rect.tga's centre markers,
-- buttons with icons on them and the checker (a texture of its own).
local function DrawImages()
  local x0, y0 = 20, 84
  local centre = UIL.GetCenterRectangle("ui/panel.rect.tga")
  UIL.DrawFrame("ui/panel.rect.tga", box(x0, y0, x0 + 420, y0 + 300), centre, false, false, point(1, 1))
  for i, icon in ipairs(icons) do
    local bx = x0 + 24 + (i - 1) * 76
    local button = i == 2 and "ui/button_hot.tga" or "ui/button.tga"
    UIL.DrawImage(button, box(bx, y0 + 24, bx + 64, y0 + 48), box(0, 0, 64, 24))
    UIL.DrawImage(icon, box(bx + 24, y0 + 28, bx + 40, y0 + 44), box(0, 0, 16, 16))
  end
  UIL.DrawImage("ui/checker.tga", box(x0 + 24, y0 + 64, x0 + 394, y0 + 266), box(0, 0, 1100, 600))
end

-- Captions in DejaVu Sans on a panel that slides in from the left while it
-- fades in; the Japanese line shows only while the fonts can draw it (the
-- "windows" rasterizer, whose Droid face has the glyphs).
local kCaptionFont = "dejavu sans, 20"
local kJapanese = "\227\129\147\227\130\147\227\129\171\227\129\161\227\129\175\227\128\129\228\184\150\231\149\140"
local kTextShot = "AppData/shots/ui_text.png"
local slide, slide_logged = nil, false
local text_step, text_frame = 0, 0

local function DrawCaptions()
  local panel = box(20, 410, 420, 640)
  if not slide then
    local from = box(panel:minx() - 440, panel:miny(), panel:maxx() - 440, panel:maxy())
    slide = UIL.CreateTransition({rect = panel, transrect = panel, srcrect = from, time = 1500, fadeIn = true})
  end
  local x, y = panel:minx() + 20, panel:miny() + 16
  UIL.SetTransition(slide)
  UIL.DrawSolidRect(panel, 0xE0202838)
  UIL.DrawText("Plain caption", point(x, y), kCaptionFont, 0xFFFFFFFF)
  UIL.DrawText("Bold caption", point(x, y + 40), kCaptionFont .. ", bold", 0xFFFFD060)
  UIL.StretchTextOutline("Outlined caption", box(x, y + 80, x, y + 80), kCaptionFont, 0xFFFFFFFF, 0xFF2050C0, 2)
  UIL.StretchTextShadow("Shadowed caption", box(x, y + 120, x, y + 120), kCaptionFont, 0xFFFFFFFF, 0xFF000000, 2,
                        point(1, 1))
  local japanese = UIL.GetFontID("droid, 20")
  if UIL.AreGlyphsValid(japanese, kJapanese) then
    UIL.DrawText(kJapanese, point(x, y + 170), japanese, 0xFFB0F0B0)
  end
  UIL.SetTransition(0)
end

-- After the image shots: waits for the slide, shows the Japanese line under
-- "windows" in shots/ui_text.png, then goes back to "stb".
local function TextShots(frame)
  if text_step == 0 and slide and UIL.IsTransitionFinished(slide) then
    local m = UIL.MeasureText("Plain caption", kCaptionFont)
    Log(string.format("MeasureText(Plain caption, %s) = (%d,%d)-(%d,%d)", kCaptionFont, m:minx(), m:miny(),
                      m:maxx(), m:maxy()))
    local id = UIL.GetFontID(kCaptionFont .. ", bold")
    Log(string.format("GetFontID(%s, bold) = %d, GetFontDescription(%d) = %s", kCaptionFont, id, id,
                      UIL.GetFontDescription(id)))
    Log("IsTransitionFinished(" .. slide .. ") = " .. tostring(UIL.IsTransitionFinished(slide)))
    UIL.SetFontRasterizer("windows")
    UIL.Invalidate()
    text_frame, text_step = frame, 1
  elseif text_step == 1 and frame - text_frame >= kRasterizerFrames and ScreenshotWritten() then
    WriteScreenshot(kTextShot)
    text_step = 2
  elseif text_step == 2 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_text.png %dx%d md5 %s (Japanese line drawn: %s)", screen:maxx(),
                      screen:maxy(), tostring(MD5File(kTextShot)),
                      tostring(UIL.AreGlyphsValid(UIL.GetFontID("droid, 20"), kJapanese))))
    UIL.SetFontRasterizer("stb")
    UIL.Invalidate()
    text_step = 3
    return true
  end
  return false
end

function RenderUIL()
  -- The minimap's list calls this one too: it draws nothing once the
  -- scenario is over.
  if not shown then
    return
  end
  rebuilds = rebuilds + 1
  local screen = UIL.GetScreenSize()
  local x0, y0 = screen:maxx() - 560, screen:maxy() - 320
  UIL.SetBlendMode("blendNormal")
  UIL.SetClipRect(box(x0, y0, x0 + 540, y0 + 300))
  UIL.DrawSolidRect(box(x0, y0, x0 + 540, y0 + 300), 0xE0182430)
  for i = 0, 4 do
    local x = x0 + 20 + i * 60
    UIL.DrawSolidTriangle(point(x, y0 + 120), point(x + 25, y0 + 40), point(x + 50, y0 + 120), 0xFF30A0F0 + i * 0x200000)
  end
  for i = 0, 8 do
    UIL.DrawLine(point(x0 + 20, y0 + 140 + i * 6), point(x0 + 300, y0 + 140 + i * 12), 0xFFF0F0F0)
  end
  UIL.SetBlendMode("blendAdditive")
  for r = 0, 3 do
    UIL.DrawSolidRect(box(x0 + 340 - r * 12, y0 + 40 - r * 12, x0 + 420 + r * 12, y0 + 120 + r * 12), 0x40FF8020)
  end
  UIL.SetBlendMode("blendNormal")
  -- The panel shows only inside the diamond drawn into the mask.
  local cx, cy = x0 + 420, y0 + 220
  UIL.BeginMask()
  UIL.DrawSolidTriangle(point(cx - 70, cy), point(cx, cy - 70), point(cx + 70, cy))
  UIL.DrawSolidTriangle(point(cx - 70, cy), point(cx + 70, cy), point(cx, cy + 70))
  UIL.EndMask()
  UIL.DrawSolidRect(box(cx - 100, cy - 100, cx + 100, cy + 100), 0xFFE0C040)
  UIL.DrawLine(point(cx - 100, cy), point(cx + 100, cy), 0xFF203040)
  UIL.DisableMask()
  UIL.SetClipRect(screen)
  DrawImages()
  DrawCaptions()
end

frames.Hold("ui", true)
local frame = 0

-- The panels leave the screen: the world's shots come after this.
local function TakePanelsOff()
  shown, off_frame = false, frame
  UIL.Invalidate()
  Log("the test panels, captions and images leave the screen")
end

-- Whether the scenario is over and its panels are off the screen.
function DemoUIPanelsGone()
  return off_frame ~= nil and frame - off_frame >= kOffFrames
end

frames.OnFrame(function()
  frame = frame + 1
  if shown and (last_invalidate < 0 or frame - last_invalidate >= kInvalidateEvery) then
    last_invalidate = frame
    UIL.Invalidate()
    Log("invalidated at frame " .. frame .. "; RenderUIL rebuilt the list " .. rebuilds .. " times so far")
  end
  if shot_step == 0 and frame >= kFirstShot and ScreenshotWritten() then
    WriteScreenshot(kShot)
    shot_step = 1
  elseif shot_step == 1 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_shapes.png %dx%d md5 %s (after %d rebuilds)", screen:maxx(),
                      screen:maxy(), tostring(MD5File(kShot)), rebuilds))
    local c = UIL.GetCenterRectangle("ui/panel.rect.tga")
    Log(string.format("GetCenterRectangle(ui/panel.rect.tga) = (%d,%d)-(%d,%d)", c:minx(), c:miny(), c:maxx(), c:maxy()))
    Log(string.format("GetImageCacheUsage() = %d %%", UIL.GetImageCacheUsage()))
    WriteScreenshot(kAtlasShot)
    shot_step = 2
  elseif shot_step == 2 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_atlas.png %dx%d md5 %s", screen:maxx(), screen:maxy(),
                      tostring(MD5File(kAtlasShot))))
    -- The first icon's record takes the ring's pixels; its commands stay.
    Log("RefetchImage(ui/icon_diamond.tga, ui/icon_ring.tga) = " ..
        tostring(UIL.RefetchImage("ui/icon_diamond.tga", "ui/icon_ring.tga")))
    icons[1] = "ui/icon_ring.tga"
    shot_frame = frame
    shot_step = 3
  elseif shot_step == 3 and frame - shot_frame >= kRefetchFrames and ScreenshotWritten() then
    WriteScreenshot(kRefetchShot)
    shot_step = 4
  elseif shot_step == 4 and ScreenshotWritten() then
    local screen = UIL.GetScreenSize()
    Log(string.format("screenshot shots/ui_refetch.png %dx%d md5 %s", screen:maxx(), screen:maxy(),
                      tostring(MD5File(kRefetchShot))))
    shot_step = 5
  elseif shot_step == 5 and TextShots(frame) then
    shot_step = 6
    TakePanelsOff()
    frames.Hold("ui", false)
  end
end)
