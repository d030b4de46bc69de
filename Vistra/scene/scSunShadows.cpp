// The sun's cascades: shadow views prepared by the frame builder, drawn into
// the sun's map and resolved into the screen's shadow mask by the render
// thread.
#include "Vistra/scene/scSunShadows.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/frame/frShadowProjection.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reShadowSupport.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using namespace vd3d;

namespace {

// Builds and draws the sun's shadow in two stages that share the CascadeView objects.
// PrepareCascadeView fills a view from a cascade record, with light matrices, caster volume and
// scissor, before anything draws. RenderSunShadowMask then walks the prepared views from the last
// to the first, drawing casters into the sun's map through DrawSunView and resolving that map into
// the mask before the next cascade reuses it. RenderSingleSunView stops after the map, and
// ApplySunShadowToScene darkens the scene by the mask. The shaders sit in one static holder until
// ReleaseSunMaskShaders empties it.
constexpr const char* kApplyEffect = "shaders/vistra/DL_ShadowApply.fx";

BoxF RecordBox(const CascadeRecord& r)
{
  return {{r.boxMin[0], r.boxMin[1], r.boxMin[2]}, {r.boxMax[0], r.boxMax[1], r.boxMax[2]}};
}

// A screen-filling quad in clip space; DL_Shadow.fx maps it onto the box.
void DrawClipQuad(IDirect3DDevice9& device)
{
  // Strip order is top left, top right, bottom left, bottom right, so four corners make the two
  // triangles asked for below.
  static const float kQuad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  if (device.CreateVertexDeclaration(elements, &pDecl) != S_OK || !pDecl)
    return;
  device.SetVertexDeclaration(pDecl);
  device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof kQuad[0]);
  // The declaration lives for this one draw: it is unbound from the device first, then the
  // reference taken by its creation is given back.
  device.SetVertexDeclaration(nullptr);
  pDecl->Release();
}

// Shaders kept between frames. A null entry in variants still counts as looked up, and bApplyTried
// does the same for apply, so a failed load is not repeated on each draw.
struct MaskShaders
{
  std::unordered_map<uint32_t, Corvel::RCPtr<Shader>> variants;
  Corvel::RCPtr<Shader> apply;
  bool bApplyTried = false;
};
MaskShaders& Masks()
{
  static MaskShaders s_Masks;
  return s_Masks;
}

} // namespace

CascadeView::CascadeView() { view.nKind = SceneView::kShadow; }
CascadeView::~CascadeView() = default;

// Negation comes before snapping and the length is taken after it, so the result has unit length
// whatever the snapping did. A zero direction would divide by zero and answers straight up (0, 0,
// 1) instead.
Corvel::Vec3F CascadeLightDirection(const Corvel::Vec3F& sunDir)
{
  Corvel::Vec3F d{-sunDir.x, -sunDir.y, -sunDir.z};
  d = SnapSunDirection(d, Var::SunDirSnapping);
  const float fLen = Corvel::Vec3Length(d);
  return fLen > 0.0f ? Corvel::Vec3Scale(d, 1.0f / fLen) : Corvel::Vec3F{0.0f, 0.0f, 1.0f};
}

// Sends a point on the view axis through the projection and divides by w. With a usual Direct3D
// perspective of near 10 and far 1000, distance 10 gives 0 and distance 1000 gives 1. A w of 0
// answers 0 rather than dividing.
float ProjectedDepth(const Corvel::Mat4F& proj, float fDistance)
{
  const Corvel::Vec4F p = Corvel::Vec4Transform({0.0f, 0.0f, fDistance, 1.0f}, proj);
  return p.w != 0.0f ? p.z / p.w : 0.0f;
}

// The four matrices go into a local parameter block, from which the rectangle is computed, so the
// block the renderer is drawing with stays untouched.
void CascadeScissor(const CascadeRecord& record, const Corvel::Mat4F& cameraView, const Corvel::Mat4F& cameraProj,
                    const Corvel::Mat4F& lightView, const Corvel::Mat4F& lightProj, int32_t rect[4])
{
  StandardParams params;
  params.SetMatrix(kMatView, cameraView);
  params.SetMatrix(kMatProjection, cameraProj);
  params.SetMatrix(kMatLightView, lightView);
  params.SetMatrix(kMatLightProjection, lightProj);
  const float box[6] = {record.boxMin[0], record.boxMin[1], record.boxMin[2],
                        record.boxMax[0], record.boxMax[1], record.boxMax[2]};
  ComputeShadowScissorRect(box, params, rect);
}

