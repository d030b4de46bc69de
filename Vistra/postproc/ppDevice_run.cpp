// Drawing the post-processing stages on the render device.
#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

// Draws post-processing stages as textured quads through the stage effects. The calls nest:
// BeginPhase prepares depth and, in phase 1, a copy of the main image; UseShader opens an effect,
// DrawStage draws with it, and EndShader closes it. DrawStage copies the shared frame values, adds
// the stage's inputs and uploads them before drawing. Depth is shared by the stages of a phase
// through one readable copy, made when first needed.
DevicePostProcRunner::DevicePostProcRunner(RenderDevice& device, RenderDeviceTargets& targets, PostProcess& pp,
                                           EffectShaders& shaders)
  : m_Device(device), m_Targets(targets), m_PP(pp), m_Shaders(shaders)
{
  // Two floats of position and two of texture coordinate make 16 bytes, the stride DrawQuads
  // passes; change both together.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  if (IDirect3DDevice9* p = RenderDevice::GetDevice(); p && p->CreateVertexDeclaration(elements, &m_pDecl) != S_OK)
    m_pDecl = nullptr;
}

DevicePostProcRunner::~DevicePostProcRunner()
{
  if (m_pDecl)
    m_pDecl->Release();
  if (m_nDepthCopy > 0)
    m_Device.DeleteRenderTarget(m_nDepthCopy);
}

// A scene depth kept only as a surface (a forward frame that nothing else
// reads the depth of) is copied into a readable one, once a phase, for the
// first stage that reads it.
IDirect3DBaseTexture9* DevicePostProcRunner::DepthTexture()
{
  const int32_t nDepth = DepthTarget();
  if (IDirect3DTexture9* p = m_Device.GetRenderTargetDepthTexture(nDepth))
    return p;
  // A failed copy leaves the flag false, so this reader gets null and the next one tries again.
  if (!m_bDepthCopied)
    m_bDepthCopied = m_Device.CopyDepth(nDepth, m_nDepthCopy, "pp_depth");
  return m_bDepthCopied ? m_Device.GetRenderTargetDepthTexture(m_nDepthCopy) : nullptr;
}

void DevicePostProcRunner::ClearTarget(int32_t n)
{
  m_Device.BindRenderTarget(n, 0x1);
  if (IDirect3DDevice9* p = RenderDevice::GetDevice())
    p->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
}

void DevicePostProcRunner::BeginPhase(int32_t nPhase, int32_t nScene)
{
  int32_t nMain = m_Targets.MainTarget();
  RenderTarget* pMain = m_Device.GetRenderTarget(nMain);
  if (RenderTarget* pDepth = m_Device.GetRenderTarget(DepthTarget()))
    pDepth->ResolveDepth(nullptr);
  // The scene may have drawn new depth since the last phase, so the old copy no longer counts.
  m_bDepthCopied = false;
  if (nPhase != 1 || !pMain)
    return;
  pMain->ResolveColour(nullptr);
  // StretchRect is given only a destination and reads the bound colour target, so the main target
  // has to be bound before the copy into nScene.
  m_Device.BindRenderTarget(nMain, 0x1);
  m_Device.StretchRect(nScene, nullptr, nullptr);
  if (IDirect3DDevice9* p = RenderDevice::GetDevice())
    p->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
}

bool DevicePostProcRunner::UseShader(int32_t n)
{
  ID3DXEffect* pEffect = m_Shaders.Effect(n);
  UINT uPasses = 0;
  if (!pEffect || pEffect->Begin(&uPasses, 0) != S_OK)
    return false;
  // Set only after Begin succeeds, since EndShader uses it to find the effect to End. After a
  // false return there is nothing to close.
  m_nShader = n;
  return true;
}

void DevicePostProcRunner::EndShader()
{
  if (ID3DXEffect* pEffect = m_Shaders.Effect(m_nShader))
    pEffect->End();
  m_nShader = -1;
  if (IDirect3DDevice9* p = RenderDevice::GetDevice())
    p->SetRenderState(D3DRS_ZENABLE, 1);
}

IDirect3DBaseTexture9* DevicePostProcRunner::InputTexture(const PostProcRegister& r)
{
  // Register target 0 stands for the main target, whose real index can differ; a negative target
  // yields no texture.
  int32_t nTarget = r.nTarget == 0 ? m_Targets.MainTarget() : r.nTarget;
  switch (r.nKind) {
  case PostProcRegister::kTarget: return nTarget >= 0 ? m_Device.GetRenderTargetColorTexture(nTarget) : nullptr;
  case PostProcRegister::kTexture: return m_Targets.Texture(r.nTexture);
  case PostProcRegister::kDepth: return DepthTexture();
  case PostProcRegister::kLut: return GetColourLookup();
  case PostProcRegister::kGBufferNormal:
    return m_nNormalTarget >= 0 ? m_Device.GetRenderTargetColorTexture(m_nNormalTarget) : nullptr;
  case PostProcRegister::kGBufferDiffuse:
    return m_nDiffuseTarget >= 0 ? m_Device.GetRenderTargetColorTexture(m_nDiffuseTarget) : nullptr;
  case PostProcRegister::kRotation: return m_pRotation;
  default: return nullptr;
  }
}

