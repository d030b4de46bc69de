-- The window game's console: ~ opens and closes it. What is typed gathers
-- on its input line; Enter runs the line as script code in the game's own
-- state and shows what came of it: what it prints, the values of an
-- expression, nothing for a statement, the message of a failed compile or
-- run, and what the engine reports meanwhile (an engine function given the
-- wrong arguments reports and goes on; the next frame shows it). Left,
-- Right, Home and End move the cursor in the line, Backspace and Delete take
-- out the character before and after it, Up and Down walk through the lines
-- run before, Page Up and Page Down scroll the view back and forth, Escape
-- closes. While it is open it takes every key, so nothing typed reaches the
-- game's bindings or moves the camera. Every line run and its outcome also go to the log.
local console = {}

local kShown = 14    -- lines of the view on screen
local kKept = 200    -- lines the view keeps
local kHistory = 50  -- lines run that Up can bring back

local state = {
  open = false,
  line = "",
  cursor = 0,     -- bytes of the line before the cursor
  scroll = 0,     -- lines of the view hidden below it (Page Up)
  lines = {},     -- the view, oldest first
  history = {},   -- the lines run, oldest first
  recall = nil,   -- the history entry Up or Down brought back
  drop_char = false, -- the character of the key that opened the console follows it
}
console.state = state

-- How far back the view can scroll: to its oldest line at the top.
local function Clamp(scroll)
  local most = #state.lines - kShown
  most = most < 0 and 0 or most
  return scroll < 0 and 0 or scroll > most and most or scroll
end

