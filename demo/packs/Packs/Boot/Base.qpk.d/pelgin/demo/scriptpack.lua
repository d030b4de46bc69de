-- The script pack scenario: a note goes into a pack of the scripts' own in
-- AppData, the pack is closed, opened again and the note read back.
local function Log(format, ...)
  ConsolePrint("demo script pack: " .. string.format(format, ...))
end

local pack, mount = "AppData/demo.qpk", "DemoNotes"

local function WriteNote(text)
  local ok, code = OpenAndMountPackFile(pack, mount, true)
  Log("OpenAndMountPackFile(%q, %q, true) = %s, %d", pack, mount, tostring(ok), code)
  if not ok then
    return false
  end
  local f, err = io.open(mount .. "/note.txt", "w")
  if f then
    f:write(text)
    f:close()
  else
    Log("cannot write the note: %s", tostring(err))
  end
  ok, code = UnmountPackFile()
  Log("UnmountPackFile() = %s, %d", tostring(ok), code)
  return f ~= nil and ok
end

local function ReadNote()
  local ok, code = OpenAndMountPackFile(pack, mount, false)
  Log("OpenAndMountPackFile(%q, %q, false) = %s, %d", pack, mount, tostring(ok), code)
  if not ok then
    return nil
  end
  local f = io.open(mount .. "/note.txt", "r")
  local text = f and f:read("*a")
  if f then
    f:close()
  end
  UnmountPackFile()
  return text
end

if WriteNote("Verdano demo note, written on " .. GetDate()) then
  Log("note read back: %s", tostring(ReadNote()))
end
