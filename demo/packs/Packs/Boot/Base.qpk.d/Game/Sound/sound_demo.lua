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
