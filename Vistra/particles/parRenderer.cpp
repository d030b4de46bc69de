// The particle renderer's shared buffers, shader variants, render-group
// test and statistics line.
#include "Vistra/particles/parRenderer.h"

#include <cmath>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Owns what particle draws have in common and decides how emitters map to device state. The
// constructor builds the vertex declaration and buffers, installs the render-group test and
// registers itself here; the destructor undoes this. Blend factors, cache keys and shader defines
// are derived from an emitter's mode and flags, and GetShader ties the last two together through a
// map. Separately, submissions add to the shared counters, which are averaged into one text line
// and reset whenever that line is formatted.
ParRenderer* s_pParRenderer = nullptr;
ParticleStats s_ParStats;
ParticleTextureLookup s_pfnParTextures = nullptr;

// Offsets and sizes must match ParticleVertex. The first element reads Pos and W together as four
// shorts, so W reaches the shader as the position's fourth component.
const D3DVERTEXELEMENT9 kParticleElements[] = {
    {0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 16, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};

vd3d::IDirect3DBaseTexture9* s_pSceneDepth = nullptr; // render thread

} // namespace

// Stores the bare pointer without taking a reference, so the caller must keep the texture alive
// until it sets another or null.
void SetParticleSceneDepth(IDirect3DBaseTexture9* pDepth) { s_pSceneDepth = pDepth; }

IDirect3DBaseTexture9* GetParticleSceneDepth() { return s_pSceneDepth; }

// A left-handed perspective stores d = m22 + m32 / z for view depth z.
Corvel::Vec4F ParticleDepthLinearization(const Corvel::Mat4F& p)
{
  // Requires that w comes out as view depth alone; the last test also keeps the divisions below
  // from dividing by zero.
  if (p.m[2][3] != 1.0f || p.m[3][3] != 0.0f || p.m[3][2] == 0.0f)
    return {};
  // Solving for 1 / z gives d / m32 - m22 / m32. With m22 = 2 and m32 = -2 this yields (-0.5, 1):
  // depth 0 gives z = 1, and depth 1 gives z = 1 / 0.5 = 2.
  return {1.0f / p.m[3][2], -p.m[2][2] / p.m[3][2], 0.0f, 0.0f};
}

void SetParticleTextureLookup(ParticleTextureLookup pfnLookup) { s_pfnParTextures = pfnLookup; }

int32_t ParticleTextureHandle(const char* pName)
{
  return s_pfnParTextures && pName && *pName ? s_pfnParTextures(pName) : -1;
}

ParticleBlend ParticleBlendOf(int32_t nShaderMode)
{
  static const ParticleBlend kModes[6] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO, false},          {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false},
      {D3DBLEND_ONE, D3DBLEND_ONE, true},            {D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, true},
      {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false},   {D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTCOLOR, true}};
  // Modes outside the table fall back to plain alpha blending.
  if (nShaderMode < 0 || nShaderMode > 5)
    return kModes[1];
  return kModes[nShaderMode];
}

uint32_t ParticleShaderKey(uint8_t uKind, bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode)
{
  // The four flags fill the low four bits, so they cannot run into the mode. Mode 2 with a nonzero
  // kind, a normal map and soft gives 32 + 1 + 2 + 8 = 43.
  return uint32_t(nShaderMode) * 16 + (uKind ? 1 : 0) + (bNormalMap ? 2 : 0) + (bViewDependent ? 4 : 0) +
         (bSoft ? 8 : 0);
}

void ParticleShaderDefines(bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode, ShaderKey& out)
{
  static const uint32_t kBlendClass[6] = {0, 0x08000000, 0x10000000, 0x18000000, 0x20000000, 0};
  out = ShaderKey{};
  out.Defines = bSoft ? Corvel::StrID("|SOFT") : Corvel::StrID("");
  // The kind is absent here because it selects the effect file instead. Mode 2 with a normal map
  // gives 0x10000002.
  uint32_t uFlags = (bViewDependent ? 0x8000u : 0u) | (bNormalMap ? 2u : 0u);
  if (nShaderMode >= 0 && nShaderMode < 6)
    uFlags |= kBlendClass[nShaderMode];
  out.MaterialBits = uFlags;
}

const char* ParticleEffectFile(uint8_t uKind)
{
  return uKind ? "shaders/vistra/ParticleFN.fx" : "shaders/vistra/ParticleFC.fx";
}

