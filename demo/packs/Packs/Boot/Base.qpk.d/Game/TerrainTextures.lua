-- The demo's terrain textures: the records of terrain types 0 to 3, which
-- the type grid of Maps/Demo/ and the map's "BaseLayer" name, and the types
-- drawn where two others meet. "RandomMap" marks ground that map generation
-- may fill and that a prefab's stamp leaves alone; the demo map has a patch
-- of it on its plateau.
TerrainTextures = {
  terrains = {
    [0] = { name = "Grass", diffuse = "Textures/Terrain/grass.dds", normal = "Textures/Terrain/grass_n.dds",
            tiles = 6 },
    [1] = { name = "Rock", diffuse = "Textures/Terrain/rock.dds", normal = "Textures/Terrain/rock_n.dds",
            specular = "Textures/Terrain/rock_s.dds", tiles = 3, specular_color = "0x40404040", blur_radius = 2 },
    [2] = { name = "Sand", diffuse = "Textures/Terrain/sand.dds", normal = "Textures/Terrain/sand_n.dds", tiles = 8,
            noAO = true },
    [3] = { name = "RandomMap", diffuse = "Textures/Terrain/sand.dds", normal = "Textures/Terrain/sand_n.dds",
            tiles = 4, noAO = true },
  },
}

-- The engine reads this many entries, from index 0.
function GetNumberOfTerrainTextures()
  return 4
end

TransitionTerrains = {
  ["Grass:Rock"] = "Sand",
  ["Grass:RandomMap"] = "Sand",
}
