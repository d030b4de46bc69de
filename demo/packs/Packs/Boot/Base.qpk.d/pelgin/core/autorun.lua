-- The demo's start-up script: it runs from the boot pack once the engine has
-- registered its libraries, and reports what it sees in the log.
local function Log(text)
  ConsolePrint("demo autorun: " .. text)
end

function Msg(name, ...)
  Log("Msg " .. tostring(name))
end

function AddConsoleLog(text, flag)
  Log("AddConsoleLog(" .. tostring(text) .. ", " .. tostring(flag) .. ")")
end

function DrawSplashScreen()
  Log("DrawSplashScreen")
end

function DestroyConsole()
  Log("DestroyConsole")
end

local function ReadText(path)
  local f = io.open(path, "r")
  if not f then
    return "(missing)"
  end
  local text = f:read("*l")
  f:close()
  return text
end

local p = point(3, 4, 12)
Log("script host running, point(3,4,12):Len() = " .. p:Len())
Log("bootpack.txt: " .. ReadText("bootpack.txt"))
for _, name in ipairs{"GoldMaster", "PELGIN_EDITOR", "TCFG_USE_VISIBLE_HEIGHTMAP", "BacktraceDisable",
                      "efGroup8", "ErrorContentNotOwned", "ErrorLiveConnection"} do
  Log("const." .. name .. " = " .. tostring(const[name]))
end
Log("IsDemo() = " .. tostring(IsDemo()) .. ", XboxDeviceSuspended() = " .. tostring(XboxDeviceSuspended()))