// Needs in.pMain set and the record's box, centre, radius and distances already filled in.
// out.pQueue must be in place too, since the view only borrows its raw pointer.
void PrepareCascadeView(CascadeSet& build, int32_t i, const CascadeInputs& in, CascadeView& out)
{
  SceneView& v = out.view;
  const SceneView& main = *in.pMain;
  // The view object may have served before, so its lists are emptied ahead of the new set-up.
  v.ResetLists();
  v.nKind = SceneView::kShadow;
  v.bShadow = true;
  v.camera = main.camera;
  v.view = main.view;
  v.proj = main.proj;
  v.eye = main.eye;
  v.cameraPos = main.cameraPos;
  v.pParams = main.pParams;
  v.uFrameNumber = main.uFrameNumber;
  v.nSlot = main.nSlot;
  v.pQueue = out.pQueue.get();
  out.nRecord = i;
  CascadeRecord& r = build.records[i];
  const Corvel::Vec3F lightDir = CascadeLightDirection(in.sunDir);
  const BoxF box = RecordBox(r);
  const Corvel::Mat4F viewProj = Corvel::Mat4Multiply(main.view, main.proj);
  // The caster volume comes from the camera's matrices, the cascade's box and the light direction,
  // because objects outside the camera's sight can still throw shadows into it.
  BuildShadowCasterVolume(main.proj, main.view, box, lightDir, v.cullVolume);
  v.volume = v.cullVolume;
  // The near cap offset is cut to a whole number before use: a setting of 12.7 counts as 12.
  ComputeShadowProjection(box, r.centre[0], r.centre[1], r.centre[2], viewProj, r.fRadius,
                          float(int32_t(Var::ShadowFrustumNearCapOffset)), in.nMapSize, lightDir, out.shadowView,
                          out.shadowProj);
  r.nGroup = CascadeGroupValue(build.state, i);
  // Must follow ComputeShadowProjection, which writes the light matrices the rectangle is measured
  // with.
  CascadeScissor(r, main.view, main.proj, out.shadowView, out.shadowProj, out.scissor);
  // Set last, once the matrices and the scissor are complete; RenderSingleSunView refuses a view
  // without it.
  v.bPrepared = true;
}

// Variants are looked up by a packed key: storage in bits 0 and 1, exponential maps in bit 2, the
// tap count above. Storage 1 with 16 taps gives 1 + 128 = 129, and 133 with exponential maps. A
// changed setting therefore picks another variant at the next call. Null when there is no shader
// cache or the load gave nothing.
Shader* GetSunMaskShader(int32_t nStorage, bool bEsm)
{
  const uint32_t uTaps = uint32_t(std::clamp(int32_t(Var::ShadowTaps), 0, 64));
  const uint32_t uKey = uint32_t(nStorage & 3) | (bEsm ? 4u : 0u) | (uTaps << 3);
  MaskShaders& m = Masks();
  auto it = m.variants.find(uKey);
  if (it != m.variants.end())
    return it->second.Get();
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return nullptr;
  static const char* const kStorage[3] = {"|SHADOW_HW", "|SHADOW_FP", "|SHADOW_DF"};
  // Exponential maps replace the storage define rather than adding to it.
  std::string defines = Deferred::ShadowMaskDefines() + (bEsm ? "|SHADOW_ESM" : kStorage[std::clamp(nStorage, 0, 2)]);
  ShaderKey key;
  ParseShaderDefines(defines.c_str(), key);
  Corvel::RCPtr<Shader> shader;
  pCache->GetShader(shader, Corvel::StrID(Deferred::kShadowMaskEffect), key, true);
  return (m.variants[uKey] = shader).Get();
}

void ReleaseSunMaskShaders()
{
  Masks().variants.clear();
  Masks().apply = nullptr;
  Masks().bApplyTried = false;
}

