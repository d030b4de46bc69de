-- The queries demo, run once on the demo map after the objects demo: it
-- places two Workers and three Boulders (an engine class the map text
-- saves), finds objects by class, by circle, with a filter and by distance,
-- puts the Trees into a collection, takes the map text of the engine
-- objects, destroys the Boulders, runs the text and checks they are back.
local demo = {}

local function Log(text)
  ConsolePrint("demo queries: " .. text)
end

local function Names(list)
  local names = {}
  for _, object in ipairs(list) do
    names[#names + 1] = object.class
  end
  table.sort(names)
  return table.concat(names, ", ")
end

local function PlaceAll()
  PlaceAndInit2("Worker", 20000, 20000)
  PlaceAndInit2("Worker", 23000, 21000)
  PlaceAndInit3("Boulder", 14000, 20000)
  PlaceAndInit3("Boulder", 15000, 20500, nil, 45, 120, 0x806040, 0, 0, 4096, "idle", 12)
  PlaceAndInit3("Boulder", 16000, 21000)
  OverridePersistentFlags(1, 0)
  SetObjectOpacity(60)
  OnLoadSetCustomFadeGroup(2)
end

local function Find()
  local trees = GetObjects{ class = "Tree" }
  Log(string.format("GetObjects{class = 'Tree'}: %d object(s)", #trees))
  local near = GetObjects{ area = point(12000, 14000), arearadius = 4500 }
  Log(string.format("GetObjects in the circle of 4500 around (12000, 14000): %d object(s): %s", #near, Names(near)))
  local east = CountObjects{ class = "Tree", filter = function(o) return o:GetPos():x() > 13000 end }
  Log(string.format("CountObjects of the Trees east of x = 13000 (a filter): %d", east))
  local worker, distance, visited = FindNearest({ class = "Worker" }, point(21000, 20500))
  Log(string.format("FindNearest Worker to (21000, 20500): %s at distance %d, %d visited",
                    worker and worker.class or "none", distance, visited))
  local first = GetObjectsFromDragRect("Boulder", point(13500, 19500), point(15500, 20800))
  Log(string.format("GetObjectsFromDragRect('Boulder', (13500, 19500), (15500, 20800)): %d object(s)", #first))
  return trees
end

local function Collect(trees)
  local collection = Crate:new()
  collection._Index = 1
  for _, tree in ipairs(trees) do
    tree:_SetCollectionIndex(1)
  end
  Log(string.format("collection 1 of the Trees: CountObjects = %d, GetObjects = %d, lock %d then %d",
                    g_CollectionFuncs.CountObjects(collection), #g_CollectionFuncs.GetObjects(collection),
                    g_CollectionFuncs._LockInternal(collection), g_CollectionFuncs._LockInternal(collection)))
  collection:delete()
end

local function RoundTrip()
  local text = __DumpObjPropsForSave()
  local lines = {}
  for line in string.gmatch(text, "[^\n]+") do
    lines[#lines + 1] = line
  end
  Log(string.format("__DumpObjPropsForSave(): %d lines, %d bytes; the lines after the header:", #lines, #text))
  for i = 7, Min(#lines, 12) do
    Log("  " .. lines[i])
  end
  local before = CountObjects{ class = "Boulder" }
  for _, boulder in ipairs(GetObjects{ class = "Boulder" }) do
    boulder:delete()
  end
  Log(string.format("destroyed the Boulders: %d before, %d now", before, CountObjects{ class = "Boulder" }))
  local chunk, err = loadstring(text, "map text")
  if not chunk then
    Log("the map text does not compile: " .. tostring(err))
    return
  end
  chunk()
  local after = CountObjects{ class = "Boulder" }
  Log(string.format("ran the map text: %d Boulder(s), the count is %s", after,
                    after == before and "back" or "NOT back"))
end

function demo.Run()
  PlaceAll()
  Collect(Find())
  RoundTrip()
end

return demo
