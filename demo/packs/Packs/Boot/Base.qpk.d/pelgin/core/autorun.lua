-- The demo's start-up script: it runs from the boot pack once the engine has
-- registered its libraries, and reports what it sees in the log.
local version = GetVar("vistra.FlyCameraSpeed")
local p = point(3, 4, 12)
local lines = {
  "demo autorun: script host running",
  "demo autorun: point(3,4,12):Len() = " .. p:Len(),
  "demo autorun: vistra.FlyCameraSpeed = " .. tostring(version),
  "demo autorun: 7/2 = " .. (7 / 2) .. ", sin(5400) = " .. sin(5400),
  "demo autorun: Encode64('demo') = " .. Encode64("demo"),
}
for _, line in ipairs(lines) do
  ConsolePrint(line)
end