vd3d::D3DVIEWPORT9 FrameViewBox(const SceneFrame& frame)
{
  const SceneViewport& v = frame.viewport;
  return {v.x, v.y, v.width, v.height, v.minZ, v.maxZ};
}

// Reads the map that was just drawn, so it has to run before the next cascade overwrites it.
// lookup must be the matrix left by that same drawing.
void ApplySunShadowCascade(RenderDevice& device, const CascadeRecord& record, const SceneView& view,
                           const ShadowMap& shadows, int32_t nSceneDepth, const Corvel::Mat4F& lookup, float fWeight,
                           const vd3d::D3DVIEWPORT9& viewBox)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  const int32_t nMask = ShadowWhiteBufferIndex();
  const ShadowMapTargets& targets = shadows.Targets();
  const int32_t nSun = targets.entries[0].nTarget;
  Shader* pShader = GetSunMaskShader(targets.nMode, Var::Esm != 0);
  // Whatever follows, the mask is no longer taken to be white.
  if (RenderTarget* pMask = nMask >= 0 ? device.GetRenderTarget(nMask) : nullptr)
    pMask->m_bStillCleared = false;
  if (!pD3D || nMask < 0 || nSun < 0 || !pShader || !pShader->HasEffect())
    return;
  device.BindRenderTarget(nMask, kBindColour | kBindForced);
  if (nSceneDepth >= 0)
    device.BindRenderTarget(nSceneDepth, kBindDepth | kBindForced);
  // Set after the targets are bound, as Direct3D 9 resets the viewport to the full target when a
  // colour target is set.
  device.SetRenderTargetViewport(nMask, viewBox);
  float viewport[4], fade[4], shadow[4];
  CascadeViewport(record, viewport);
  CascadeFadeParams(record, fade);
  // The shadow parameters depend on whether this variant samples the noise map, which is told by
  // the effect having that parameter.
  const bool bNoise = pShader->GetParameterHandle("SinCosNoiseMap") != nullptr;
  CascadeShadowParams(bNoise, int32_t(targets.entries[0].desc.uWidth), shadow);
  // The cascade's limits are view distances; they become clip depths here because the quad and the
  // depth comparison work in projected depth.
  const float fNear = ProjectedDepth(view.proj, record.fNear), fFar = ProjectedDepth(view.proj, record.fFar);
  Corvel::Vec4F lin = Deferred::GetDepthLinearization(view.camera.m_fNearZ, view.camera.m_fFarZ, 0.0f, view.proj);
  RenderTarget* pSun = device.GetRenderTarget(nSun);
  IDirect3DBaseTexture9* pMap = nullptr;
  // Float colour storage and exponential maps keep their depth in the colour texture; the other
  // modes are read from the depth texture.
  if (pSun)
    pMap = (targets.nMode == kShadowFloatColour || Var::Esm != 0) ? static_cast<IDirect3DBaseTexture9*>(pSun->m_pColorTexture)
                                                                  : pSun->m_pDepthTexture;
  pShader->BeginShader();
  pShader->SetStandardParams();
  pShader->SetVectorByName("Viewport", {viewport[0], viewport[1], viewport[2], viewport[3]});
  pShader->SetVectorByName("FadeParams", {fade[0], fade[1], fade[2], fade[3]});
  pShader->SetVectorByName("ShadowParams", {shadow[0], shadow[1], shadow[2], shadow[3]});
  pShader->SetFloatByName("EsmFactor", ShadowMap::EsmExponent());
  pShader->SetTextureByName("DepthMap", nSceneDepth >= 0 ? device.GetRenderTargetDepthTexture(nSceneDepth) : nullptr);
  pShader->SetTextureByName("ShadowMap", pMap);
  if (Shader::Handle h = pShader->GetParameterHandle("TexCoordTransform"))
    pShader->GetEffect()->SetMatrix(h, &lookup);
  const uint32_t uPasses = pShader->GetPassCount();
  struct Step
  {
    uint32_t uPass;
    float fW;
  };
  // The passes run in the order 0, 2, 1, not by number. Pass 0 gets the far depth as the last
  // component of DepthLinearization, the other two the near depth.
  const Step steps[3] = {{0, fFar}, {2, fNear}, {1, fNear}};
  for (const Step& s : steps) {
    // An effect with fewer passes skips the steps it lacks; with two passes, 0 and 1 still run.
    if (uPasses <= s.uPass)
      continue;
    pShader->BeginPass(int32_t(s.uPass));
    pShader->SetVectorByName("DepthLinearization", {lin.x, lin.y, lin.z, s.uPass == 1 ? fNear : s.fW});
    pShader->SetVectorByName("DepthMaskParams", {fNear, fFar, 0.0f, fWeight});
    // Values set inside an open pass reach the device only through this commit, so it has to come
    // before the draw.
    pShader->CommitChanges();
    DrawClipQuad(*pD3D);
    pShader->EndPass();
  }
  // Both textures are let go because the same surfaces are bound as render targets again for the
  // next cascade.
  pShader->SetTextureByName("DepthMap", nullptr);
  pShader->SetTextureByName("ShadowMap", nullptr);
  pShader->EndShader();
  // Puts depth test, culling and blending back to fixed values, so the next cascade's casters do
  // not inherit the states of the mask passes.
  pD3D->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  pD3D->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  pD3D->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

