// Reducing a bake view to one pixel on the device.
#include "Vistra/scene/scVolumeLightReduce.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scVolumeLightFaces.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Shrinks the view drawn for a bake cell to a single pixel and passes it to the light's face
// textures. Ensure creates the targets and helper objects on demand and has to succeed before
// Reduce can work; Reduce copies the view into the largest target and draws each target into the
// next smaller one, and ReduceToPixel fetches the last texel to the CPU. RunVolumeLightBakeStep
// ties this to the baker: begin a step, reduce, store, advance.
constexpr const char* kReduceEffect = "BakedVolumeLightProcess";
// Opaque, with 128 of 255 in each colour channel.
constexpr uint32_t kNeutralTexel = 0xFF808080;

} // namespace

bool VolumeLightReduction::Ensure(int32_t r)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || r < 1)
    return false;
  // Only a new side rebuilds the chain; the read-back surface, neutral volume and declaration do
  // not depend on it and stay.
  if (r != m_nSide) {
    for (int32_t n : m_Targets)
      m_Device.DeleteRenderTarget(n);
    m_Targets.clear();
    m_nSide = r;
    int32_t k = 1;
    for (int32_t nSide : VolumeLightReductionChain(r)) {
      RenderTargetDesc desc;
      desc.uWidth = desc.uHeight = uint32_t(nSide);
      desc.uColorKind = 1;
      desc.colorFormat = D3DFMT_A8R8G8B8;
      // "vl_downsample " with its blank turned into the target's number.
      desc.name = "vl_downsample ";
      // Room for one character, so the number is a digit up to the ninth target; a side of 256
      // halved down to 1 uses exactly nine.
      desc.name.back() = char('0' + k++);
      const int32_t n = m_Device.CreateRenderTarget(desc);
      if (n < 0) {
        CR_PRINT_ERROR(Corvel::g_chVistra, "Volume light: no reduction target of %d texels\n", nSide);
        // Release also sets m_nSide back to 0, so the next call sees a different side and tries
        // again.
        Release();
        return false;
      }
      m_Targets.push_back(n);
    }
  }
  // Each helper object is tested by itself, so one that could not be made is tried again on the
  // next call while the others are kept.
  if (!m_pReadBack && pDevice->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pReadBack,
                                                           nullptr) != S_OK)
    m_pReadBack = nullptr;
  if (!m_pNeutral &&
      pDevice->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pNeutral, nullptr) == S_OK) {
    D3DLOCKED_BOX box;
    if (m_pNeutral->LockBox(0, &box, nullptr, 0) == S_OK) {
      for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4,
                        &kNeutralTexel, 4);
      m_pNeutral->UnlockBox(0);
    }
  }
  if (!m_pDecl) {
    // Two floats of position at byte 0 and two of texture coordinates at byte 8, matching the
    // 16-byte rows of the quad in DrawQuad.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    if (pDevice->CreateVertexDeclaration(elements, &m_pDecl) != S_OK)
      m_pDecl = nullptr;
  }
  return !m_Targets.empty() && m_pReadBack && m_pNeutral && m_pDecl;
}

void VolumeLightReduction::Release()
{
  for (int32_t n : m_Targets)
    m_Device.DeleteRenderTarget(n);
  m_Targets.clear();
  // Zero never equals a valid side, so the next Ensure builds the chain anew.
  m_nSide = 0;
  if (m_pReadBack)
    m_pReadBack->Release();
  if (m_pNeutral)
    m_pNeutral->Release();
  if (m_pDecl)
    m_pDecl->Release();
  m_pReadBack = nullptr;
  m_pNeutral = nullptr;
  m_pDecl = nullptr;
}

// One quad over the whole of the bound target through the named pass.
void VolumeLightReduction::DrawQuad(const char* pPass, int32_t nTarget)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  ID3DXEffect* pEffect = m_Shaders.Effect(m_Shaders.Find(kReduceEffect));
  const int32_t nPass = m_Shaders.PassIndex(m_Shaders.Find(kReduceEffect), pPass);
  // An effect without the pass draws nothing, and the caller is not told.
  if (nPass < 0)
    return;
  int32_t w = 1, h = 1;
  m_Device.GetRenderTargetSize(nTarget, w, h);
  // The device's pixel centres sit half a texel off the clip-space grid.
  const float dx = 1.0f / float(w), dy = 1.0f / float(h);
  // Rows are x, y, u, v in strip order: top left, top right, bottom left, bottom right. For a
  // width of 128 a texel spans 2/128 of clip space, so dx = 1/128 is half a texel and the left
  // edge lies at about -1.0078.
  const float quad[4][4] = {{-1 - dx, 1 + dy, 0, 0}, {1 - dx, 1 + dy, 1, 0}, {-1 - dx, dy - 1, 0, 1}, {1 - dx, dy - 1, 1, 1}};
  pEffect->BeginPass(UINT(nPass));
  if (HRESULT hr = pEffect->CommitChanges(); hr != S_OK)
    LogD3DError(hr, "Shader::CommitChanges() failed\n");
  pDevice->SetVertexDeclaration(m_pDecl);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  pEffect->EndPass();
}

