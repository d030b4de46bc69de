// The full-screen quad and the common post-processing effect with its
// "copy" and "fill_color" passes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsUtil.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRestorer.h"

namespace Vistra {

using namespace vd3d;

namespace {

// This prefix is joined directly to the effect's name and to the name of each include, so the
// trailing slash must stay.
constexpr const char* kPostProcFolder = "shaders/vistra/";
constexpr const char* kPostProcName = "PostProcCommon.fx";

// Returns true on success. A backend with its own reader is the sole source: when that reader
// fails, the file system is not tried. The file system call yields an error value, hence the
// negation.
bool ReadEffectText(const RenderDevice::Backend& backend, const std::string& path, std::string* pText)
{
  if (backend.readEffect)
    return backend.readEffect(path.c_str(), pText);
  return !Corvel::FS::ReadFileToString(path.c_str(), *pText);
}

// The effect's includes, from its own folder; each text lives until its Close.
class EffectFolderInclude final : public ID3DXInclude
{
public:
  explicit EffectFolderInclude(const RenderDevice::Backend& backend) : m_Backend(backend) {}
  HRESULT Open(D3DXINCLUDE_TYPE, const char* pFileName, const void*, const void** ppData, UINT* pBytes) override
  {
    // The string object sits on the heap, so the pointer handed out stays valid when m_Open grows
    // or the unique_ptr is moved into it. Even a short text, stored inside the string object
    // itself, does not move.
    auto pText = std::make_unique<std::string>();
    if (!pFileName || !ReadEffectText(m_Backend, std::string(kPostProcFolder) + pFileName, pText.get()))
      return E_FAIL;
    *ppData = pText->data();
    *pBytes = UINT(pText->size());
    m_Open.push_back(std::move(pText));
    return S_OK;
  }
  HRESULT Close(const void* pData) override
  {
    // The data pointer is what identifies an open text, so the same file opened twice has two
    // entries and each Close frees its own.
    std::erase_if(m_Open, [pData](const auto& p) { return p->data() == pData; });
    return S_OK;
  }

private:
  const RenderDevice::Backend& m_Backend;
  std::vector<std::unique_ptr<std::string>> m_Open;
};

// The index of a pass of the current technique by name; -1 when there is none.
int32_t PassIndex(ID3DXEffect& effect, const char* pName)
{
  D3DXHANDLE hTechnique = effect.GetCurrentTechnique();
  D3DXTECHNIQUE_DESC desc;
  if (effect.GetTechniqueDesc(hTechnique, &desc) != S_OK)
    return -1;
  // The match is case-sensitive and the first pass of that name wins. The result is the position
  // that BeginPass expects, valid only while the same technique is current.
  for (UINT i = 0; i < desc.Passes; ++i) {
    D3DXPASS_DESC pass;
    if (effect.GetPassDesc(effect.GetPass(hTechnique, i), &pass) == S_OK && pass.Name &&
        std::strcmp(pass.Name, pName) == 0)
      return int32_t(i);
  }
  return -1;
}

} // namespace

const RenderDevice::Backend& CurrentBackend();

// Follows the device through resets: the effect is lost with the DEFAULT
// resources and comes back in pass 1. The quad's declaration is no pool
// resource and stays.
struct RenderDevice::PostProc final : DeviceLostRestorer
{
  PostProc() : DeviceLostRestorer(0x1) {}
  ~PostProc() override
  {
    SafeRelease(pEffect);
    SafeRelease(pQuadDecl);
  }
  void OnDeviceLost() override
  {
    // The effect is null when loading failed or was never tried. When present it must let go of
    // its device resources here, because a Direct3D 9 device refuses to reset while DEFAULT-pool
    // resources are alive.
    if (pEffect)
      pEffect->OnLostDevice();
  }
  bool OnDeviceRestore(uint32_t) override
  {
    if (pEffect)
      pEffect->OnResetDevice();
    // A false here would make RestoreAfterReset skip the remaining restorers and the reset
    // callbacks.
    return true;
  }

