// assetgen: makes the demo's generated textures.
//   assetgen textures <folder>   writes the boot pack's textures below the folder
//   assetgen materials <xml> <set.mtlbin>   writes the XML's materials as one set
#include <cstdio>
#include <cstring>
#include <string>

#include "agFiles.h"

int main(int argc, char** argv)
{
  if (argc == 3 && std::strcmp(argv[1], "textures") == 0)
    return AssetGen::WriteDemoTextures(argv[2]) && AssetGen::WriteUiImages(argv[2]) &&
                   AssetGen::WriteParticleTextures(argv[2]) && AssetGen::WriteSkyTextures(argv[2])
               ? 0
               : 1;
  if (argc == 4 && std::strcmp(argv[1], "materials") == 0)
    return AssetGen::WriteMaterialSetFromXml(argv[2], argv[3]) ? 0 : 1;
  std::fprintf(stderr, "usage: assetgen textures <folder> | materials <xml> <set.mtlbin>\n");
  return 2;
}
