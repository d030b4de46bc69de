-- The entity scenario of the demo: on the first frame it reads every entity
-- again from its description file, reports what the engine now knows and
-- writes the entity binary file.
local function Log(text)
  ConsolePrint("demo entities: " .. text)
end

local function SortedKeys(t)
  local keys = {}
  for key in pairs(t) do
    keys[#keys + 1] = tostring(key)
  end
  table.sort(keys)
  return keys
end

return function()
  ReloadEntitiesFromXml()
  local all = SortedKeys(GetAllEntities())
  Log(string.format("GetAllEntities(): %d entities: %s", #all, table.concat(all, ", ")))
  Log("EntityStates.walk = " .. tostring(EntityStates.walk))
  Log("GetStateIdx(\"work\") = " .. tostring(GetStateIdx("work")))
  Log("GetInheritedEntities(\"House\"): {" .. table.concat(SortedKeys(GetInheritedEntities("House")), ", ") .. "}")
  Log("GetInheritedEntities(\"Barn\"): {" .. table.concat(SortedKeys(GetInheritedEntities("Barn")), ", ") .. "}")
  ReloadStaticClasses()
  SetupDirectories(false) -- "AppData": the user's application-data folder
  PersistEntitiesToFile("AppData/Entities.dat")
  Log("PersistEntitiesToFile(\"AppData/Entities.dat\") done")
end