  ID3DXEffect* pEffect = nullptr;
  IDirect3DVertexDeclaration9* pQuadDecl = nullptr;
  // Both indices belong to the effect in pEffect; -1 means that the pass is absent or nothing is
  // loaded.
  int32_t nCopyPass = -1, nFillPass = -1;
  // Set by the first attempt, successful or not, so that a broken effect is not read and compiled
  // again at each fill.
  bool bTriedLoad = false;
};

void RenderDevice::ReleasePostProc()
{
  // The destructor releases the effect and the declaration. A later draw makes a fresh object with
  // bTriedLoad false, so the effect is then loaded again.
  delete m_pPostProc;
  m_pPostProc = nullptr;
}

ID3DXEffect* RenderDevice::GetPostProcCommon() const { return m_pPostProc ? m_pPostProc->pEffect : nullptr; }
int32_t RenderDevice::GetCopyPass() const { return m_pPostProc ? m_pPostProc->nCopyPass : -1; }
int32_t RenderDevice::GetPostProcPass(const char* pName) const
{
  // Searches the passes by name at each call, unlike the copy and fill passes, whose indices are
  // kept from the load.
  return m_pPostProc && m_pPostProc->pEffect ? PassIndex(*m_pPostProc->pEffect, pName) : -1;
}
int32_t RenderDevice::GetFillPass() const { return m_pPostProc ? m_pPostProc->nFillPass : -1; }

bool RenderDevice::LoadPostProcCommon()
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice)
    return false;
  if (!m_pPostProc)
    m_pPostProc = new PostProc;
  PostProc& pp = *m_pPostProc;
  pp.bTriedLoad = true;
  // A repeated call reloads the effect. The old one and its indices go first, so after a failed
  // reload the getters report no effect rather than a stale one.
  SafeRelease(pp.pEffect);
  pp.nCopyPass = pp.nFillPass = -1;
  std::string path = std::string(kPostProcFolder) + kPostProcName, text;
  if (!ReadEffectText(CurrentBackend(), path, &text)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "can not read %s\n", path.c_str());
    return false;
  }
  // Must outlive the compile below, which calls Open and Close on it while it runs.
  EffectFolderInclude include(CurrentBackend());
  ID3DXBuffer* pErrors = nullptr;
  HRESULT hr =
      D3DXCreateEffect(pDevice, text.c_str(), UINT(text.size()), nullptr, &include, 0, nullptr, &pp.pEffect, &pErrors);
  if (hr != S_OK)
    LogD3DError(hr, "%s does not compile:\n%s", path.c_str(),
                pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "");
  // Released only after the log line, which prints straight from its memory. It can also be filled
  // on success, when the compiler has warnings.
  if (pErrors)
    pErrors->Release();
  if (hr != S_OK)
    return false;
  // A missing pass does not fail the load: its index stays -1, and DrawFullScreenPass then falls
  // back to the clear.
  pp.nCopyPass = PassIndex(*pp.pEffect, "copy");
  pp.nFillPass = PassIndex(*pp.pEffect, "fill_color");
  return true;
}

void RenderDevice::DrawFullScreenQuad()
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice)
    return;
  // The quad can be drawn before any effect is loaded. The object made here leaves bTriedLoad
  // false, so the load still happens when a fill asks for it.
  if (!m_pPostProc)
    m_pPostProc = new PostProc;
  if (!m_pPostProc->pQuadDecl) {
    // Two floats of position, then two of texture coordinate: 16 bytes a vertex, which must match
    // the rows of the quad array below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    if (pDevice->CreateVertexDeclaration(elements, &m_pPostProc->pQuadDecl) != S_OK)
      return;
  }
  pDevice->SetVertexDeclaration(m_pPostProc->pQuadDecl);
  IDirect3DSurface9* pTarget = nullptr;
  D3DSURFACE_DESC desc;
  // GetRenderTarget adds a reference, so the surface is released on the failing path as well as on
  // the normal one.
  if (pDevice->GetRenderTarget(0, &pTarget) != S_OK || pTarget->GetDesc(&desc) != S_OK) {
    SafeRelease(pTarget);
    return;
  }
  SafeRelease(pTarget);
  // Clip space is 2 units wide, so 1/Width is half a pixel: at 800 wide, 0.00125 * 400 = 0.5.
  // Moving the quad left and up by that much lines texels up with Direct3D 9 pixel centres.
  float w = 1.0f / float(std::max(1u, desc.Width)), h = 1.0f / float(std::max(1u, desc.Height));
  const float quad[4][4] = {
      {-1 - w, 1 + h, 0, 0}, {1 - w, 1 + h, 1, 0}, {-1 - w, -1 + h, 0, 1}, {1 - w, -1 + h, 1, 1}};
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
}

// Without the effect the fill is a plain clear of the bound target, so that a
// missing or broken effect file leaves the frame drawn.
void RenderDevice::DrawFullScreenPass(const float colour[4])
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice)
    return;
  if (!m_pPostProc || !m_pPostProc->bTriedLoad)
    LoadPostProcCommon();
  ID3DXEffect* pEffect = GetPostProcCommon();
  int32_t nPass = GetFillPass();
  if (!pEffect || nPass < 0) {
    // Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
    // 255. The input order is red, green, blue, alpha, while D3DCOLOR has alpha on top.
    auto channel = [&](int i) { return uint32_t(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f + 0.5f); };
    D3DCOLOR argb = (channel(3) << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0);
    return;
  }
  UINT uPasses = 0;
  // With flags of 0 the effect saves the device state here and puts it back in End, so each path
  // from here on must reach EndPass and End. That is why a failed commit is only logged.
  pEffect->Begin(&uPasses, 0);
  const D3DXVECTOR4 params{colour[0], colour[1], colour[2], colour[3]};
  pEffect->SetVector("params", &params);
  pEffect->BeginPass(UINT(nPass));
  HRESULT hr = pEffect->CommitChanges();
  if (hr != S_OK)
    LogD3DError(hr, "Shader::CommitChanges() failed");
  DrawFullScreenQuad();
  pEffect->EndPass();
  pEffect->End();
}

} // namespace Vistra
