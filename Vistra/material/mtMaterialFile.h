// The byte layout of material set files: the 160-byte record of a
// ".materials" file and the headers of its three files. Offsets in the
// record point into the ".strings" pool (after its 8-byte header).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vistra {

constexpr uint32_t kMaterialRecordsMagic = 0x4D544C53; // "SLTM"
constexpr uint32_t kMaterialRecordsVersion = 2;
constexpr uint32_t kMaterialStringsMagic = 0x53545253; // "SRTS"
constexpr uint32_t kMaterialStringsVersion = 0;
constexpr uint32_t kMaterialFileHeaderBytes = 8;

// Material flag bits the loader and the render ops read.
enum MaterialFlag : uint32_t
{
  kMtlTwoSided = 0x1,
  kMtlAlphaTest = 0x2,
  kMtlDepthWrite = 0x8,
  kMtlSelfIllum = 0x10,
  kMtlEnvMapped = 0x80,
  kMtlCastShadow = 0x200,
  kMtlShadowOption = 0x400,
  kMtlMaskedCM = 0x4000,
  kMtlTwoSidedShading = 0x10000,
  kMtlDistanceFade = 0x20000,
  kMtlNoStreaming = 0x40000,
  kMtlUnitLighting = 0x80000,
  kMtlSunFacing = 0x400000,
  kMtlShadowBlob = 0x1000000,
};

struct MaterialFileRecord
{
  int32_t Textures[9];   // string-pool offsets, -1 none
  uint32_t Defines;      // ignored; rebuilt from the flags
  uint32_t MaterialBits, PassBits, GeometryBits;
  uint16_t OptionBits, TargetBits;
  uint32_t Name;         // string-pool offset
  int32_t Kind;          // string-pool offset, -1 none
  float GlossColor[4];
  uint32_t Flags;
  int32_t Opacity, NumInstances, BlendMode, TexScrollTime, WindKind, SpecialKind;
  float FadeScale, FadeOffset;
  float UVTransform[4];
  uint32_t SubMaterialCount;
  uint32_t SubMaterials; // 0 in files
  float TextureRequestFactor;
  uint32_t MaterialId;
  float DepthSmoothRange;
  float Factors[2];
};
static_assert(sizeof(MaterialFileRecord) == 160);
static_assert(offsetof(MaterialFileRecord, Name) == 56 && offsetof(MaterialFileRecord, Flags) == 80);
static_assert(offsetof(MaterialFileRecord, UVTransform) == 116 && offsetof(MaterialFileRecord, MaterialId) == 144);

// A record as the constructor of the in-memory record leaves it, in file form.
MaterialFileRecord DefaultMaterialFileRecord();

} // namespace Vistra