ParRenderer::ParRenderer(IDirect3DDevice9* pDevice, IShaderCache* pCache)
    : Corvel::StatsSender(900), m_pCache(pCache)
{
  if (pDevice)
    pDevice->CreateVertexDeclaration(kParticleElements, &m_pDecl);
  CreateBuffers(pDevice);
  Particles::SetRenderGroupTest(&ParRenderer::CanShareRenderGroup);
  s_pParRenderer = this;
  Particles::ResetPending();
}

ParRenderer::~ParRenderer()
{
  // Only the registered renderer withdraws the test and the pointer, so destroying an earlier one
  // leaves its successor installed.
  if (s_pParRenderer == this) {
    Particles::SetRenderGroupTest(nullptr);
    s_pParRenderer = nullptr;
  }
  m_Shaders.clear();
  m_Indices.Release();
  for (IDynVbStack*& pStack : m_pStacks) {
    delete pStack;
    pStack = nullptr;
  }
  if (m_pDecl)
    m_pDecl->Release();
}

void ParRenderer::CreateBuffers(IDirect3DDevice9* pDevice)
{
  int32_t nWanted = Pelgin::Var::vistra::MaxParticles;
  if (nWanted <= 0 || !pDevice)
    return;
  if (nWanted > kMaxParticleBudget) {
    CR_PRINT(Corvel::g_chDebug, "vistra.MaxParticles %d is above %d, the most 16-bit indices reach; %d is used",
             nWanted, kMaxParticleBudget, kMaxParticleBudget);
    nWanted = kMaxParticleBudget;
  }
  IDirect3DIndexBuffer9* pIB = nullptr;
  // Six 16-bit indices, two triangles, for each particle.
  uint32_t uBytes = 12u * uint32_t(nWanted);
  HRESULT hr = pDevice->CreateIndexBuffer(uBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr);
  if (hr != S_OK || !pIB) {
    // A call can report S_OK and still leave no buffer; that case is logged as an invalid call.
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)",
                "reParRenderer", __LINE__, "MANAGED", "WRITEONLY", uBytes / 1024);
    RenderDevice::SetResourceFailure();
    return; // no indices: nothing can be drawn, so the budget stays 0
  }
  m_Indices.Attach(pIB, 0, 6u * uint32_t(nWanted));
  pIB->Release();
  // Must be set before FillIndices, which loops up to the budget.
  m_nBudget = nWanted;
  FillIndices();
  for (int i = 0; i < 2; ++i) {
    m_pStacks[i] = DynVBStack::Create(4u * uint32_t(m_nBudget));
    // Four vertices of 20 bytes for each particle.
    m_CpuArrays[i].assign(80u * uint32_t(m_nBudget), 0);
  }
  m_Sort.resize(size_t(m_nBudget));
}

void ParRenderer::FillIndices()
{
  auto* p = static_cast<uint16_t*>(m_Indices.Lock(0, m_Indices.GetCount(), 0));
  if (!p) {
    CR_PRINT(Corvel::g_chDebug, "IndexBuffer lock failed");
    return;
  }
  for (int32_t i = 0; i < m_nBudget; ++i) {
    // At the largest budget the last quad starts at 4 * 16383 = 65532 and ends at 65535, the top
    // of the 16-bit range. Quad 1 becomes 4, 5, 6 and 4, 6, 7.
    uint16_t b = uint16_t(4 * i);
    const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
    std::memcpy(p + 6 * i, quad, sizeof(quad));
  }
  m_Indices.Unlock();
}

Shader* ParRenderer::GetShader(uint8_t uKind, bool bNormalMap, bool bViewDependent, bool bSoft, int32_t nShaderMode)
{
  uint32_t uKey = ParticleShaderKey(uKind, bNormalMap, bViewDependent, bSoft, nShaderMode);
  auto it = m_Shaders.find(uKey);
  if (it != m_Shaders.end())
    return it->second.Get();
  if (!m_pCache)
    return nullptr;
  ShaderKey key;
  ParticleShaderDefines(bNormalMap, bViewDependent, bSoft, nShaderMode, key);
  Corvel::RCPtr<Shader> pShader;
  m_pCache->GetShader(pShader, Corvel::StrID(ParticleEffectFile(uKind)), key, true);
  // Taken before the move below, which empties pShader.
  Shader* pRaw = pShader.Get();
  // A failed fetch is not stored, so the next request for this variant asks the cache again.
  if (pRaw)
    m_Shaders.emplace(uKey, std::move(pShader));
  return pRaw;
}

