// The reflection's blurred small copy and the refraction copy.
#include "Vistra/postproc/ppReflectionPass.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

// Makes water's small blurred reflection and its refraction copy on the device. Run gathers the
// effect, textures and vertex declaration before drawing, so a missing one ends it with the
// targets untouched. It then chains three passes between the small target and the temporary, each
// resolved before the next reads it. CopyRefraction is a single scaled copy and shares no state
// with the blur.
ReflectionBlur::~ReflectionBlur()
{
  if (m_pDecl)
    m_pDecl->Release();
}

bool ReflectionBlur::Run(int32_t nSource, int32_t nSmall, int32_t nTemp)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IDirect3DTexture9* pSource = m_Device.GetRenderTargetColorTexture(nSource);
  IDirect3DTexture9* pSmall = m_Device.GetRenderTargetColorTexture(nSmall);
  IDirect3DTexture9* pTemp = m_Device.GetRenderTargetColorTexture(nTemp);
  // The lookup is repeated until it succeeds; the pointer is borrowed, so the destructor does not
  // release it.
  if (!m_pEffect)
    m_pEffect = m_Shaders.Effect(m_Shaders.Find("PostProcCommon"));
  if (!pDevice || !m_pEffect || !pSource || !pSmall || !pTemp)
    return false;
  if (!m_pDecl) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    if (pDevice->CreateVertexDeclaration(elements, &m_pDecl) != S_OK) {
      m_pDecl = nullptr;
      return false;
    }
  }
  int32_t w = 0, h = 0;
  // One size serves all three passes, so nTemp has to be as large as nSmall.
  m_Device.GetRenderTargetSize(nSmall, w, h);
  const Corvel::Vec4F data{float(w), float(h), 0.0f, 0.0f};
  m_pEffect->SetVector("data", &data);
  UINT uPasses = 0;
  if (m_pEffect->Begin(&uPasses, 0) != S_OK)
    return false;
  Pass("down_4x", pSource, nSmall, w, h);
  // A target cannot be sampled while it is drawn to, so the vertical blur goes to nTemp and the
  // horizontal one brings the result back to nSmall.
  Pass("vgauss", pSmall, nTemp, w, h);
  Pass("hgauss", pTemp, nSmall, w, h);
  m_pEffect->End();
  // The effect would otherwise keep a reference to the temporary's texture after the blur.
  m_pEffect->SetTexture("tex0", nullptr);
  // The passes turn depth off; the effect's end does not bring it back.
  pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  return true;
}

// One full-target quad through the named pass, then the target resolved.
void ReflectionBlur::Pass(const char* pPass, IDirect3DBaseTexture9* pInput, int32_t nTarget, int32_t w, int32_t h)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  m_pEffect->SetTexture("tex0", pInput);
  m_Device.BindRenderTarget(nTarget, 0x3);
  m_Device.SetRenderTargetViewport(nTarget);
  // The device's pixel centres sit half a texel off the clip-space grid.
  const float dx = 1.0f / float(w), dy = 1.0f / float(h);
  // Strip order: top left, top right, bottom left, bottom right. For a 144 wide target a pixel is
  // 2/144 of clip space, so dx is 1/144.
  const float quad[4][4] = {{-1 - dx, 1 + dy, 0, 0}, {1 - dx, 1 + dy, 1, 0}, {-1 - dx, dy - 1, 0, 1}, {1 - dx, dy - 1, 1, 1}};
  const int32_t nPass = m_Shaders.PassIndex(m_Shaders.Find("PostProcCommon"), pPass);
  if (nPass >= 0)
    m_pEffect->BeginPass(UINT(nPass));
  if (m_pEffect->CommitChanges() != S_OK)
    CR_PRINT_ERROR(Corvel::g_chVistra, "Shader::CommitChanges() failed\n");
  pDevice->SetVertexDeclaration(m_pDecl);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  if (nPass >= 0)
    m_pEffect->EndPass();
  // The next pass samples this target's texture, so the drawn colour must be resolved into it
  // first.
  if (RenderTarget* p = m_Device.GetRenderTarget(nTarget))
    p->ResolveColour(nullptr);
  m_Device.MarkRenderTargetUsed(nTarget);
}

bool CopyRefraction(RenderDevice& device, int32_t nRefraction, const RECT& view)
{
  if (!device.GetRenderTarget(nRefraction))
    return false;
  // The null destination rectangle means the whole target, so the view is scaled to fit it.
  device.StretchRect(nRefraction, &view, nullptr);
  device.MarkRenderTargetUsed(nRefraction);
  return true;
}

} // namespace Vistra
