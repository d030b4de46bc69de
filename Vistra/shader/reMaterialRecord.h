// A material as the renderer holds it in memory once its set is loaded: the
// field order of the material files, with texture names resolved to texture
// handles and names to string IDs (so the in-memory record is larger than the
// 160 bytes of the file record). The material loader fills it; the shader
// uploads read it.
#pragma once

#include <cstdint>

#include "Corvel/core/crStrID.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

struct MaterialRecord
{
  int32_t Textures[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1}; // texture handles in slot order, -1 none
  ShaderKey Key;
  Corvel::StrID Name;
  Corvel::StrID Kind;                   // effect family, empty when none
  float GlossColor[4] = {};
  uint32_t Flags = 0;
  int32_t Opacity = 100;                // percent
  int32_t NumInstances = 1;
  int32_t BlendMode = 0;                // 0 opaque ... 5 two-pass blend
  int32_t TexScrollTime = 0;
  int32_t WindKind = 0;                 // 0 none, 1 grass, 2 tree, 3 water
  int32_t SpecialKind = 0;
  float FadeScale = 0.0f, FadeOffset = 0.0f;
  float UVTransform[4] = {0, 0, 1, 1};  // offset u, offset v, size u, size v
  uint32_t SubMaterialCount = 0;
  MaterialRecord* SubMaterials = nullptr; // owned; the error material only
  float TextureRequestFactor = 1.0f;
  uint32_t MaterialId = 0;
  float DepthSmoothRange = 0.0f;
  float Factors[2] = {1.0f, 1.0f};
};

} // namespace Vistra
