-- The object sound demo: registers one more sound description (a hum that
-- loops, heard 200 m around), puts a Worker within the listener's hearing
-- radius, plays the hum on him and logs what he plays, his loop points and
-- his channel once the listener has given him one; then stops it. On the
-- way it writes the sound-lengths file and fades the reverb's room level.
-- The Worker leaves the map again at the end. autorun.lua calls OnRender with
-- the frame count once the objects demo is done.
local demo = {}

local function Log(format, ...)
  ConsolePrint("demo objsound: " .. string.format(format, ...))
end

local worker, started, step = nil, 0, "start"
local steps = {}

local function Report(when)
  local loop_start, loop_end = worker:GetSoundLoopPoints()
  Log("%s: PlayingSound = %s, GetSoundLoopPoints = %d, %d, GetSoundChannel = %d", when, worker:PlayingSound(),
      loop_start, loop_end, worker:GetSoundChannel())
end

function steps.start(now)
  table.insert(DataInstances.Sound, { name = "WorkerHum", type = "SFX", looping = true, mindistance = 1000,
                                      { file = "Sounds/Ambient/wind.ogg", frequency = 1 } })
  Log("RegisterSound(%d) = %s", #DataInstances.Sound, tostring(RegisterSound(#DataInstances.Sound)))
  worker = Worker:new()
  worker:SetPos(point(2000, 0))
  Log("listener at %s, hearing radius %d cm; Worker at %s", tostring(GetListenerPos()), GetListenerRadius(),
      tostring(worker:GetPos()))
  Log("PlaySound(\"WorkerHum\") = %d ms", worker:PlaySound("WorkerHum"))
  Report("at once")
  CollectSoundLenghts("AppData/soundlengths.bin", { "SOUNDS/UI/CLICK.WAV" })
  Log("CollectSoundLenghts: AppData/soundlengths.bin holds %d bytes", FileSize("AppData/soundlengths.bin") or -1)
  LoadSoundSizes("AppData/soundlengths.bin", "")
  Log("reverb Room %d; SetReverbParameters({ Room = -1000 }, 1000)", GetReverbParameters().Room)
  SetReverbParameters({ Room = -1000 }, 1000)
  started = now
  return "playing"
end

function steps.playing(now)
  if now - started < 10 then
    return "playing"
  end
  Report(string.format("after %d frames", now - started))
  Log("reverb Room now %d", GetReverbParameters().Room)
  worker:StopSound()
  Report("after StopSound")
  worker:delete()
  return "done"
end

function demo.OnRender(frame)
  local run = steps[step]
  if run then
    step = run(frame)
  end
end

function demo.IsDone()
  return step == "done"
end

return demo
