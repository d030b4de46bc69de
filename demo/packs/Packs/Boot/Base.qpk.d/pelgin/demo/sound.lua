-- The sound scenario: with the first frame the sound system runs, so
-- Game/Sound/sound_demo.lua starts its sounds; then two seconds of the
-- output are recorded and the capture is kept in AppData. The capture runs
-- at the pace of the sound output, so this one wait is by real time; the
-- capture keeps its two seconds however late the end comes (a map load may
-- hold the scripts up), and the end waits a second more to be sure of them.
local frames = require("pelgin.demo.frames")

local function Log(format, ...)
  ConsolePrint("demo sound: " .. string.format(format, ...))
end

local kRecordMs, kMarginMs = 2000, 1000
local stop_at, done = nil, false
frames.Hold("sound", true)

frames.OnFrame(function()
  if done then
    return
  end
  if not stop_at then
    require("Game.Sound.sound_demo")
    stop_at = RealTime() + kRecordMs + kMarginMs
    Log("recording %d ms of Theme and Steps", kRecordMs)
    SoundDemoRecordBegin(kRecordMs)
  elseif RealTime() >= stop_at then
    done = true
    -- In the user's folder rather than beside the demo content.
    SoundDemoRecordEnd("AppData/sound_demo.wav")
    Log("AppData/sound_demo.wav: %d bytes", FileSize("AppData/sound_demo.wav") or -1)
    frames.Hold("sound", false)
  end
end)
