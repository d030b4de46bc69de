-- Billboard atlas generation at start: after the first frames the demo asks
-- for GenerateBillboards; the renderer draws the classes marked for
-- billboards (the map generator's GroveTree) into the colour and normal
-- atlases and writes the index, and its log lines name the files written.
-- autorun.lua calls OnRender each frame.
local demo = {}

local frames, asked = 0, false

local function Log(text)
  ConsolePrint("demo billboards: " .. text)
end

function demo.OnRender()
  frames = frames + 1
  if asked or frames < 5 then
    return
  end
  asked = true
  GenerateBillboards()
  Log("GenerateBillboards() asked; the renderer's lines name the atlas and the index")
end

function demo.IsDone()
  return asked and frames > 8
end

return demo
