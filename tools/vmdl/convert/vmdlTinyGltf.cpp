// The glTF loader and its JSON reader, compiled once for the converter from
// the loader's header, with the same settings as every file that uses it.
#define TINYGLTF_IMPLEMENTATION
#include "tools/vmdl/convert/vmdlGltfRead.h"
