// State shared by all particle render objects: a fixed quad index buffer, a
// vertex stack and CPU copy for each of the two frame parities, scratch space
// for depth sorting, the 20-byte vertex declaration, and shaders cached by
// their key. It is also the statistics sender of the "ParSys( ... )" line.
//
// Made once at renderer start-up on the main thread, before any particle
// render object; GetShader and the scratch arrays are used with the
// particle render lock held.
#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStats.h"
#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reBuffers.h"

namespace Vistra {

class Shader;
class IShaderCache;
class IDynVbStack;
struct ShaderKey;

namespace Particles {
class Behavior;
struct Particle;
} // namespace Particles

// The largest budget 16-bit indices can address (4 x budget - 1 <= 65535).
constexpr int32_t kMaxParticleBudget = 16384;
constexpr uint32_t kParticleVertexSize = 20;

// One particle corner as the vertex shader reads it.
struct ParticleVertex
{
  int16_t Pos[3];   // quantised inside the op's box
  uint16_t W;       // billboards: corner X byte; oriented: normal z byte
  uint32_t Color;   // ARGB
  uint8_t Tex[4];   // u, v, then rotation byte and corner Y byte, or normal x, y
  int16_t Rot[2];   // rotation in 1/4096 turns; the second is 0
};
static_assert(sizeof(ParticleVertex) == kParticleVertexSize);

// Device blend factors and the additive class of an emitter's shader mode.
struct ParticleBlend
{
  uint32_t uSrc, uDest;
  bool bAdditive;
};
ParticleBlend ParticleBlendOf(int32_t nShaderMode);

// The cache key and the shader-key form of one variant.
uint32_t ParticleShaderKey(uint8_t uKind, bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode);
void ParticleShaderDefines(bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode, ShaderKey& out);
const char* ParticleEffectFile(uint8_t uKind);

// Vertex helpers shared by the vertex builder and its tests; inline, as the
// builder runs them for every particle.
inline int16_t QuantiseAxis(float p, float fCentre, float fExtent)
{
  if (!(fExtent > 0.0f))
    return 0;
  float q = (p - fCentre) * 32767.0f / fExtent;
  // Rounding may carry a point on the box's edge a hair past the range.
  q = q > 32767.0f ? 32767.0f : q < -32767.0f ? -32767.0f : q;
  return int16_t(int32_t(q));
}

// The fraction of a turn keeps the sign of the angle (as fmod(t, 1) does,
// exactly: the fractional bits of a float are representable on their own).
inline int16_t ParticleRotation16(float fDegrees)
{
  float t = fDegrees / 360.0f;
  // Whole turns off: below 2^31 turns the integer conversion truncates
  // exactly as std::trunc does, without a library call on the base
  // instruction set.
  float whole = std::fabs(t) < 2147483648.0f ? float(int32_t(t)) : std::trunc(t);
  return int16_t(int32_t((t - whole) * 4096.0f));
}

inline uint8_t ParticleRotationByte(int16_t nRotation16)
{
  return uint8_t(((int32_t(nRotation16) % 360) * 255) / 360);
}
inline uint8_t TexCoordByte(float t) { return uint8_t(int32_t(t * 180.0f)); }

class ParRenderer final : public Corvel::StatsSender
{
public:
  // Makes the declaration and the buffers on the device; pCache gives the
  // shaders (null: no shaders, as in tests of the buffers alone).
  ParRenderer(vd3d::IDirect3DDevice9* pDevice, IShaderCache* pCache);
  ~ParRenderer() override;

  uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  // The shared variant; null when the cache has none.
  Shader* GetShader(uint8_t uKind, bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode);
  // Whether two emitters may be drawn by one op (installed as the instances' group test).
  static bool CanShareRenderGroup(const Particles::Behavior& a, const Particles::Behavior& b);

  // 0 when the buffers were not made.
  int32_t GetBudget() const { return m_nBudget; }
  IndexBuffer& GetIndexBuffer() { return m_Indices; }
  vd3d::IDirect3DVertexDeclaration9* GetDeclaration() const { return m_pDecl; }
  IDynVbStack* GetStack(int nParity) const { return m_pStacks[nParity]; }
  uint8_t* GetCpuArray(int nParity) { return m_CpuArrays[nParity].data(); }
  // {depth, particle index} pairs; budget entries.
  struct SortEntry
  {
    float fKey;
    int32_t nIndex;
  };
  std::vector<SortEntry>& GetSortArray() { return m_Sort; }
  // The texture of the overdraw view, fetched once.
  int32_t GetOverdrawTexture();

private:
  void CreateBuffers(vd3d::IDirect3DDevice9* pDevice);
  void FillIndices();

  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  IShaderCache* m_pCache;
  int32_t m_nBudget = 0;
  IndexBuffer m_Indices;
  IDynVbStack* m_pStacks[2] = {};
  std::vector<uint8_t> m_CpuArrays[2];
  std::vector<SortEntry> m_Sort;
  std::unordered_map<uint32_t, Corvel::RCPtr<Shader>> m_Shaders;
  int32_t m_nOverdrawTexture = -2; // -2: not fetched yet
};

// The particles' depths along d into the sort array, farthest first; as
// many as both hold.
void SortParticleDepths(const std::vector<Particles::Particle>& list, const Corvel::Vec3F& d,
                        std::vector<ParRenderer::SortEntry>& sort);

// The renderer made at start-up, or null.
ParRenderer* GetParRenderer();

// The scene's depth as soft particles read it: a copy made before the
// translucent list, never the bound depth target. The scene sets it around
// that list and clears it after; elsewhere (reflections, shadow maps) it is
// null and soft particles draw unfaded. Render thread only.
void SetParticleSceneDepth(vd3d::IDirect3DBaseTexture9* pDepth);
vd3d::IDirect3DBaseTexture9* GetParticleSceneDepth();
// (x, y) with view depth = 1 / (y + x * stored depth) for a perspective
// projection (row vectors); (0, 0) for any other.
Corvel::Vec4F ParticleDepthLinearization(const Corvel::Mat4F& projection);

// Statistics the submissions accumulate and the line's print resets.
struct ParticleStats
{
  int32_t nVisible = 0, nVisibleQueued = 0, nVisibleParticles = 0;
  int32_t nFrames0 = 0, nFrames1 = 0;
  int32_t nDelayRefs = 0;
};
ParticleStats& GetParticleStats();
// The statistics line into the buffer (the accumulators are reset).
uint32_t FormatParticleStats(char* pBuffer, uint32_t uSize, int32_t nSimulated);
// With "vistra.StatsParticles" on, the statistics line goes to the log when
// the second of real time changes; from one thread only (the "Lua" thread's
// frame), the counters are read under the particle render lock.
void LogParticleStatsEachSecond(int64_t nRealTimeMs);

} // namespace Vistra

namespace Vistra {
// Texture handles by name for the particle ops (the engine installs its
// texture manager's lookup; without one every name gives -1).
using ParticleTextureLookup = int32_t (*)(const char* pName);
void SetParticleTextureLookup(ParticleTextureLookup pfnLookup);
int32_t ParticleTextureHandle(const char* pName);
} // namespace Vistra
