-- The movie demo: the run opens with the intro played full screen through
-- UIL.PlayBink; a shot is taken mid-intro, and "OnBinkStopped" moves on to
-- the menu, where the logo movie loops in the upper right corner through
-- UIL.OpenBink and its Draw. A shot of the menu ends the scenario.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo movie: " .. text)
end

local kIntroShot, kMenuShot = "AppData/shots/movie_intro.png", "AppData/shots/ui_movie.png"
local step, started, intro_frames, loops_seen, logo_passes, last_frame = 0, 0, 0, 0, 0, 0
local logo

function DemoMovieRender()
  if logo then
    local screen = UIL.GetScreenSize()
    local x1 = screen:maxx() - 16
    logo:Draw(box(x1 - 128, 16, x1, 144), 0xFFFFFFFF)
  end
end

local function OpenLogo()
  logo = UIL.OpenBink("Movies/logo.vmv")
  if not logo then
    Log("logo.vmv did not open")
    return
  end
  logo:SetLooping(true)
  local size = logo:Measure()
  local num, div = logo:GetFrameRate()
  Log(string.format("logo Measure %dx%d, GetFrameCount %d, GetFrameRate %d/%d", size:x(), size:y(),
                    logo:GetFrameCount(), num, div))
  UIL.Register("DemoMovieRender", 2)
  UIL.Invalidate()
end

terminal = terminal or {}
function terminal.OnBinkStopped()
  Log("intro stopped after " .. intro_frames .. " frames")
  if step < 3 then
    step = 3
    started = RealTime()
    OpenLogo()
  end
end

function terminal.OnBinkLooped()
  loops_seen = loops_seen + 1
end

UIL.PlayBink("Movies/intro.vmv")
Log("PlayBink(Movies/intro.vmv); GetBinkPlaying = " .. UIL.GetBinkPlaying())
frames.Hold("movie", true)
frames.OnFrame(function()
  local now = RealTime()
  if step < 3 and UIL.IsBinkPlaying() then
    intro_frames = intro_frames + 1
    if started == 0 then
      started = now
    end
  end
  if step == 0 and started > 0 and now - started >= 1500 and ScreenshotWritten() then
    WriteScreenshot(kIntroShot)
    step = 1
  elseif step == 1 and ScreenshotWritten() then
    Log("screenshot shots/movie_intro.png md5 " .. tostring(MD5File(kIntroShot)))
    step = 2
  elseif step == 3 and logo then
    local f = logo:GetFrame()
    if f < last_frame then
      logo_passes = logo_passes + 1
    end
    last_frame = f
    if now - started >= 2500 and ScreenshotWritten() then
      WriteScreenshot(kMenuShot)
      step = 4
    end
  elseif step == 4 and ScreenshotWritten() then
    Log("screenshot shots/ui_movie.png md5 " .. tostring(MD5File(kMenuShot)))
    Log(string.format("logo passes %d, OnBinkLooped events %d", logo_passes, loops_seen))
    step = 5
    frames.Hold("movie", false)
  elseif step == 3 and not logo then
    frames.Hold("movie", false)
  end
end)
