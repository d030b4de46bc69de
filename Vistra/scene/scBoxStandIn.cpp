// Box stand-ins of game objects.
#include "Vistra/scene/scBoxStandIn.h"

#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqBoxGridDemo.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderTarget.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

bool BoxKit::Start(vd3d::IDirect3DDevice9* pDevice, const MaterialRecord& material)
{
  Stop();
  IShaderCache* pCache = GetShaderCache();
  if (!pDevice || !pCache || !m_Mesh.Create(pDevice))
    return false;
  m_Material = material;
  // The copy drops the caller's sub-material array, so the kit holds no pointer into it.
  m_Material.SubMaterials = nullptr;
  m_Material.SubMaterialCount = 0;
  m_Material.NumInstances = 16;
  // The shadow pass is the kit's own choice below, never the material's.
  m_Material.Flags &= ~0x200u;
  ShaderKey plain = m_Material.Key, instanced = m_Material.Key;
  plain.GeometryBits &= 0x00FFFFFF;
  // The top byte of the geometry bits carries the instance count less one: 16 instances give 15 <<
  // 24, or 0x0F000000, while the plain key has zero there.
  instanced.GeometryBits = plain.GeometryBits | uint32_t(16 - 1) << 24;
  pCache->GetShader(m_Shader, Corvel::StrID(BoxGridDemo::kEffect), plain, true);
  pCache->GetShader(m_Instanced, Corvel::StrID(BoxGridDemo::kEffect), instanced, true);
  for (int32_t nEsm = 0; nEsm < 2; ++nEsm) {
    ShaderKey shadow = plain;
    shadow.PassBits = nEsm ? 0x21 : 0x1;
    pCache->GetShader(m_Shadow[nEsm], Corvel::StrID(BoxGridDemo::kEffect), shadow, true);
    // A variant without an effect is dropped here, so ShadowShader returns null and QueueOps can
    // refuse the shadow view.
    if (m_Shadow[nEsm] && !m_Shadow[nEsm]->HasEffect())
      m_Shadow[nEsm] = nullptr;
  }
  // Only the plain shader decides readiness; a missing instanced or shadow variant does not fail
  // Start.
  m_bReady = m_Shader && m_Shader->HasEffect();
  // Has to follow the assignment of m_bReady, since PrepareDeferred returns at once while the kit
  // is not ready.
  PrepareDeferred();
  return m_bReady;
}

void BoxKit::Stop()
{
  m_bReady = false;
  m_Shader = nullptr;
  m_Instanced = nullptr;
  m_Shadow[0] = m_Shadow[1] = nullptr;
  m_Deferred.Clear();
  m_DeferredInstanced.Clear();
  m_Mesh.Release();
}

void BoxKit::Setup(BoxRenderOp& op)
{
  op.SetMaterial(&m_Material);
  // Null stands for no instanced variant, so one that has no effect is passed as null and the
  // plain shader is still set.
  op.FixPassShader(0, m_Shader.Get(), m_Instanced && m_Instanced->HasEffect() ? m_Instanced.Get() : nullptr);
  for (int32_t nPass = 1; nPass <= 2; ++nPass) {
    Shader* pInstanced = m_DeferredInstanced.Get(nPass);
    op.FixPassShader(nPass, m_Deferred.Get(nPass), pInstanced && pInstanced->HasEffect() ? pInstanced : nullptr);
  }
}

void BoxKit::PrepareDeferred()
{
  if (!m_bReady)
    return;
  ShaderKey plain = m_Material.Key, instanced = m_Material.Key;
  plain.GeometryBits &= 0x00FFFFFF;
  instanced.GeometryBits = plain.GeometryBits | uint32_t(16 - 1) << 24;
  m_Deferred.Prepare(Corvel::StrID(BoxGridDemo::kEffect), plain);
  m_DeferredInstanced.Prepare(Corvel::StrID(BoxGridDemo::kEffect), instanced);
}

// The caller must go on with the returned index: when the current target does not match, it is
// deleted before the new one is created, even if that creation then fails.
int32_t EnsureSceneDepth(RenderDevice& device, int32_t nCurrent, uint32_t uWidth, uint32_t uHeight,
                         uint32_t uMultisample)
{
  RenderDevice* pDevice = &device;
  if (nCurrent > 0) {
    const RenderTargetDesc* pDesc = pDevice->GetRenderTargetDesc(nCurrent);
    if (pDesc && pDesc->uWidth == uWidth && pDesc->uHeight == uHeight && pDesc->uMultisample == uMultisample &&
        pDesc->uDepthKind == 2)
      return nCurrent;
    pDevice->DeleteRenderTarget(nCurrent);
  }
  RenderTargetDesc desc;
  desc.uWidth = uWidth;
  desc.uHeight = uHeight;
  desc.uColorKind = 0;
  desc.uDepthKind = 2;
  desc.depthFormat = vd3d::D3DFMT_D24S8;
  desc.uMultisample = uMultisample;
  desc.name = "SceneBoxDepth";
  int32_t n = pDevice->CreateRenderTarget(desc);
  return n > 0 ? n : -1;
}

