// Process-wide values the render queues share: the instance cap, the pixel
// width for texture requests, the hooks into the scene renderer (texture
// requests, lighting uploads, shadow biases) and the instance rows.
#include <algorithm>
#include <atomic>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace {

std::atomic<uint32_t> g_uInstanceCap{32};
std::atomic<float> g_fPixelWidth{1280.0f};
std::atomic<MaterialTextureRequestFn> g_fnTextureRequests{nullptr};
std::atomic<ObjectLightingFn> g_fnLighting{nullptr};

// Until the scene renderer brings its own: entry 0 for ordinary shadow
// casters, entry 1 for thin ones that need more bias.
class DefaultShadowBias final : public IShadowBias
{
public:
  uint32_t GetCount() const override { return 2; }
  const ShadowBiasEntry& GetEntry(uint32_t i) const override { return kEntries[i < 2 ? i : 1]; }

private:
  static constexpr ShadowBiasEntry kEntries[2] = {{{0.0005f, 0.001f}, {1.0f, 2.0f}},
                                                  {{0.002f, 0.004f}, {2.0f, 4.0f}}};
};

DefaultShadowBias g_DefaultBias;
std::atomic<IShadowBias*> g_pShadowBias{nullptr};

// Render thread only: three world rows per instance, and the instances'
// colour and parameter vectors. The packed colour last converted into each
// entry is kept, so that a run of equal colours is converted once.
std::vector<Corvel::Vec4F> g_InstanceRows;
Corvel::Vec4F g_InstanceColors[kMaxObjectInstances];
Corvel::Vec4F g_InstanceParams[kMaxObjectInstances];
uint32_t g_uInstanceColorKeys[kMaxObjectInstances] = {};

} // namespace

void InitQueueInstanceCap(bool bInstancingAvailable)
{
  int32_t n = Pelgin::Var::vistra::MaxInstanceCap;
  SetQueueInstanceCap(bInstancingAvailable ? uint32_t(std::clamp(n, 1, 32)) : 1u);
}

void SetQueueInstanceCap(uint32_t uCap) { g_uInstanceCap.store(std::clamp(uCap, 1u, 32u)); }
uint32_t GetQueueInstanceCap() { return g_uInstanceCap.load(); }
void SetQueuePixelWidth(float fWidth) { g_fPixelWidth.store(fWidth); }

namespace {
std::atomic<bool> g_bShadowColour{false};
}
void SetShadowPassWritesColour(bool bColour) { g_bShadowColour.store(bColour); }
bool GetShadowPassWritesColour() { return g_bShadowColour.load(); }
float GetQueuePixelWidth() { return g_fPixelWidth.load(); }

void SetMaterialTextureRequester(MaterialTextureRequestFn fn) { g_fnTextureRequests.store(fn); }

void RequestMaterialTextures(const MaterialRecord* pMaterial, float fPriority)
{
  if (MaterialTextureRequestFn fn = g_fnTextureRequests.load())
    fn(pMaterial, fPriority);
}

void SetObjectLightingUpload(ObjectLightingFn fn) { g_fnLighting.store(fn); }

void UploadObjectLighting(Shader* pShader, uint32_t uStateWord, ObjectRecord* pLightingRecord)
{
  if (ObjectLightingFn fn = g_fnLighting.load())
    fn(pShader, uStateWord, pLightingRecord);
}

void SetShadowBiasTable(IShadowBias* pTable) { g_pShadowBias.store(pTable); }

IShadowBias& GetShadowBiasTable()
{
  IShadowBias* p = g_pShadowBias.load();
  return p ? *p : g_DefaultBias;
}

void ResetObjectInstances() { g_InstanceRows.clear(); }

void AppendObjectInstance(const float (&rows)[12])
{
  AppendObjectInstance(rows, nullptr, 1.0f);
}

void AppendObjectInstance(const float (&rows)[12], const ObjectRecord* pRecord, float fFade)
{
  const uint32_t e = GetObjectInstanceCount();
  if (e >= kMaxObjectInstances)
    return;
  for (int i = 0; i < 3; ++i)
    g_InstanceRows.push_back(Corvel::Vec4F{rows[i * 4], rows[i * 4 + 1], rows[i * 4 + 2], rows[i * 4 + 3]});
  const ObjectRecord kPlain;
  const ObjectRecord& r = pRecord ? *pRecord : kPlain;
  Corvel::Vec4F& c = g_InstanceColors[e];
  if (r.uColorModifier != g_uInstanceColorKeys[e]) {
    c.x = float((r.uColorModifier >> 16) & 0xFF) * 0.01f;
    c.y = float((r.uColorModifier >> 8) & 0xFF) * 0.01f;
    c.z = float(r.uColorModifier & 0xFF) * 0.01f;
    g_uInstanceColorKeys[e] = r.uColorModifier;
  }
  c.w = fFade;
  g_InstanceParams[e] = r.misc;
}

uint32_t GetObjectInstanceCount() { return uint32_t(g_InstanceRows.size() / 3); }

Corvel::Vec4F GetObjectInstanceColor(uint32_t i)
{
  return i < kMaxObjectInstances ? g_InstanceColors[i] : Corvel::Vec4F{};
}

Corvel::Vec4F GetObjectInstanceParams(uint32_t i)
{
  return i < kMaxObjectInstances ? g_InstanceParams[i] : Corvel::Vec4F{};
}

void UploadObjectInstances(Shader* pShader)
{
  if (!pShader || !pShader->GetEffect() || g_InstanceRows.empty())
    return;
  // Without effects the rows go where "World" is pinned, VS c12 on; the
  // colour and parameter registers sit inside that range, so they stay.
  if (Shader::IsNofxActive()) {
    if (vd3d::IDirect3DDevice9* pDevice = Shader::GetEffectDevice())
      pDevice->SetVertexShaderConstantF(12, &g_InstanceRows[0].x, vd3d::UINT(g_InstanceRows.size()));
    return;
  }
  vd3d::ID3DXEffect* pEffect = pShader->GetEffect();
  const vd3d::UINT n = vd3d::UINT(GetObjectInstanceCount());
  if (vd3d::D3DXHANDLE h = pShader->GetStandardMatrixHandle(0))
    pEffect->SetVectorArray(h, reinterpret_cast<const vd3d::D3DXVECTOR4*>(g_InstanceRows.data()),
                            vd3d::UINT(g_InstanceRows.size()));
  if (vd3d::D3DXHANDLE h = pShader->GetColorModifierHandle())
    pEffect->SetVectorArray(h, reinterpret_cast<const vd3d::D3DXVECTOR4*>(g_InstanceColors), n);
  if (vd3d::D3DXHANDLE h = pShader->GetMiscInstancedHandle())
    pEffect->SetVectorArray(h, reinterpret_cast<const vd3d::D3DXVECTOR4*>(g_InstanceParams), n);
}

} // namespace Vistra