namespace {

// One sun view's casters (and terrain) into the sun's map, with the view
// current while they draw; the light's matrices stay in the block.
bool DrawSunView(ShadowMap& shadows, const SunMaskInputs& in, CascadeView& cv, float fBiasScale,
                 StandardParams& block)
{
  // The scale is stored in the queue itself and must be there before RenderMap submits the
  // casters.
  cv.pQueue->SetDepthBiasScale(fBiasScale);
  SetCurrentView(block, cv.view);
  ShadowMapDraw draw;
  draw.pQueue = cv.pQueue.get();
  std::copy(cv.scissor, cv.scissor + 4, draw.scissor);
  draw.cameraView = cv.view.view;
  draw.cameraProj = cv.view.proj;
  draw.shadowView = cv.shadowView;
  draw.shadowProj = cv.shadowProj;
  // The callbacks hold references to in and cv, which both outlive the RenderMap call below. An
  // absent callback stays empty in draw.
  if (in.drawTerrain)
    draw.drawTerrain = [&in, &cv](int32_t nCull) { in.drawTerrain(cv, nCull); };
  if (in.drawBillboards)
    draw.drawBillboards = [&in, &cv] { in.drawBillboards(cv); };
  draw.pBias = in.pBias;
  draw.pEvents = in.pEvents;
  return shadows.RenderMap(draw, 0, block, in.pSun->fRange);
}

} // namespace

