checksums = {
  ["objects.lua"] = "4778597226bd2ea8434af1a231d2d0af",
  ["mapdata.lua"] = "ae52033028af5404db136d4bfeb2d200",
  ["height.grid"] = "faf89c79971e9a09c0e631cc03f69499",
  ["height_visible.grid"] = "bbddbc7cb3f104c453cbdc0b62b87a57",
  ["water_height.grid"] = "dd7731f5b886125ea001e09ca6488059",
  ["type.grid"] = "5621605becbb7813614b3e7baa6965ed",
  ["passable.grid"] = "5e1ad29b2fdac9e7ea6bbcd95b2242f2",
  ["impassable.grid"] = "28c697b166062f5b500e79aa20aa8c2d",
  ["deep_water.grid"] = "f1ad604a2846b76669c29ac724b7732b",
}
