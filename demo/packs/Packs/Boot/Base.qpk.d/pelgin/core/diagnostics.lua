-- The diagnostics scenario: the general script library at work, each result
-- logged once while the start-up script runs.
local function Log(text)
  ConsolePrint("demo diagnostics: " .. text)
end

PerformanceMarker(1)

Log("GetDate() = " .. GetDate())
local greeting = "Gr\195\188\195\159e aus Verdano"
Log(string.format("Utf8.len(%q) = %d (%d bytes)", greeting, Utf8.len(greeting), #greeting))
local sample = { 1, 2, 3, name = "sample", size = 4 }
Log("gettablesizes(sample) = " .. table.concat({ gettablesizes(sample) }, ", "))
Log("FileSize(\"Version.txt\") = " .. tostring(FileSize("Version.txt")))
Log("SplitPath(\"pelgin/core/diagnostics.lua\") = " .. table.concat({ SplitPath("pelgin/core/diagnostics.lua") }, ", "))
Log("BraidRandom(1, 100) = " .. table.concat({ BraidRandom(1, 100) }, ", ") .. ", xor(12, 10) = " .. xor(12, 10))
-- The engine's error() only reports; indexing nil raises a real error.
local ok, message = procall(function() local missing = nil return missing.field end)
Log("procall of a failing function = " .. tostring(ok) .. ", " .. tostring(message))

local sum = 0
for i = 1, 200000 do
  sum = sum + i % 7
end
Log(string.format("GetPerformanceMarkerElapsedTime(1) = %d (0.1 ms) for a loop summing to %d",
                  GetPerformanceMarkerElapsedTime(1), sum))
Log("GameObjectStats() = " .. GameObjectStats():gsub("\n", " | "))
FlushLogFile()

-- The game pads and the key bindings exist once the game's services run:
-- reported with the first frame.
local reported = false
local previous_msg = Msg
function Msg(name, ...)
  if name == "OnRender" and not reported then
    reported = true
    Log("first frame: XInput.IsEnabled() = " .. tostring(XInput.IsEnabled()) .. ", XInput.MaxControllers() = "
        .. XInput.MaxControllers() .. ", AreKeybindingsActive() = " .. tostring(AreKeybindingsActive()))
  end
  return previous_msg(name, ...)
end