// Answers 0 with the mask untouched when the mask, the parameter block, the frame or the sun
// record is missing. Otherwise the mask ends up white even if no cascade draws, so its readers see
// an unshadowed scene.
int32_t RenderSunShadowMask(RenderDevice& device, ShadowMap& shadows, const SunMaskInputs& in)
{
  const int32_t nMask = ShadowWhiteBufferIndex();
  StandardParams* pBlock = GetCurrentStandardParams();
  if (nMask < 0 || !pBlock || !in.pFrame || !in.pSun)
    return 0;
  SceneFrame& frame = *in.pFrame;
  SunShadowFrame& sun = *in.pSun;
  device.BindRenderTarget(nMask, kBindColour | kBindForced);
  if (in.nSceneDepth >= 0)
    device.BindRenderTarget(in.nSceneDepth, kBindDepth | kBindForced);
  const vd3d::D3DVIEWPORT9 box = FrameViewBox(frame);
  device.SetRenderTargetViewport(nMask, box);
  device.SetClearColor(0xFFFFFFFFu);
  // A mask no cascade has drawn into since its last clear is still white;
  // a split screen's view clears only its box, so the flag holds only for
  // a view over the whole mask.
  RenderTarget* pMask = device.GetRenderTarget(nMask);
  vd3d::D3DVIEWPORT9 drawn{};
  // Asks the device for the viewport really in force instead of trusting the box requested.
  // Without a device it stays all zero and does not match a mask of real size, so the clear is
  // made.
  if (vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice())
    pD3D->GetViewport(&drawn);
  const vd3d::D3DVIEWPORT9 whole = device.GetRenderTargetViewport(nMask);
  const bool bWhole = drawn.X == 0 && drawn.Y == 0 && drawn.Width == whole.Width && drawn.Height == whole.Height;
  if (!pMask || !pMask->m_bStillCleared || !bWhole) {
    device.Clear(0x1);
    // After a clear of part of the mask the flag is dropped, so the next view clears its own part
    // as well.
    if (pMask)
      pMask->m_bStillCleared = bWhole;
  }
  // Both limits count: views may hold more entries than were prepared for this frame.
  const int32_t n = std::min<int32_t>(sun.nPrepared, int32_t(sun.views.size()));
  int32_t nApplied = 0, nStencil = 2;
  for (int32_t i = n - 1; i >= 0; --i, ++nStencil) {
    CascadeView& cv = *sun.views[size_t(i)];
    // Terrain alone does not keep a cascade: without queued casters or billboards it is passed
    // over and not counted.
    if (!cv.pQueue || (cv.pQueue->GetOpCount() == 0 && !(in.hasBillboards && in.hasBillboards(cv))))
      continue;
    if (!DrawSunView(shadows, in, cv, CascadeBiasScale(sun.records, cv.nRecord), *pBlock))
      continue;
    // Fetched straight after the drawing, since the one block serves every cascade and the next
    // DrawSunView replaces its light matrices.
    const Corvel::Mat4F lookup = pBlock->GetMatrix(kMatLightViewProjectionPersp);
    // The weight follows the cascade's place, not the number drawn: with three prepared they get
    // 0.75, 0.5 and 0.25, and a skipped one leaves the others unchanged.
    ApplySunShadowCascade(device, sun.records.records[cv.nRecord], cv.view, shadows, in.nSceneDepth, lookup,
                          float(i + 1) / float(n + 1), box);
    ++nApplied;
  }
  // Each DrawSunView left its cascade current in the block, so the main view is put back for
  // whatever draws next.
  SetCurrentView(*pBlock, frame.mainView);
  return nApplied;
}

// lookup is written only on success; on false the caller's matrix keeps its old value. The main
// view is restored even when the drawing failed, because DrawSunView had already switched views.
bool RenderSingleSunView(ShadowMap& shadows, const SunMaskInputs& in, Corvel::Mat4F& lookup)
{
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!pBlock || !in.pFrame || !in.pSun || !in.pSun->bSingle || in.pSun->nPrepared <= 0 || in.pSun->views.empty())
    return false;
  CascadeView& cv = *in.pSun->views[0];
  if (!cv.view.bPrepared || !cv.pQueue)
    return false;
  const bool bDrawn = DrawSunView(shadows, in, cv, 1.0f, *pBlock);
  if (bDrawn)
    lookup = pBlock->GetMatrix(kMatLightViewProjectionPersp);
  SetCurrentView(*pBlock, in.pFrame->mainView);
  return bDrawn;
}

void ApplySunShadowToScene(RenderDevice& device, int32_t nMask)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  MaskShaders& m = Masks();
  // One attempt is made, successful or not, until ReleaseSunMaskShaders clears the flag.
  if (!m.bApplyTried) {
    m.bApplyTried = true;
    if (IShaderCache* pCache = GetShaderCache())
      pCache->GetShader(m.apply, Corvel::StrID(kApplyEffect), ShaderKey(), true);
  }
  Shader* pShader = m.apply.Get();
  if (!pD3D || nMask < 0 || !pShader || !pShader->HasEffect())
    return;
  pShader->BeginShader();
  pShader->SetTextureByName("Whitebuffer", device.GetRenderTargetColorTexture(nMask));
  if (pShader->GetPassCount() > 0)
    pShader->BeginPass(0);
  pShader->CommitChanges();
  DrawClipQuad(*pD3D);
  if (pShader->GetPassCount() > 0)
    pShader->EndPass();
  // Releases the mask so that it can be a render target again in the next frame.
  pShader->SetTextureByName("Whitebuffer", nullptr);
  pShader->EndShader();
  // The pass multiplies; a later draw that turns blending on without factors
  // of its own gets the device's starting ones again.
  pD3D->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  pD3D->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  pD3D->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
}

} // namespace Vistra
