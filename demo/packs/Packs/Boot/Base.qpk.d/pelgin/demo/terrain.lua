-- The terrain demo: with the first frame (the terrain textures are read as
-- the game starts, the world demo has changed to Maps/Demo/) it works on the
-- world's terrain, asks the `terrain` table about the hill, the lake and the
-- wall, raises a mound and writes the passability image. Without a world it
-- loads Maps/Demo/ as a terrain of the scripts' own.
local function Log(text)
  ConsolePrint("demo terrain: " .. text)
end

local hilltop, lake, mound = point(26000, 12000), point(15600, 24000), point(30000, 30000)
-- The wall is forced impassable over pass rows 256 and 257 (y 19200 to 19350).
local south, north = point(6000, 18000), point(6000, 21000)

local function Diffuse(type)
  local files = GetTerrainTextureFiles(type)
  return files and files[1] or "none"
end

local function Queries()
  Log(string.format("GetMapSize() = %d, %d", terrain.GetMapSize()))
  Log(string.format("hilltop: GetHeight = %d, GetTerrainType = %d (diffuse %s)", terrain.GetHeight(hilltop),
                    terrain.GetTerrainType(hilltop), Diffuse(terrain.GetTerrainType(hilltop))))
  Log(string.format("lake: GetHeight = %d, GetWaterHeight = %d, IsPointUnderWater = %s, GetTerrainType = %d",
                    terrain.GetHeight(lake), terrain.GetWaterHeight(lake), tostring(terrain.IsPointUnderWater(lake)),
                    terrain.GetTerrainType(lake)))
  Log("GetAllTerrainTypes() = " .. table.concat(terrain.GetAllTerrainTypes(), ", "))
  Log(string.format("across the wall: IsForcedImpassable = %s", tostring(terrain.IsForcedImpassable(point(6000, 19220)))))
end

-- The map ships no land layer: the wall closes it once passability is rebuilt.
local function AcrossTheWall(when)
  local passable, cell = terrain.LinePassable(south, north, 0)
  Log(string.format("%s: LinePassable across the wall = %s%s", when, tostring(passable),
                    cell and (" at pass cell " .. tostring(cell)) or ""))
end

local function Edits()
  local before, rim = terrain.GetHeight(mound), terrain.GetHeight(mound + point(1200, 0))
  terrain.SetHeightCircle(mound, 600, 1800, 1500)
  Log(string.format("SetHeightCircle mound: height %d -> %d, 1200 away %d -> %d", before, terrain.GetHeight(mound), rim,
                    terrain.GetHeight(mound + point(1200, 0))))
  local hash = terrain.HashPassability()
  AcrossTheWall("before RebuildPassability")
  terrain.RebuildPassability()
  Log(string.format("HashPassability before RebuildPassability %d, after %d", hash, terrain.HashPassability()))
  AcrossTheWall("after RebuildPassability")
  terrain.SavePassabilityToTga("AppData/pass.tga")
  Log("AppData/pass.tga: " .. tostring(FileSize("AppData/pass.tga")) .. " bytes")
end

-- The world's terrain, or Maps/Demo/ as the scripts' own when no world is
-- loaded; false when neither is there.
local function TakeTerrain()
  if terrain.GetMapSize() then
    Log("working on the world's terrain (GetMapPath() = " .. tostring(GetMapPath()) .. ")")
    return true
  end
  local ok, err = __SetTerrainFromMap("Maps/Demo/")
  Log(ok and "no world: Maps/Demo/ loaded as the scripts' own terrain" or ("Maps/Demo/ did not load: " .. tostring(err)))
  return ok
end

-- After the first frame's other scenarios, which map "AppData" and change
-- the world. A window run (--window) is the player's game: the course's
-- terrain edits and its passability image stay out of it.
local done = (GetAppCmdLine() or ""):match("%-%-window") ~= nil
local previous_msg = Msg
function Msg(name, ...)
  previous_msg(name, ...)
  if name == "OnRender" and not done then
    done = true
    if TakeTerrain() then
      Queries()
      Edits()
    end
  end
end
