-- The sound scenario: with the first frame the sound system runs, so
-- Game/Sound/sound_demo.lua starts its sounds; then the output is recorded
-- for two seconds of real time and the capture is kept in AppData.
local frames = require("pelgin.demo.frames")

local function Log(format, ...)
  ConsolePrint("demo sound: " .. string.format(format, ...))
end

local stop_at, done = nil, false
frames.Hold("sound", true)

frames.OnFrame(function()
  if done then
    return
  end
  if not stop_at then
    require("Game.Sound.sound_demo")
    stop_at = RealTime() + 2000
    Log("recording Theme and Steps from %d ms to %d ms of real time", RealTime(), stop_at)
    SoundDemoRecordBegin()
  elseif RealTime() >= stop_at then
    done = true
    -- In the user's folder rather than beside the demo content.
    SoundDemoRecordEnd("AppData/sound_demo.wav")
    Log("AppData/sound_demo.wav: %d bytes", FileSize("AppData/sound_demo.wav") or -1)
    frames.Hold("sound", false)
  end
end)