int32_t SceneColourTarget(const RenderDevice& device)
{
  const int32_t nScene = device.GetSceneTarget();
  const RenderTargetDesc* pScene = nScene > 0 ? device.GetRenderTargetDesc(nScene) : nullptr;
  int32_t nWidth = 0, nHeight = 0;
  device.GetBackBufferSize(nWidth, nHeight);
  // A scaled scene would need the frame's viewports in its own size.
  return pScene && int32_t(pScene->uWidth) == nWidth && int32_t(pScene->uHeight) == nHeight ? nScene : 0;
}

void BindSceneDepth(RenderDevice& device, int32_t nDepth)
{
  RenderDevice* pDevice = &device;
  pDevice->BindRenderTarget(SceneColourTarget(device), 0x1);
  // Index 0 stands for no depth target here, so the -1 of a failed EnsureSceneDepth is turned into
  // 0.
  pDevice->BindRenderTarget(nDepth > 0 ? nDepth : 0, 0x2);
}

Corvel::Mat4F BoxWorld(const Corvel::Vec3F& c, const Corvel::Vec3F (&h)[3])
{
  // The unit cube spans -0.5..0.5: each row is a full axis.
  Corvel::Mat4F m = Corvel::Mat4Identity();
  // A half axis of (0, 3, 0) becomes the row (0, 6, 0), so the cube's face at 0.5 lands 3 units
  // from the centre.
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = 2.0f * h[r].x;
    m.m[r][1] = 2.0f * h[r].y;
    m.m[r][2] = 2.0f * h[r].z;
  }
  m.m[3][0] = c.x;
  m.m[3][1] = c.y;
  m.m[3][2] = c.z;
  return m;
}

BoxStandIn::BoxStandIn(BoxKit& kit) : m_Op0(kit.Mesh()), m_Op1(kit.Mesh()), m_Kit(kit)
{
  kit.Setup(m_Op0);
  kit.Setup(m_Op1);
  // Remembers which setting the ops were set up for, so that QueueOps can tell when it has
  // changed.
  m_nSetting[0] = m_nSetting[1] = DeferredVariants::CurrentSetting();
  m_Op0.SetSelectionSlot(&m_uSelectionId);
  m_Op1.SetSelectionSlot(&m_uSelectionId);
}

uint32_t BoxStandIn::StateFor()
{
  // Faces turned away are culled; a mirrored view swaps the winding through
  // its cull mode when the queue draws (see scCurrentView.h).
  return BoxRenderOp::kDefaultState;
}

void BoxStandIn::Place(const Corvel::Vec3F& c, const Corvel::Vec3F (&h)[3])
{
  m_BoxCentre = c;
  std::copy(std::begin(h), std::end(h), std::begin(m_Half));
  m_World = BoxWorld(c, h);
  centre = c;
  // For perpendicular half axes the length of their sum is the distance from centre to corner:
  // lengths 2, 3 and 6 give a radius of 7.
  fRadius = Corvel::Vec3Length(Corvel::Vec3Add(Corvel::Vec3Add(h[0], h[1]), h[2]));
}

void BoxStandIn::PrepareFrame(const Corvel::Vec3F& cameraPos)
{
  if (pOwner) {
    Corvel::Vec3F c, h[3];
    SceneObjectBox(*pOwner, SceneObjectCentre(*pOwner), c, h);
    Place(c, h);
  }
  // Measured after Place, which moves the centre. A box without an owner keeps its last placement
  // and only gets a new distance.
  fDistance = Corvel::Vec3Length(Corvel::Vec3Sub(centre, cameraPos));
}

// A view without a queue counts as success. False means that the shadow variant is missing or that
// the queue did not take the op.
bool BoxStandIn::QueueOps(SceneView& view, uint32_t /*uOpFlags*/, float fOpacity, int32_t nViewIndex)
{
  // The box op knows none of the scene's op flags: it is queued plain.
  if (!view.pQueue)
    return true;
  BoxRenderOp& op = view.nSlot ? m_Op1 : m_Op0;
  const int32_t nSetting = DeferredVariants::CurrentSetting();
  // The second condition covers deferred variants that were not there at the last setup: while
  // pass 1 has no shader, the op is set up again on each call, so variants prepared later are
  // picked up without a change of setting.
  if (m_nSetting[view.nSlot ? 1 : 0] != nSetting || (nSetting != 0 && !op.GetPassShader(1))) {
    m_Kit.Setup(op);
    m_nSetting[view.nSlot ? 1 : 0] = nSetting;
  }
  op.SetWorld(m_World);
  op.m_uStateWords[1] = StateFor();
  if (view.bShadow) {
    // Shadow views draw the kit's depth variant, with the same faces and depth writes.
    Shader* pShadow = m_Kit.ShadowShader(Pelgin::Var::vistra::Esm != 0);
    op.SetPassShader(3, pShadow, nullptr);
    op.m_uStateWords[0] = StateFor();
    if (!pShadow)
      return false;
  }
  return view.pQueue->Add(&op, 0, fOpacity, true, uint32_t(nViewIndex)) != 0;
}

bool BoxStandIn::GetOrientedBox(Corvel::Vec3F& c, Corvel::Vec3F (&axes)[3]) const
{
  c = m_BoxCentre;
  std::copy(std::begin(m_Half), std::end(m_Half), std::begin(axes));
  return true;
}

} // namespace Vistra
