mapdata = {
  BaseLayer = "Grass",
  Height = 257,
  Width = 257,
  XORed = 1,
}
