-- The editor's status line for a window run: the three status texts the
-- editor writes back, led by "* " while the map holds changes made since
-- it was last saved (the editor's dirty flags). Ctrl+S saves the edited map
-- through mapsave, which clears the flags once the new folder is in place,
-- and with them the marker. Each save and each change of the marker is
-- logged.
local mapsave = require("pelgin.demo.mapsave")

local status = {}

local function Log(text)
  ConsolePrint("demo editor status: " .. text)
  local flush = rawget(_G, "FlushLogFile")
  if flush then
    flush()
  end
end

status.folder = "AppData/EditedMap/"
local shown_dirty = nil

-- True while the map holds changes that no save has written.
function status.IsDirty()
  return editor.GetDirtyFlag(-1) == true
end

function status.Text()
  local parts = {}
  for _, name in ipairs{ "StatusText1", "StatusText2", "StatusText3" } do
    local text = GetVar("EditorState." .. name)
    if text and text ~= "" then
      parts[#parts + 1] = text
    end
  end
  local line = table.concat(parts, " | ")
  if line == "" then
    line = "Editor"
  end
  return (status.IsDirty() and "* " or "") .. line
end

-- Writes the map into the folder; the marker goes once the save succeeded.
-- status.OnSaved(folder, ok, err), when set, hears how it went.
function status.Save(folder)
  folder = folder or status.folder
  local data = rawget(_G, "mapdata") or mapsave.ReadMapData(GetMapPath()) or { Width = 257, Height = 257 }
  local ok, err = mapsave.Save(folder, data)
  Log(string.format("Ctrl+S: saved %s: %s%s; status line %q", folder, tostring(ok), err and (" (" .. err .. ")") or "",
                    status.Text()))
  if status.OnSaved then
    status.OnSaved(folder, ok, err)
  end
  return ok
end

-- Ctrl+S saves; the binding stays until Unbind.
function status.Bind()
  keybindings = keybindings or {}
  keybindings["ctrl-S"] = function()
    status.Save()
  end
end

function status.Unbind()
  if keybindings then
    keybindings["ctrl-S"] = nil
  end
end

-- Logs the line whenever the marker comes or goes; called once a frame.
function status.Watch()
  local dirty = status.IsDirty()
  if dirty ~= shown_dirty then
    shown_dirty = dirty
    Log(string.format("status line %q (%s)", status.Text(), dirty and "modified since the save" or "saved"))
  end
end

-- The line along the bottom of the screen.
function status.Draw()
  local screen = UIL.GetScreenSize()
  local y = screen:maxy() - 30
  UIL.SetClipRect(screen)
  UIL.DrawSolidRect(box(0, y, screen:maxx(), screen:maxy()), 0xC0101820)
  UIL.DrawText(status.Text(), point(12, y + 4), "dejavu sans, 16",
               status.IsDirty() and 0xFFFFD060 or 0xFFFFFFFF)
end

return status
