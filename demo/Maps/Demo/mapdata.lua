-- The demo map: 257 x 257 height samples, 76800 units a side. Its grid files
-- come from tools/demomap; the visible heights are stored as an XOR pattern.
mapdata = {
  Width = 257,
  Height = 257,
  XORed = 1,
  BaseLayer = "Grass",
}