-- A line for the view (not the log). The view's font has no tab stops.
-- A view scrolled back stays on the lines it shows.
function console.Add(text)
  local lines = state.lines
  lines[#lines + 1] = (text:gsub("\t", "    "))
  if #lines > kKept then
    table.remove(lines, 1)
  end
  if state.scroll > 0 then
    state.scroll = state.scroll + 1
  end
  state.scroll = Clamp(state.scroll)
end

-- Written through at once, as the window game's own lines are.
local function Print(text)
  ConsolePrint("console: " .. text)
  local flush = rawget(_G, "FlushLogFile")
  if flush then
    flush()
  end
end

local function Say(text)
  console.Add(text)
  Print(text)
end

-- The engine's console lines: with "LuaConsole" on, what scripts print and
-- what the engine reports (a failing engine function's message and the
-- stack it failed in) come each frame through AddConsoleLog. What the
-- engine kept from before (the run's start) stays out of the view: a mark
-- printed right after switching on tells where the new lines begin. The
-- window game's and the console's own lines are in the view already, and a
-- report's stack is cut where it leaves the line that was typed.
console.engine_mark = "console: the engine's lines follow"
function console.TakeEngineLines()
  local started = false
  function AddConsoleLog(text)
    text = tostring(text)
    if not started then
      started = text == console.engine_mark
      return
    end
    if text:find("^game window: ") or text:find("^console: ") then
      return
    end
    for line in text:gmatch("[^\n]+") do
      if line:find("^%[C%]%(%-1%): global pcall") or line:find("^%s*%-%-%- end of stack") then
        break
      end
      console.Add(line)
    end
  end
  SetVar("LuaConsole", true)
  ConsolePrint(console.engine_mark)
end

function console.IsOpen()
  return state.open
end

function console.SetOpen(open)
  if state.open == open then
    return
  end
  state.open = open
  state.drop_char = open
  state.recall = nil
  -- The cameras poll held keys on their own, outside the key events the
  -- console takes: this tells them the keyboard is the console's.
  SetVar("ui.LuaKeyboardFocus", open)
  Print(open and "opened (~ or Escape closes it)" or "closed")
  if rawget(_G, "UIL") and UIL.Invalidate then
    UIL.Invalidate()
  end
end

function console.Toggle()
  console.SetOpen(not state.open)
end

local function Outcome(ok, ...)
  local parts = {}
  for i = 1, select("#", ...) do
    parts[i] = tostring((select(i, ...)))
  end
  return ok, table.concat(parts, ", "), select("#", ...)
end

-- A typed line runs on the game's own thread: one that never ends (a loop
-- with no way out) would hold the game for good, so a line is stopped once
-- it has run for console.line_seconds. A hook someone else set (a
-- debugger's) is left alone, and the line then runs unwatched.
console.line_seconds = 10
local kHookInstructions = 100000

local function RunWatched(chunk)
  if debug.gethook() then
    return pcall(chunk)
  end
  local seconds = console.line_seconds
  local deadline = os.time() + seconds
  local stopped = false
  debug.sethook(function()
    if os.time() >= deadline then
      -- The hook goes first: what runs while the line unwinds is not
      -- stopped in turn. The game's error() only reports; an operation
      -- that fails unwinds the line.
      debug.sethook()
      stopped = true
      local none
      return none .. none
    end
  end, "", kHookInstructions)
  local function Done(ok, ...)
    debug.sethook()
    if stopped then
      return false, string.format("the line ran for %d s and was stopped", seconds)
    end
    return ok, ...
  end
  return Done(pcall(chunk))
end

-- Runs a line; returns true when it compiled and ran. An expression is
-- tried first (as "return <line>") so that its values can be shown.
function console.Run(line)
  Say("> " .. line)
  if line:find("^%s*$") then
    return true
  end
  local history = state.history
  if history[#history] ~= line then
    history[#history + 1] = line
    if #history > kHistory then
      table.remove(history, 1)
    end
  end
  local chunk = loadstring("return " .. line, line)
  if not chunk then
    local err
    chunk, err = loadstring(line, line)
    if not chunk then
      Say("error: " .. tostring(err))
      return false
    end
  end
  -- What the line prints shows in the view and the log, as print's own
  -- output would on a terminal; the print before comes back afterwards
  -- unless the line set one of its own.
  local standard = print
  local function shown(...)
    local parts = {}
    for i = 1, select("#", ...) do
      parts[i] = tostring((select(i, ...)))
    end
    Say(table.concat(parts, "\t"))
  end
  print = shown
  local ok, text, count = Outcome(RunWatched(chunk))
  if print == shown then
    print = standard
  end
  if not ok then
    Say("error: " .. text)
  elseif count > 0 then
    Say("= " .. text)
  end
  return ok
end

-- The byte where the character next to the cursor starts: the one before
-- it (step -1) or after it (step 1), a whole UTF-8 sequence either way.
local function Neighbour(step)
  local line, at = state.line, state.cursor
  if step < 0 then
    while at > 0 do
      local b = line:byte(at)
      at = at - 1
      if b < 128 or b >= 192 then
        break
      end
    end
  else
    at = at < #line and at + 1 or at
    while at < #line do
      local b = line:byte(at + 1)
      if b < 128 or b >= 192 then
        break
      end
      at = at + 1
    end
  end
  return at
end

-- Takes out the character before (step -1) or after (step 1) the cursor.
local function Erase(step)
  local at, line = Neighbour(step), state.line
  local from, to = step < 0 and at or state.cursor, step < 0 and state.cursor or at
  state.line, state.cursor = line:sub(1, from) .. line:sub(to + 1), from
end

local function SetLine(line)
  state.line, state.cursor = line, #line
end

local function Recall(step)
  local history = state.history
  if #history == 0 then
    return
  end
  local index = (state.recall or #history + 1) + step
  index = index < 1 and 1 or index
  if index > #history then
    state.recall = nil
    SetLine("")
  else
    state.recall = index
    SetLine(history[index])
  end
end

-- A keyboard event; "break" when the console takes it.
function console.KbEvent(event, char, key)
  if event == "KbdKeyDown" and key == const.vkTilde then
    -- Shift+~ types a tilde (Lua's ~=) into an open console.
    if not (state.open and terminal.IsKeyPressed and terminal.IsKeyPressed(const.vkShift)) then
      console.Toggle()
    end
    return "break"
  end
  -- Print Screen is never the console's: a shot of the open console.
  if not state.open or key == const.vkSnapshot then
    return nil
  end
  if event == "KbdChar" then
    local dropped = state.drop_char and (char == "`" or char == "~")
    state.drop_char = false
    local b = char and char:byte(1)
    if not dropped and b and b >= 32 and b ~= 127 then
      local line, at = state.line, state.cursor
      state.line, state.cursor = line:sub(1, at) .. char .. line:sub(at + 1), at + #char
    end
  elseif event == "KbdKeyDown" then
    if key == const.vkBackspace then
      Erase(-1)
    elseif key == const.vkDelete then
      Erase(1)
    elseif key == const.vkLeft or key == const.vkRight then
      state.cursor = Neighbour(key == const.vkLeft and -1 or 1)
    elseif key == const.vkHome then
      state.cursor = 0
    elseif key == const.vkEnd then
      state.cursor = #state.line
    elseif key == const.vkPageup or key == const.vkPagedown then
      state.scroll = Clamp(state.scroll + (key == const.vkPageup and 1 or -1) * (kShown - 1))
    elseif key == const.vkEnter then
      local line = state.line
      state.recall, state.scroll = nil, 0
      SetLine("")
      console.Run(line)
    elseif key == const.vkUp then
      Recall(-1)
    elseif key == const.vkDown then
      Recall(1)
    elseif key == const.vkEsc then
      console.SetOpen(false)
    end
  end
  return "break"
end

-- The console over the top of the screen: the last lines (or those Page Up
-- went back to, with how many lie below), then the input line with an
-- underscore under the cursor.
local kFont = "dejavu sans, 14"
function console.Draw()
  if not state.open then
    return
  end
  local screen = UIL.GetScreenSize()
  local top, step = 34, 20
  UIL.DrawSolidRect(box(0, top, screen:maxx(), top + (kShown + 1) * step + 12), 0xD0081018)
  local lines = state.lines
  local last = #lines - state.scroll
  local first = last - kShown + 1
  first = first < 1 and 1 or first
  for i = first, last do
    local color = lines[i]:find("^error: ") and 0xFFFF8060 or 0xFFD0D8E0
    UIL.DrawText(lines[i], point(12, top + 6 + (i - first) * step), kFont, color)
  end
  local y = top + 6 + kShown * step
  if state.scroll > 0 then
    local note = string.format("%d more below (Page Down)", state.scroll)
    local size = UIL.MeasureText(note, kFont)
    UIL.DrawText(note, point(screen:maxx() - 12 - size:maxx() + size:minx(), y), kFont, 0xFF90A0B0)
  end
  local before = UIL.MeasureText("> " .. state.line:sub(1, state.cursor), kFont)
  UIL.DrawText("> " .. state.line, point(12, y), kFont, 0xFFFFFFFF)
  UIL.DrawText("_", point(12 + before:maxx() - before:minx(), y), kFont, 0xFFFFFFFF)
end

return console
