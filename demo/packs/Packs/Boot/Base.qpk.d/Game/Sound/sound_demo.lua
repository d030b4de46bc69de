-- The demo's sound scenario. The start-up script runs it once the engine has
-- started its sound system; every line goes to the console and the log.
local function Log(format, ...)
  ConsolePrint("demo sound: " .. string.format(format, ...))
end

for i = 1, 3 do
  local channel, remaining = PlaySound("Step")
  Log("Step start %d: channel %d, %d ms", i, channel, remaining)
end
SetTypeVolume("Music", 60)
Log("Music volume %d (default %d)", GetTypeVolume("Music"), GetTypeDefaultVolume("Music"))
Log("IsTypePlaying(\"SFX\") = %s", tostring(IsTypePlaying("SFX")))
Log("Theme length %d ms", GetSoundLength("Theme"))

-- Recording: the start-up script calls SoundDemoRecordBegin(ms), lets at
-- least that time pass, then calls SoundDemoRecordEnd. The sound output
-- restarts into the capture file, which keeps ms of it (everything without
-- a length), and back; closing the capture logs its length and level, and
-- the recording is kept at the destination given ("Write/sound_demo.wav"
-- without one).
function SoundDemoRecordBegin(ms)
  SoundRecordingBegin(ms)
  PlaySound("Theme")
  for i = 1, 3 do
    PlaySound("Step")
  end
end

function SoundDemoRecordEnd(destination)
  destination = destination or "Write/sound_demo.wav"
  SoundRecordingEnd(destination)
  Log("recorded %s", destination)
end
