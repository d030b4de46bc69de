-- Work that keeps to game time instead of to frames. The engine's script
-- thread hands AdvanceGameTime the new game time every few milliseconds
-- while the game runs (not while it is paused), however slowly the frames
-- come; OnAdvance(fn) has fn(t) called after each of these calls, once the
-- engine's clock reads t. A Worker stepped from here walks at its own speed
-- and at the game's speed on a slow renderer too: stepped once a frame, it
-- stood still from the end of each step to the next frame, and a faster game
-- speed gave it no more steps. A function that fails is reported once and
-- dropped, rather than failing at every step of the clock.
local gametime = {}

local hooks = {}
local engine_advance = AdvanceGameTime

function AdvanceGameTime(t)
  if engine_advance then
    engine_advance(t)
  end
  local k = 1
  while hooks[k] do
    local ok, err = pcall(hooks[k], t)
    if ok then
      k = k + 1
    else
      ConsolePrint("game time: a step failed and is dropped: " .. tostring(err))
      table.remove(hooks, k)
    end
  end
end

function gametime.OnAdvance(fn)
  hooks[#hooks + 1] = fn
end

return gametime
