-- The demo's sound description: the settings, three sound types and four
-- sound entities. The sound system runs this file whenever it starts or
-- reloads its sounds.
SetVar("sound.config.enable", true)
SetVar("sound.config.max_channels", 32)
SetVar("sound.config.rolloff_factor", 1)
-- compressor: threshold (dB), attack and release (ms), gain makeup (dB)
SetVar("sound.config.threshold", -12)
SetVar("sound.config.attack", 50)
SetVar("sound.config.release", 200)
SetVar("sound.config.gainMakeup", 3)
-- the listener: camera distance and the hearing radius by height (metres)
SetVar("sound.config.camera_distance", 10)
SetVar("sound.config.height1", 10)
SetVar("sound.config.height2", 100)
SetVar("sound.config.radius1", 40)
SetVar("sound.config.radius2", 120)

sound = {
  types = {
    { id = "Music", channels = 2, volume = 80, enable = true, replace = true, pause_flags = 2 },
    { id = "SFX", channels = 16, volume = 100, mindistance = 1000, enable = true,
      positional = true, reverb = true, compressor = true, pause_flags = 1 },
    { id = "UI", channels = 4, volume = 90, enable = true, pause_flags = 4 },
  },
}

DataInstances = DataInstances or {}
DataInstances.Sound = {
  { name = "Click", type = "UI",
    { file = "Sounds/UI/click.wav", frequency = 1 } },
  { name = "Step", type = "SFX", volume = 70, mindistance = 500,
    { file = "Sounds/Steps/step1.wav", frequency = 1 },
    { file = "Sounds/Steps/step2.wav", frequency = 1 },
    { file = "Sounds/Steps/step3.wav", frequency = 1 } },
  { name = "Ambient", type = "SFX", looping = true, volume = 60, silence_frequency = 2,
    { file = "Sounds/Ambient/wind.ogg", frequency = 1 } },
  { name = "Theme", type = "Music", looping = true,
    { file = "Music/theme.ogg", frequency = 1 } },
}

-- Called once the entities are read; the demo keeps its table, so that
-- RegisterSound can read an entry again by its index.
function Sound_ClearAllSoundInstances()
end