bool ParRenderer::CanShareRenderGroup(const Particles::Behavior& a, const Particles::Behavior& b)
{
  auto& ma = const_cast<Particles::Behavior&>(a);
  auto& mb = const_cast<Particles::Behavior&>(b);
  if (a.GetPhase() != Particles::kPhaseEmit || b.GetPhase() != Particles::kPhaseEmit)
    return false;
  const Particles::RenderSettings* pA = ma.GetRenderSettings();
  const Particles::RenderSettings* pB = mb.GetRenderSettings();
  if (!pA || !pB || !Particles::RenderSettings::Matches(*pA, *pB))
    return false;
  // Handles are compared, not names, so two names that resolve to one texture can still share a
  // group.
  if (ParticleTextureHandle(pA->texture.c_str()) != ParticleTextureHandle(pB->texture.c_str()))
    return false;
  // Presence is compared first because without a lookup a named map gives -1, just as an empty
  // name does.
  if (pA->normalMap.empty() != pB->normalMap.empty())
    return false;
  return pA->normalMap.empty() ||
         ParticleTextureHandle(pA->normalMap.c_str()) == ParticleTextureHandle(pB->normalMap.c_str());
}

int32_t ParRenderer::GetOverdrawTexture()
{
  // A failed lookup stores -1, not -2, so it is not tried again.
  if (m_nOverdrawTexture == -2)
    m_nOverdrawTexture = ParticleTextureHandle("textures/particles_overdraw.dds");
  return m_nOverdrawTexture;
}

uint32_t ParRenderer::PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  if (nLevel <= 0 && Pelgin::Var::vistra::StatsParticles == 0)
    return 0;
  Particles::Manager* pManager = Particles::GetManager();
  int32_t nSim = pManager && Pelgin::Var::vistra::SimulateParticles != 0 ? pManager->GetInstanceCount() : 0;
  return FormatParticleStats(pBuffer, uSize, nSim);
}

uint32_t FormatParticleStats(char* pBuffer, uint32_t uSize, int32_t nSimulated)
{
  // The submissions add to the counters under the same lock.
  Particles::ParticleGuard render(Particles::g_csParticleRender);
  ParticleStats& s = s_ParStats;
  // Averages per counted frame, rounded toward zero: 7 over 2 frames prints 3, and no frames
  // prints 0.
  auto per = [](int32_t nSum, int32_t nFrames) { return nFrames ? nSum / nFrames : 0; };
  int n = std::snprintf(pBuffer, uSize,
                        "ParSys( sim: %d, vis: %d, vis non-empty: %d )  Particles( sim: %d, vis: %d ), "
                        "DelayParticles threads: %d\n",
                        nSimulated, per(s.nVisible, s.nFrames0), per(s.nVisibleQueued, s.nFrames1), -1,
                        per(s.nVisibleParticles, s.nFrames1), s.nDelayRefs);
  // The delay count is printed as it stands, not averaged, and has to survive the reset of the
  // accumulators.
  int32_t nDelay = s.nDelayRefs;
  s = ParticleStats{};
  s.nDelayRefs = nDelay;
  if (n < 0)
    return 0;
  // snprintf returns the length the full text needs, so a cut line returns uSize. The logger below
  // takes that as a sign to print nothing.
  return uint32_t(n) >= uSize ? uSize : uint32_t(n);
}

ParticleStats& GetParticleStats() { return s_ParStats; }

void LogParticleStatsEachSecond(int64_t nRealTimeMs)
{
  static int64_t s_nLastSecond = -1; // its one caller's own
  ParRenderer* pRenderer = s_pParRenderer;
  if (Pelgin::Var::vistra::StatsParticles == 0 || !pRenderer || nRealTimeMs / 1000 == s_nLastSecond)
    return;
  // Marked before formatting, so a line that fails is not retried within the same second. Times
  // 1999 and 2000 fall in seconds 1 and 2.
  s_nLastSecond = nRealTimeMs / 1000;
  char text[256];
  uint32_t n = pRenderer->PrintStats(1.0f, 0, 0, text, sizeof(text));
  if (n == 0 || n >= sizeof(text))
    return;
  if (text[n - 1] == '\n')
    text[n - 1] = 0;
  CR_PRINT(Corvel::g_chDebug, "%s", text);
}

ParRenderer* GetParRenderer() { return s_pParRenderer; }

} // namespace Vistra
