-- The movie demo: the run opens with the intro played full screen through
-- UIL.PlayBink. The intro starts paused, so that its first frame stays on
-- screen however long the map load stalls the frames: the shot of it is
-- the same picture in every run. The intro then resumes and plays out, and
-- "OnBinkStopped" moves on to the menu, where the logo movie loops in the
-- upper right corner through UIL.OpenBink and its Draw. A shot of the menu
-- ends the scenario.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo movie: " .. text)
end

local kIntroShot, kMenuShot = "AppData/shots/movie_intro.png", "AppData/shots/ui_movie.png"
local step, started, intro_frames, loops_seen, logo_passes, last_frame = 0, 0, 0, 0, 0, 0
-- The menu's shot waits this many frames after the intro: by frames, never by real time.
local kMenuFrames = 75
local logo

local function InterfaceInShots()
  local v = GetVar("vistra.InterfaceInScreenshot")
  return v ~= nil and v ~= false and v ~= 0
end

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
    started = frames.Count()
    OpenLogo()
  end
end

function terminal.OnBinkLooped()
  loops_seen = loops_seen + 1
end

-- Whether the full-screen intro is over: the world's shots come after it.
function DemoIntroOver()
  return step >= 3
end

UIL.PlayBink("Movies/intro.vmv")
UIL.PauseBink()
Log("PlayBink(Movies/intro.vmv) and PauseBink; GetBinkPlaying = " .. UIL.GetBinkPlaying())
frames.Hold("movie", true)
frames.OnFrame(function()
  local now = frames.Count()
  if step < 3 and UIL.IsBinkPlaying() then
    intro_frames = intro_frames + 1
  end
  -- The name reads empty once the player has taken the request: the
  -- paused first frame is drawn from that frame on. The movie is drawn
  -- with the interface, so the shot also waits until shots take the
  -- interface in (the render scenario's world-only shots come first), and
  -- until the UI scenario's panels are off it: the shot shows the movie.
  if step == 0 and UIL.IsBinkPlaying() and UIL.GetBinkPlaying() == "" and InterfaceInShots()
      and DemoUIPanelsGone() and ScreenshotWritten() then
    WriteScreenshot(kIntroShot)
    Log(string.format("intro open and paused at frame 1 after %d frames: shot requested", intro_frames))
    step = 1
  elseif step == 1 and ScreenshotWritten() then
    Log("screenshot shots/movie_intro.png (intro frame 1) md5 " .. tostring(MD5File(kIntroShot)))
    UIL.ResumeBink()
    Log("ResumeBink: the intro plays on")
    step = 2
  elseif step == 3 and logo then
    local f = logo:GetFrame()
    if f < last_frame then
      logo_passes = logo_passes + 1
    end
    last_frame = f
    if now - started >= kMenuFrames and ScreenshotWritten() then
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
