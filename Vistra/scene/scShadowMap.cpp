// Shadow-map targets: when to rebuild them and which storage the device allows.
#include "Vistra/scene/scShadowMap.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scShadowBias.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using namespace vd3d;

ShadowMap::ShadowMap(RenderDevice& device) : m_Device(device)
{
  // Both entries must be marked in use before CreateTargets runs, since it hands the chosen
  // formats only to such entries.
  for (ShadowMapEntry& e : m_Targets.entries) {
    e.desc.Clear();
    e.desc.uColorKind = 1;
    e.desc.colorFormat = D3DFMT_A8R8G8B8;
    e.desc.depthFormat = D3DFMT_D16;
    e.bInUse = true;
  }
  CreateTargets();
}

ShadowMap::~ShadowMap()
{
  ReleaseBlur();
  ReleaseShadowTargets(m_Targets, m_Device);
}

void ShadowMap::ReleaseBlur()
{
  // Entry 0's nTarget2 holds the same index as m_nBlurTarget, so both are reset together.
  // RenderMap blurs only while nTarget2 is above 0, and a stale index would have it draw into a
  // deleted target.
  if (m_nBlurTarget > 0)
    m_Device.DeleteRenderTarget(m_nBlurTarget);
  m_nBlurTarget = -1;
  m_Targets.entries[0].nTarget2 = -1;
}

void ShadowMap::MainSize(int32_t& nWidth, int32_t& nHeight) const
{
  // Without a scene target the size is reported as 0 by 0.
  const RenderTarget* pMain = m_Device.GetRenderTarget(m_Device.GetSceneTarget());
  nWidth = pMain ? int32_t(pMain->Desc().uWidth) : 0;
  nHeight = pMain ? int32_t(pMain->Desc().uHeight) : 0;
}

// The mask must exist exactly when deferred shadows are on; when it does
// not match that, its size is one no screen has.
void ShadowMap::MaskSize(int32_t& nWidth, int32_t& nHeight) const
{
  const int32_t nMask = ShadowWhiteBufferIndex();
  const RenderTarget* pMask = nMask >= 0 ? m_Device.GetRenderTarget(nMask) : nullptr;
  if ((pMask != nullptr) != (Var::EnableDeferredShadow != 0)) {
    // -1 can't equal a real scene size, so NeedsRebuild sees a mismatch both when the mask is
    // missing and when it is no longer wanted.
    nWidth = nHeight = -1;
    return;
  }
  // No mask and none wanted: reporting the scene's own size makes the comparison in NeedsRebuild
  // come out equal, so the mask asks for no rebuild.
  if (!pMask) {
    MainSize(nWidth, nHeight);
    return;
  }
  nWidth = int32_t(pMask->Desc().uWidth);
  nHeight = int32_t(pMask->Desc().uHeight);
}

bool ShadowMap::NeedsRebuild() const
{
  int32_t nMaskW, nMaskH, nMainW, nMainH;
  MaskSize(nMaskW, nMaskH);
  MainSize(nMainW, nMainH);
  // The sizes are compared with those stored in the descriptions at the last rebuild. The reset
  // count catches a device reset, after which the targets must be made again even though no
  // setting changed.
  return int32_t(m_Targets.entries[0].desc.uWidth) != Var::ShadowmapSize ||
         int32_t(m_Targets.entries[1].desc.uWidth) != Var::LightShadowmapSize || nMaskW != nMainW ||
         nMaskH != nMainH || m_nEsm != Var::Esm || m_uResetCount != m_Device.GetResetCount();
}

// A depth texture of the first kind the device offers: D16, D24S8, then
// the vendor formats when allowed. False when none is there.
bool ShadowMap::ChooseDepthTexture(Formats& f)
{
  const DWORD uDepth = D3DUSAGE_DEPTHSTENCIL;
  // The mode and f are written only once a format is found, so after a false return ChooseFormats
  // can go on with its defaults.
  for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24S8}) {
    if (!IsTextureFormatSupported(depth, uDepth))
      continue;
    m_Targets.nMode = kShadowHardwareDepth;
    f.depth = depth;
    f.uDepthKind = 1;
    // Direct3D 9 needs a colour target bound beside the depth. The NULL format takes no video
    // memory for it; R5G6B5 is the small substitute where the device lacks it.
    f.colour = IsTextureFormatSupported(D3DFMT_NULL, D3DUSAGE_RENDERTARGET) ? D3DFMT_NULL : D3DFMT_R5G6B5;
    return true;
  }
  if (Var::Shadow_AllowATI == 0)
    return false;
  const bool b24 = IsTextureFormatSupported(D3DFMT_DF24, uDepth);
  if (!b24 && !IsTextureFormatSupported(D3DFMT_DF16, uDepth))
    return false;
  m_Targets.nMode = kShadowVendorDepth;
  f.depth = b24 ? D3DFMT_DF24 : D3DFMT_DF16;
  f.uDepthKind = 1;
  f.colour = D3DFMT_R5G6B5;
  return true;
}

