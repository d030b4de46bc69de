-- The demo map: 129 x 129 height samples, 38400 units a side. Its grid files
-- come from tools/demomap; the visible heights are stored as an XOR pattern.
mapdata = {
  Width = 129,
  Height = 129,
  XORed = 1,
  BaseLayer = "Grass",
}
