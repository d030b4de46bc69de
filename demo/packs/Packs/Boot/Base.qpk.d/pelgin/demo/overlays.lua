-- The overlay demo: a Worker walks east with a name label and a progress bar
-- riding on it (attached objects of "Text" and "ProgressBar" classes), and a
-- House carries an area cylinder. Then the cursor is put on the House,
-- precise selection and the terrain cursor's marks are switched on, and
-- what the cursor queries answer is logged before the frame is saved as
-- shots/overlays.png. autorun.lua calls
-- OnRender once per frame with the game time once the walk demo has begun.
local demo = {}

local function Log(text)
  ConsolePrint("demo overlays: " .. text)
end

local function Text(p)
  if not p then
    return "nil"
  end
  return string.format("(%d, %d, %s)", p:x(), p:y(), tostring(p:z()))
end

local house_at = point(12000, 9000)
local state = { step = "place" }
local steps = {}

function steps.place(now)
  state.step = "walk" -- placed once, whatever goes wrong below
  state.worker = Worker:new()
  state.worker:SetPos(point(9000, 8000))
  state.worker:SetPos(point(11000, 8000), 4000) -- a four-second walk east
  state.label = WorkerLabel:new()
  state.worker:Attach(state.label, -1)
  state.bar = WorkerBar:new()
  state.worker:Attach(state.bar, -1)
  state.house = House:new()
  state.house:SetPos(house_at)
  state.area = HouseArea:new()
  state.area:SetPos(house_at)
  state.start = now
  Log("a Worker with a label and a bar walks from (9000, 8000) to (11000, 8000); a House with an area cylinder at "
      .. Text(state.house:GetPos()))
  return "walk"
end

function steps.walk(now)
  local walked = now - state.start
  local progress = (walked - walked % 40) / 40
  state.bar.progress = progress < 100 and progress or 100
  if now - state.start < 2000 or DemoCamerasBusy then
    return "walk"
  end
  -- An object on the ground has no height of its own: the terrain's is taken,
  -- and the cursor goes 3 m above it, onto the House's wall (its foot is
  -- level with the ground, which may hide that pixel).
  local p = state.house:GetPos()
  local screen = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p) + 300))
  if screen then
    terminal.SetMousePos(screen)
    Log("the cursor is put on the House at " .. string.format("(%d, %d)", screen:x(), screen:y()))
  else
    Log("the House is not on screen")
  end
  SetVar("vistra.EnablePreciseSelection", 1)
  SetVar("vistra.RenderTerrainCursor", 1)
  Log("precise selection and the terrain cursor's marks on")
  return "ask"
end

function steps.ask(now)
  -- The answer needs a frame built with the cursor's candidates and drawn
  -- with their tags, then read back; frames in flight may come first.
  state.asked = (state.asked or 0) + 1
  local precise = GetPreciseCursorObj()
  if precise ~= state.house and state.asked < 30 then
    return "ask"
  end
  state.step = "done"
  Log(string.format("GetPreciseCursorObj() = %s (asked in %d frames)",
                    precise == state.house and "the House" or tostring(precise), state.asked))
  Log("GetTerrainCursor() = " .. Text(GetTerrainCursor()))
  Log("WriteScreenshot(\"AppData/shots/overlays.png\") = " .. tostring(WriteScreenshot("AppData/shots/overlays.png")))
  Log("wrote shots/overlays.png")
  SetVar("vistra.EnablePreciseSelection", 0)
  SetVar("vistra.RenderTerrainCursor", 0)
  return "done"
end

-- A failing step ends the demo rather than holding up the walk demo after it.
function demo.OnRender(now)
  if state.step ~= "done" then
    local ok, next_step = pcall(steps[state.step], now)
    if not ok then
      Log("stopped: " .. tostring(next_step))
      next_step = "done"
    end
    state.step = next_step
  end
end

function demo.IsDone()
  return state.step == "done"
end

return demo