ShadowMap::Formats ShadowMap::ChooseFormats()
{
  // The defaults mean plain A8R8G8B8 colour with depth kind 0, which is the answer when map depth
  // is switched off or no better storage is found.
  Formats f;
  if (Var::ShadowmapDepth == 0)
    return f;
  const int32_t nEsm = Var::Esm;
  const bool bFloat = IsTextureFormatSupported(D3DFMT_R32F, D3DUSAGE_RENDERTARGET);
  // Forcing counts only if the device can render to R32F; otherwise the depth textures are still
  // tried.
  const bool bForced = Var::ForceFPSMap != 0 && bFloat;
  // Exponential maps skip the depth textures because their values are written as colour. Esm 2
  // therefore ends at R16F with a D16 depth buffer, and Esm 1 at R32F.
  if (!bForced && nEsm == 0 && ChooseDepthTexture(f))
    return f;
  if (!bFloat)
    return f;
  m_Targets.nMode = kShadowFloatColour;
  f.uDepthKind = 2;
  f.depth = D3DFMT_D16;
  f.colour = nEsm == 2 ? D3DFMT_R16F : D3DFMT_R32F;
  Corvel::Debug::Print(Corvel::g_chVistra, "\t%s-bit floating point color buffer, 16-bit depth buffer\n",
                       nEsm == 2 ? "16" : "32");
  if (bForced)
    Corvel::Debug::Print(Corvel::g_chVistra, "\tFORCED!\n");
  return f;
}

void ShadowMap::CreateMask()
{
  RenderTargetDesc desc;
  desc.Clear();
  int32_t nWidth, nHeight;
  MainSize(nWidth, nHeight);
  desc.uWidth = uint32_t(nWidth);
  desc.uHeight = uint32_t(nHeight);
  desc.uColorKind = 1;
  desc.colorFormat = D3DFMT_A8R8G8B8;
  desc.name = "whitebuffer";
  // The index is kept in the shared slot that MaskSize reads back. The mask takes the scene's size
  // because any difference makes NeedsRebuild true again.
  ShadowWhiteBufferIndex() = m_Device.CreateRenderTarget(desc);
}

bool ShadowMap::CreateTargets(StandardParams* pPublished)
{
  if (!NeedsRebuild())
    return false;
  // The blur goes first, so entry 0 no longer names a second target when ReleaseShadowTargets
  // runs.
  ReleaseBlur();
  ReleaseShadowTargets(m_Targets, m_Device);
  const int32_t sizes[2] = {Var::ShadowmapSize, Var::LightShadowmapSize};
  const char* names[2] = {"sun_shadowmap", "point_shadowmap"};
  const Formats f = ChooseFormats();
  for (int i = 0; i < 2; ++i) {
    ShadowMapEntry& e = m_Targets.entries[i];
    e.desc.name = names[i];
    e.desc.uWidth = e.desc.uHeight = uint32_t(sizes[i] > 0 ? sizes[i] : 0);
    if (e.bInUse) {
      e.desc.uColorKind = 1;
      e.desc.uDepthKind = f.uDepthKind;
      e.desc.colorFormat = f.colour;
      e.desc.depthFormat = f.depth;
    }
  }
  // Recorded before the targets are made and whatever their outcome, so these two values don't ask
  // for a rebuild again next frame.
  m_nEsm = Var::Esm;
  m_uResetCount = m_Device.GetResetCount();
  // A size of 0 or below leaves the entry at -1, and RenderMap then returns false for it without
  // drawing.
  for (ShadowMapEntry& e : m_Targets.entries)
    e.nTarget = e.desc.uWidth > 0 ? m_Device.CreateRenderTarget(e.desc) : -1;
  // The blur needs a second map of the sun's size and format; the lights'
  // map has neither, so only the sun's gets one.
  const ShadowMapEntry& sun = m_Targets.entries[0];
  if (Var::Esm != 0 && Var::EsmBlur != 0 && sun.nTarget > 0) {
    RenderTargetDesc blur = sun.desc;
    // The blur passes bind only the colour of their targets, so the copy does without depth.
    blur.uDepthKind = 0;
    blur.name = "sun_shadowmap_blur";
    m_nBlurTarget = m_Device.CreateRenderTarget(blur);
    m_Targets.entries[0].nTarget2 = m_nBlurTarget;
  }
  if (Var::EnableDeferredShadow != 0)
    CreateMask();
  if (pPublished)
    BindShadowMapTexture(m_Targets, 0, *pPublished, m_Device);
  return true;
}

bool ShadowMap::UsesScissor(const int32_t rect[4])
{
  // The zeroed rectangle of a fresh ShadowMapDraw has no width and so means no scissor. The height
  // is not looked at.
  return Var::ShadowCSMScissor != 0 && rect[0] < rect[2];
}

int32_t ShadowMap::TerrainCullMode(const ShadowBias* pBias)
{
  // Tested first, so with exponential maps the terrain is drawn even when the two terrain settings
  // below would leave it out.
  if (Var::Esm != 0)
    return 1;
  if (Var::Shadow_NoTerrain != 0 || Var::ShadowFromTerrain == 0)
    return -1;
  // The count is checked because GetRecord answers an index out of range with record 0, which
  // would give the terrain the default record's faces instead of 1.
  return pBias && pBias->GetRecordCount() > 1 ? pBias->GetRecord(1).m_faces : 1;
}

} // namespace Vistra