bool VolumeLightReduction::Reduce(int32_t nSource, bool bGrid)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  ID3DXEffect* pEffect = m_Shaders.Effect(m_Shaders.Find(kReduceEffect));
  if (!pDevice || !pEffect || m_Targets.empty() || !m_pDecl || !m_Device.GetRenderTarget(nSource))
    return false;
  m_Device.BindRenderTarget(nSource, 0x3);
  UINT uPasses = 0;
  if (pEffect->Begin(&uPasses, 0) != S_OK)
    return false;
  if (bGrid)
    DrawQuad("checker", nSource);
  // Takes the top left square of the scene target, so the bake view has to be drawn there at side
  // m_nSide.
  const RECT view{0, 0, m_nSide, m_nSide};
  m_Device.StretchRect(m_Targets[0], &view, nullptr);
  // A side of 4 gives targets 4, 2 and 1 and so two draws; with a side of 1 the loop is skipped
  // and the copy is already the result.
  for (size_t k = 1; k < m_Targets.size(); ++k) {
    const int32_t nFrom = m_Targets[k - 1], nTo = m_Targets[k];
    // The previous target is resolved before its colour texture is sampled below.
    if (RenderTarget* p = m_Device.GetRenderTarget(nFrom))
      p->ResolveColour(nullptr);
    m_Device.BindRenderTarget(nTo, 0x3);
    m_Device.SetRenderTargetViewport(nTo);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    int32_t w = 1, h = 1;
    m_Device.GetRenderTargetSize(nFrom, w, h);
    // The size of the texture being read, not of the target being drawn.
    const D3DXVECTOR4 source{float(w), float(h), 0.0f, 0.0f};
    pEffect->SetVector("SourceResolution", &source);
    pEffect->SetTexture("tex0", m_Device.GetRenderTargetColorTexture(nFrom));
    DrawQuad("downsample", nTo);
    m_Device.MarkRenderTargetUsed(nTo);
  }
  pEffect->End();
  // Lets go of the last source, which is drawn into again on the next reduction.
  pEffect->SetTexture("tex0", nullptr);
  // The loop resolves only targets it reads from, so the final one is resolved here, ahead of the
  // read-back.
  if (RenderTarget* p = m_Device.GetRenderTarget(m_Targets.back()))
    p->ResolveColour(nullptr);
  // The passes turn depth off; the effect's end does not bring it back.
  pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  return true;
}

bool VolumeLightReduction::ReduceToPixel(int32_t nSource, bool bGrid, uint32_t* pPixel)
{
  if (!Reduce(nSource, bGrid) || !m_pReadBack)
    return false;
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IDirect3DSurface9* pLast = m_Device.GetRenderTargetSurface(m_Targets.back());
  // Direct3D 9 demands a system-memory surface of the same size and format, hence the 1 x 1
  // A8R8G8B8 one. The CPU has to wait here for the GPU to finish.
  if (!pLast || pDevice->GetRenderTargetData(pLast, m_pReadBack) != S_OK)
    return false;
  D3DLOCKED_RECT locked;
  if (m_pReadBack->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  std::memcpy(pPixel, locked.pBits, 4);
  m_pReadBack->UnlockRect();
  return true;
}

bool RunVolumeLightBakeStep(VolumeLightBaker& baker, VolumeLightReduction& reduction, VolumeLightFaces* pFaces,
                            int32_t nScene, int32_t r, bool bGrid, bool bForced)
{
  const bool bStep = baker.BeginStep();
  // Without a step the function goes on only when forced and no bake is running.
  if (!bStep && !(bForced && !baker.IsBaking()))
    return false;
  bool bStored = false;
  if (reduction.Ensure(r)) {
    if (!bStep) {
      reduction.Reduce(nScene, bGrid);
      return false;
    }
    uint32_t uPixel = 0;
    int32_t x = 0, y = 0, z = 0, nFace = 0;
    // Read before Advance, which moves the baker to another cell.
    baker.GetCurrent(&x, &y, &z, &nFace);
    if (reduction.ReduceToPixel(nScene, bGrid, &uPixel) && pFaces)
      bStored = pFaces->StoreCell(nFace, x, y, z, uPixel);
  }
  // Advances even when the reduction or the store failed, so a bad cell is passed over and cannot
  // stall the bake.
  if (bStep)
    baker.Advance();
  return bStored;
}

} // namespace Vistra
