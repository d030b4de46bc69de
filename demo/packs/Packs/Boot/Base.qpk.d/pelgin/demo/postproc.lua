-- Post-processing of the scene frames: the frame is graded through the colour
-- lookup volume ("#lut", which follows the scene parameter "Gamma") straight
-- onto the screen, and the graded screen ("#scene" for the stages after the
-- grade) blurred at half size in two passes.
-- Two shots show the grade before and after "Gamma" changes: shots/pp-a.png,
-- shots/pp-b.png.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo postproc: " .. text)
end

PostProc = {
  regs = {
    { name = "half", size = "0.5", format = "a8r8g8b8" },
    { name = "blurred", size = "0.5", format = "a8r8g8b8" },
  },
  stages = {
    { name = "grade", shader = "pp_grade", pass = "grade", inputs = { "#scene", "#lut" }, output = "#screen" },
    { name = "blur across", shader = "pp_blur", pass = "blur_h", inputs = { "#scene" }, output = "half" },
    { name = "blur down", pass = "blur_v", inputs = { "half" }, output = "blurred" },
  },
}

local function Prop(t, key, default)
  local v = t[key]
  if v == nil then
    return default
  end
  return v
end

function PP_Rebuild() end
function PP_GetStageCount() return #PostProc.stages end
function PP_GetRegCount() return #PostProc.regs end
function PP_GetRegProp(i, key, default) return Prop(PostProc.regs[i], key, default) end
function PP_GetStageProp(i, key, default) return Prop(PostProc.stages[i], key, default) end
function PP_GetStageIndexedProp(i, key, j, default)
  local list = PostProc.stages[i][key]
  return list and list[j] or default
end

local kShots = { [100] = "pp-a.png", [140] = "pp-b.png" }
local count, pending, done = 0, nil, false
frames.Hold("postproc", true)

frames.OnFrame(function()
  if done then
    return
  end
  if pending then
    if ScreenshotWritten() then
      Log("wrote shots/" .. pending)
      if pending == kShots[140] then
        done = true
        frames.Hold("postproc", false)
      end
      pending = nil
    end
    return
  end
  if GetRenderMode() ~= "scene" or DemoCamerasBusy then
    return
  end
  count = count + 1
  if count == 120 then
    -- A darker grading colour gives larger exponents: a darker frame.
    SetSceneParam("Gamma", 0x00303030, 0)
    Log("scene parameter Gamma set to 0x00303030")
  end
  local shot = kShots[count]
  if shot then
    Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", shot,
                      tostring(WriteScreenshot("AppData/shots/" .. shot))))
    pending = shot
  end
end)

return {}
