// Post-processing over the render device and the stage effects.
#include "Vistra/postproc/ppDevice.h"

#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

// Gives post-processing its render targets, textures and compiled effects as plain integer
// indices. Target calls go straight to the render device, while texture calls go through optional
// hooks and fall back to -1, null or a zero size. Find compiles an effect on first request and
// appends it to one list; PassIndex, Effect and Data then take the position in that list, which
// stays fixed because entries are not removed. The lost and restore callbacks walk the same list
// around a device reset.
int32_t RenderDeviceTargets::MainTarget()
{
  int32_t n = m_Device.GetSceneTarget();
  return n > 0 ? n : 0;
}

int32_t RenderDeviceTargets::Create(const RenderTargetDesc& desc) { return m_Device.CreateRenderTarget(desc); }
void RenderDeviceTargets::Delete(int32_t n) { m_Device.DeleteRenderTarget(n); }
void RenderDeviceTargets::Rename(int32_t n, const char* pName) { m_Device.SetRenderTargetName(n, pName); }
void RenderDeviceTargets::Size(int32_t n, int32_t& w, int32_t& h) { m_Device.GetRenderTargetSize(n, w, h); }
D3DFORMAT RenderDeviceTargets::Format(int32_t n) { return m_Device.GetRenderTargetFormat(n); }
void RenderDeviceTargets::RaiseResourceFailure() { RenderDevice::SetResourceFailure(); }

int32_t RenderDeviceTargets::TextureHandle(const std::string& name)
{
  return name.empty() || !m_Hooks.handle ? -1 : m_Hooks.handle(name);
}

void RenderDeviceTargets::ReleaseTexture(int32_t n)
{
  if (m_Hooks.release)
    m_Hooks.release(n);
}

IDirect3DBaseTexture9* RenderDeviceTargets::Texture(int32_t n)
{
  return n >= 0 && m_Hooks.texture ? m_Hooks.texture(n) : nullptr;
}

void RenderDeviceTargets::TextureSize(int32_t n, int32_t& w, int32_t& h)
{
  w = h = 0;
  IDirect3DBaseTexture9* p = Texture(n);
  // The type test must come before the cast: a cube or volume texture is not an IDirect3DTexture9,
  // so it reports 0 x 0.
  if (!p || p->GetType() != D3DRTYPE_TEXTURE)
    return;
  D3DSURFACE_DESC d;
  if (static_cast<IDirect3DTexture9*>(p)->GetLevelDesc(0, &d) == S_OK)
    w = int32_t(d.Width), h = int32_t(d.Height);
}

EffectShaders::~EffectShaders()
{
  for (Entry& e : m_Entries)
    if (e.pEffect)
      e.pEffect->Release();
}

void EffectShaders::OnDeviceLost()
{
  for (Entry& e : m_Entries) {
    if (!e.pEffect)
      continue;
    EffectParamSink sink(*e.pEffect);
    // Textures go first, because an effect holds a reference to each one set on it, and a
    // default-pool texture still referenced makes the device reset fail.
    e.pData->ClearTextures(sink);
    e.pEffect->OnLostDevice();
  }
}

bool EffectShaders::OnDeviceRestore(uint32_t)
{
  for (Entry& e : m_Entries)
    if (e.pEffect)
      e.pEffect->OnResetDevice();
  return true;
}

int32_t EffectShaders::Find(const std::string& name)
{
  // A failed effect is kept as an entry with a null pEffect, so asking again returns -1 without
  // another read and compile.
  for (size_t i = 0; i < m_Entries.size(); ++i)
    if (m_Entries[i].name == name)
      return m_Entries[i].pEffect ? int32_t(i) : -1;
  Entry e;
  e.name = name;
  std::string text;
  ID3DXBuffer* pErrors = nullptr;
  if (m_Reader && m_Reader("shaders/vistra/" + name + ".fx", text) &&
      D3DXCreateEffect(&m_Device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &e.pEffect,
                       &pErrors) == S_OK) {
    e.pData = std::make_unique<PostShaderData>();
    ID3DXEffect* pEffect = e.pEffect;
    // The lambda captures the effect pointer rather than e, which is moved into the list below.
    e.pData->Bind([pEffect](const char* pName) { return pEffect->GetParameterByName(nullptr, pName); });
  } else {
    if (pErrors)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: effect %s: %s\n", name.c_str(),
                     static_cast<const char*>(pErrors->GetBufferPointer()));
    e.pEffect = nullptr;
  }
  // The compiler can hand back a buffer of warnings on success too, so it is released on both
  // paths.
  if (pErrors)
    pErrors->Release();
  m_Entries.push_back(std::move(e));
  return m_Entries.back().pEffect ? int32_t(m_Entries.size() - 1) : -1;
}

int32_t EffectShaders::PassIndex(int32_t n, const std::string& pass)
{
  ID3DXEffect* pEffect = Effect(n);
  if (!pEffect)
    return -1;
  D3DXHANDLE hTechnique = pEffect->GetCurrentTechnique();
  D3DXTECHNIQUE_DESC desc;
  if (pEffect->GetTechniqueDesc(hTechnique, &desc) != S_OK)
    return -1;
  for (UINT i = 0; i < desc.Passes; ++i) {
    D3DXPASS_DESC d;
    if (pEffect->GetPassDesc(pEffect->GetPass(hTechnique, i), &d) == S_OK && d.Name && pass == d.Name)
      return int32_t(i);
  }
  return -1;
}

// The pointer looks into the stored string; a later Find that grows the list can invalidate it.
const char* EffectShaders::Name(int32_t n) { return n >= 0 && size_t(n) < m_Entries.size() ? m_Entries[size_t(n)].name.c_str() : ""; }

ID3DXEffect* EffectShaders::Effect(int32_t n) const
{
  return n >= 0 && size_t(n) < m_Entries.size() ? m_Entries[size_t(n)].pEffect : nullptr;
}

// Needs an index that Find returned as non-negative: at() throws when out of range, and a failed
// entry has no pData.
const PostShaderData& EffectShaders::Data(int32_t n) const { return *m_Entries.at(size_t(n)).pData; }

} // namespace Vistra
