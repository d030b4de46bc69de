-- The headless run's course: the scenario modules run as autorun.lua orders
-- them, and this module marks the course's stages in the log as they are
-- reached ("course 2: ..."), logs the map as loaded (its grid files' MD5 and
-- HashPassability, to compare with the lines of the run that made it) and,
-- takes its own shots at frames 60, 180 and 300 (shots/course-0060.png ...,
-- each on the first frame from then on with no other shot pending, so that
-- no scenario's shot is replaced) and, once every scenario is done, the
-- closing figures: object statistics,
-- render statistics and the texture manager's slots, before quit(). The
-- script profiler runs over the 30 frames after the last shot and writes
-- profile.html (into the "Write/" folder).
local course = {}

local function Log(text)
  ConsolePrint("demo course: " .. text)
end

local stages = {
  "boot, packs and variables",
  "the map made by script and loaded",
  "objects, entities, animation, sounds and particles",
  "Workers at work on the map, with shots",
  "saves and loads of the world",
  "web, select, SRP and inert functions",
  "the editor phase",
  "statistics and quit",
}
local reached = 0

-- Logs the stages up to n that have not been logged yet.
function course.Reach(n)
  while reached < n do
    reached = reached + 1
    Log(string.format("course %d: %s", reached, stages[reached]))
  end
end

local map_grids = { "height.grid", "height_visible.grid", "water_height.grid", "type.grid", "deep_water.grid" }

-- The map as the world loaded it.
function course.MapLoaded()
  course.Reach(2)
  local folder = "Maps/" .. GetMapPath() .. "/"
  for _, file in ipairs(map_grids) do
    Log(string.format("%s%s MD5 %s", folder, file, tostring(MD5File(folder .. file))))
  end
  Log(string.format("map loaded: %d x %d units, HashPassability() = %s", terrain.GetMapWidth(),
                    terrain.GetMapHeight(), tostring(terrain.HashPassability())))
end

local shot_frames, next_shot, shot_pending = { 60, 180, 300 }, 1, nil
local profile_from, PROFILE_FRAMES = nil, 30

-- The profiler over PROFILE_FRAMES frames once the last shot is asked for.
local function Profile(frames)
  if not profile_from and next_shot > #shot_frames then
    profile_from = frames
    local ok, err = pcall(profiler.start)
    Log("profiler.start() at frame " .. frames .. (ok and "" or (": " .. tostring(err))))
  elseif profile_from and profile_from >= 0 and frames >= profile_from + PROFILE_FRAMES then
    profile_from = -1
    local ok, err = pcall(profiler.stop)
    Log(string.format("profiler.stop() at frame %d: %s", frames,
                      ok and "profile.html written" or ("failed: " .. tostring(err))))
  end
end

-- Called at the end of every rendered frame with the frame count.
function course.OnFrame(frames)
  Profile(frames)
  if shot_pending and ScreenshotWritten() then
    Log("wrote shots/" .. shot_pending .. ".png")
    shot_pending = nil
  end
  local at = shot_frames[next_shot]
  if not at or frames < at or shot_pending or not ScreenshotWritten() then
    return
  end
  next_shot = next_shot + 1
  shot_pending = string.format("course-%04d", at)
  local path = "AppData/shots/" .. shot_pending .. ".png"
  Log(string.format("frame %d (asked for %d): WriteScreenshot(%q) = %s", frames, at, path,
                    tostring(WriteScreenshot(path))))
end

local function LogLines(what, text)
  for line in string.gmatch(tostring(text or ""), "[^|\n]+") do
    if string.find(line, "%S") then
      Log(what .. ": " .. line)
    end
  end
end

-- The closing figures; the caller quits after them.
function course.Close()
  course.Reach(8)
  LogLines("GameObjectStats", GameObjectStats())
  if profile_from and profile_from >= 0 then
    pcall(profiler.stop)
    profile_from = -1
    Log("profiler.stop() at the close: profile.html written")
  end
  local draws, ktris, kverts = GetRenderStatistics()
  Log(string.format("render statistics: %d draw calls, %dk triangles, %dk vertices in the last frame; "
                    .. "%d render objects, %d model objects", draws or 0, ktris or 0, kverts or 0,
                    GetGameRenderObjStats() or 0, GetGrannyRenderObjStats() or 0))
  if rawget(_G, "DTM") and DTM.GetSlotUsage then
    local by_edge, edges = DTM.GetSlotUsage(), {}
    for edge in pairs(by_edge) do
      edges[#edges + 1] = edge
    end
    table.sort(edges)
    for _, edge in ipairs(edges) do
      local u = by_edge[edge]
      Log(string.format("DTM usage [%d]: DXT1 %d/%d (needed %d), DXT5 %d/%d (needed %d)", edge, u.UsedDxt1,
                        u.TotalDxt1, u.NeededDxt1, u.UsedDxt5, u.TotalDxt5, u.NeededDxt5))
    end
  end
end

course.Reach(1)
return course
