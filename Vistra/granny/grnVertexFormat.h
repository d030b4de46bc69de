// The fourteen packed vertex formats of model meshes: a static table whose
// order is the format index stored with every sub-mesh. Matching a source
// layout to a format, the position quantisation shared by a mesh's
// sub-meshes and the packers touch no shared state and run on any thread;
// the declarations are made once by GrannyVF_Init on the render thread and
// released by GrannyVF_Done.
#pragma once

#include <cstdint>
#include <functional>

#include "Vistra/device/vdDevice.h"
#include "Vistra/vmdl/vmdlData.h"

namespace Vistra {

enum GrannyVFFlags : uint32_t { evfInstancing = 1, evfWind = 2 };

// Converts one source vertex into one packed vertex.
using GrannyVFPacker = void (*)(const uint8_t* pSource, uint8_t* pPacked, uint8_t uFourth, const float* pScale,
                                const float* pOffset, bool bRawWindSource);

struct GrannyVertexFormat
{
  const char* m_szName;
  uint32_t m_uFlags;
  uint32_t m_uSourceStride;
  uint32_t m_uPackedStride;
  const vmdl::Member* m_pSourceLayout;  // ends with a member of null name
  const vd3d::D3DVERTEXELEMENT9* m_pElements;  // stream 0, ends with D3DDECL_END
  vd3d::IDirect3DVertexDeclaration9* m_pDeclaration;  // between GrannyVF_Init and GrannyVF_Done
  GrannyVFPacker m_pfnPack;
};

constexpr int kGrannyVFCount = 14;

// Creates the declarations on the device; a failed one is reported and left null.
void GrannyVF_Init(vd3d::IDirect3DDevice9* pDevice);
// The same through any creator (tests give one that fails).
using GrannyVFCreate =
  std::function<vd3d::HRESULT(const vd3d::D3DVERTEXELEMENT9*, vd3d::IDirect3DVertexDeclaration9**)>;
void GrannyVF_InitWith(const GrannyVFCreate& create);
void GrannyVF_Done();

// Format index or -1.
int GrannyVF_FindFormat(const vmdl::Layout& layout, uint32_t uRequiredFlags, bool bPrefix, bool bExactOnly);
bool GrannyVF_MatchLayout(const vmdl::Layout& layout, const vmdl::Member* pFormatLayout, bool bPrefix,
                          int& nExtra);
int GrannyVF_FindByName(const char* pName);

// The bounding box of the positions: each vertex starts with x, y, z floats.
void GrannyVF_ComputeBounds(const vmdl::Layout& layout, uint32_t uCount, const void* pVertices, float* pMin,
                            float* pMax);
void GrannyVF_ComputeQuantization(const float* pMin, const float* pMax, float* pOffset, float* pScale,
                                  float* pMatrix16, float* pCentreAndStep);
void GrannyVF_PackVertices(int nFormat, uint32_t uCount, const void* pSource, const float* pScale,
                           const float* pOffset, void* pPacked, int32_t nWind);

void GrannyVF_QuantizePosition(const float* p, const float* pScale, const float* pOffset, int16_t* pOut);
// Low bytes of floor(v * scale + bias + 0.5), bytes 0 and 2 exchanged.
uint32_t GrannyVF_PackUnitVector(const float* v, float fScale, float fBias);
// +1 for a right-handed (or degenerate) frame, -1 otherwise.
int GrannyVF_Handedness(const float* n, const float* t, const float* b);
// Wind values of a point: trunc(cos(0.4 q.x) * 512 q.z), trunc(cos(0.4 q.y) * 512 q.z).
void GrannyVF_WindNoise(const float* q, int16_t* pOut);
int16_t GrannyVF_PackTexCoord(float c);

int GrannyVF_GetCount();
const GrannyVertexFormat& GrannyVF_Get(int nFormat);
const char* GrannyVF_GetName(int nFormat);
uint32_t GrannyVF_GetSourceStride(int nFormat);
uint32_t GrannyVF_GetPackedStride(int nFormat);
const vd3d::D3DVERTEXELEMENT9* GrannyVF_GetElements(int nFormat);
vd3d::IDirect3DVertexDeclaration9* GrannyVF_GetDeclaration(int nFormat);

} // namespace Vistra