void DevicePostProcRunner::FillInputs(const PostProcStage& stage, PostStageValues& v)
{
  for (int j = 0; j < 6; ++j) {
    // Each slot is reset first, so an input the stage does not use keeps no texture or size from
    // the frame values.
    PostStageValues::Input& in = v.inputs[j];
    in = {};
    if (stage.inputs[j] < 0)
      continue;
    in.bUsed = true;
    in.pTexture = InputTexture(m_PP.Registers()[size_t(stage.inputs[j])]);
    m_PP.InputSize(stage.inputs[j], in.nWidth, in.nHeight);
  }
}

void DevicePostProcRunner::DrawStage(const PostProcStage& stage, int32_t nTarget, int32_t nPhase)
{
  ID3DXEffect* pEffect = m_Shaders.Effect(stage.nShader);
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pEffect || !pDevice)
    return;
  // Work on a copy, so that one stage's size and inputs do not reach the next stage through
  // m_Frame.
  PostStageValues v = m_Frame;
  m_Targets.Size(nTarget, v.nWidth, v.nHeight);
  FillInputs(stage, v);
  EffectParamSink sink(*pEffect);
  m_Shaders.Data(stage.nShader).Upload(sink, v);
  m_Device.BindRenderTarget(nTarget, 0x3);
  m_Device.SetRenderTargetViewport(nTarget);
  D3DXTECHNIQUE_DESC desc{};
  pEffect->GetTechniqueDesc(pEffect->GetCurrentTechnique(), &desc);
  // An unknown pass is -1 and fails the test. The zeroed desc makes a failed query count as no
  // passes, and bPass keeps BeginPass and EndPass paired.
  bool bPass = stage.nPass >= 0 && UINT(stage.nPass) < desc.Passes;
  if (bPass)
    pEffect->BeginPass(UINT(stage.nPass));
  if (pEffect->CommitChanges() != S_OK)
    CR_PRINT_ERROR(Corvel::g_chVistra, "Shader::CommitChanges() failed\n");
  DrawQuads(nPhase, v.nWidth, v.nHeight);
  if (bPass)
    pEffect->EndPass();
}

void DevicePostProcRunner::DrawQuads(int32_t nPhase, int32_t w, int32_t h)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  int32_t W = 0, H = 0;
  m_Targets.Size(m_Targets.MainTarget(), W, H);
  // Phase 0 covers the whole main target; other phases draw one quad per view, or the whole target
  // when no views are set.
  std::vector<RECT> rects = nPhase == 0 || m_Views.empty() ? std::vector<RECT>{{0, 0, W, H}} : m_Views;
  std::vector<float> quads;
  for (const RECT& r : rects) {
    // Texture coordinates are fractions of the main size, and positions follow from them. In a
    // 1920 wide main target a view from 960 to 1920 gives 0.5 to 1, which is clip x 0 to 1 before
    // the shift, whatever the size of the target drawn to.
    float uL = float(r.left) / float(W), uR = float(r.right) / float(W);
    float vT = float(r.top) / float(H), vB = float(r.bottom) / float(H);
    const float uv[6][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vT}, {uR, vB}, {uL, vB}};
    // Clip space is 2 wide, so half a pixel of a 960 wide target is 1/960. That is why the shift
    // uses w and h, not W and H.
    for (const auto& c : uv) // the half-texel shift of the device's pixel centres
      quads.insert(quads.end(), {2 * c[0] - 1 - 1.0f / float(w), 1 - 2 * c[1] + 1.0f / float(h), c[0], c[1]});
  }
  pDevice->SetVertexDeclaration(m_pDecl);
  // Two triangles per rectangle, six vertices each. The call copies the vertices before it
  // returns, so the local vector may go.
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(rects.size() * 2), quads.data(), 16);
}

void DevicePostProcRunner::Resolve(int32_t n, const RECT& rect)
{
  if (RenderTarget* p = m_Device.GetRenderTarget(n))
    p->ResolveColour(&rect);
  m_Device.MarkRenderTargetUsed(n);
}

// Both rectangles are the same, so nothing is scaled. The source is the colour target bound at the
// time of the call.
void DevicePostProcRunner::Copy(int32_t n, const RECT& rect) { m_Device.StretchRect(n, &rect, &rect); }

} // namespace Vistra
