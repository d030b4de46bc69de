// The engine's painter for labels and bars: "shaders/vistra/billboard.fx"
// with its "image", "position" and "color" parameters on the render device.
#include "Vistra/overlay/ovCRPainter.h"

#include <atomic>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

namespace {

// The three handles of the billboard effect; the shader owns the block.
class CRShaderData final : public IShaderData
{
public:
  void Apply(Shader& shader) override
  {
    // Looked up once per Apply, so the setters below pass handles instead of names on every draw.
    hImage = shader.GetParameterHandle("image");
    hPosition = shader.GetParameterHandle("position");
    hColor = shader.GetParameterHandle("color");
  }
  bool IsOwnedByShader() const override { return true; }
  Shader::Handle hImage = nullptr, hPosition = nullptr, hColor = nullptr;
};

// Left alone at exit: the device may be gone by then.
Corvel::RCPtr<Shader>& g_Billboard = *new Corvel::RCPtr<Shader>;
// Atomic so that the lookup can be installed while another thread is reading it; null means no
// named texture is found.
std::atomic<CRTextureLookup> g_pfnLookup{nullptr};

class EnginePainter final : public ICRPainter
{
public:
  // Must return true before any setter, Commit, RestartPass or End is called, since those use the
  // shader and m_pData unchecked.
  bool Begin() override
  {
    Shader* p = g_Billboard.Get();
    if (!p || !p->HasEffect())
      return false;
    // The cast gives null both for a missing block and for one of another type, so either is
    // replaced before the static_cast below relies on the type.
    if (!dynamic_cast<CRShaderData*>(p->GetShaderData()))
      p->SetShaderData(new CRShaderData);
    m_pData = static_cast<CRShaderData*>(p->GetShaderData());
    p->BeginShader();
    // An effect without passes still counts as begun; m_bPass lets RestartPass and End close only
    // a pass that was opened.
    m_bPass = p->GetPassCount() > 0;
    if (m_bPass)
      p->BeginPass(0);
    return true;
  }
  // Closes and reopens pass 0 within the same BeginShader; the progress bar uses it between its
  // back and its strip.
  void RestartPass() override
  {
    if (m_bPass) {
      g_Billboard->EndPass();
      g_Billboard->BeginPass(0);
    }
  }
  void End() override
  {
    if (m_bPass)
      g_Billboard->EndPass();
    g_Billboard->EndShader();
    m_bPass = false;
  }
  void SetImage(vd3d::IDirect3DBaseTexture9* pTexture) override { g_Billboard->SetTextureParam(m_pData->hImage, pTexture); }
  void SetPosition(const float v[4]) override { SetVector(m_pData->hPosition, v); }
  void SetColor(const float rgba[4]) override { SetVector(m_pData->hColor, rgba); }
  void Commit() override { g_Billboard->CommitChanges(); }
  bool GetZEnable() override
  {
    // Without a device this stays 1, so the depth test reads as on.
    vd3d::DWORD uValue = 1;
    if (vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice())
      pDevice->GetRenderState(vd3d::D3DRS_ZENABLE, &uValue);
    return uValue != 0;
  }
  void SetZEnable(bool bOn) override
  {
    if (vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice())
      pDevice->SetRenderState(vd3d::D3DRS_ZENABLE, bOn ? 1 : 0);
  }
  vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string& name) override
  {
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // SetCRTextureLookup swaps it in between.
    CRTextureLookup pfn = g_pfnLookup.load();
    return pfn && !name.empty() ? pfn(name.c_str()) : nullptr;
  }
  vd3d::IDirect3DTexture9* CreateTexture(int32_t nWidth, int32_t nHeight) override
  {
    vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
    vd3d::IDirect3DTexture9* pTexture = nullptr;
    // The managed pool lets the texture survive a device reset, so labels need no rebuild then.
    // The caller owns the one reference returned.
    if (!pDevice || pDevice->CreateTexture(vd3d::UINT(nWidth), vd3d::UINT(nHeight), 1, 0, vd3d::D3DFMT_A8R8G8B8,
                                           vd3d::D3DPOOL_MANAGED, &pTexture, nullptr) != vd3d::S_OK)
      return nullptr;
    return pTexture;
  }
  IFontFace* GetFace(const std::string& desc) override { return GetWinFontFace(desc.c_str()); }

private:
  void SetVector(Shader::Handle h, const float v[4])
  {
    // A parameter the effect lacks has a null handle and is skipped.
    if (g_Billboard->GetEffect() && h) {
      const vd3d::D3DXVECTOR4 vec{v[0], v[1], v[2], v[3]};
      g_Billboard->GetEffect()->SetVector(h, &vec);
    }
  }
  CRShaderData* m_pData = nullptr;
  bool m_bPass = false;
};

EnginePainter g_EnginePainter;
ICRPainter* g_pPainter = nullptr;

} // namespace

ICRPainter& CRPainter()
{
  return g_pPainter ? *g_pPainter : g_EnginePainter;
}

void SetCRPainter(ICRPainter* pPainter)
{
  // Ownership stays with the caller; null brings the engine's painter back.
  g_pPainter = pPainter;
}

void LoadBillboardShader()
{
  Corvel::RCPtr<Shader> shader;
  if (IShaderCache* pCache = GetShaderCache())
    pCache->GetShaderByName(shader, Corvel::StrID("shaders/vistra/billboard.fx"));
  // Without a cache the local is still null, so this clears the shader; Begin then returns false
  // and no label or bar is drawn.
  g_Billboard = shader;
}

void ReleaseBillboardShader()
{
  g_Billboard = nullptr;
}

void SetCRTextureLookup(CRTextureLookup pfn)
{
  g_pfnLookup.store(pfn);
}

} // namespace Vistra
