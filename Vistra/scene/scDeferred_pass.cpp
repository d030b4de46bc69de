// The deferred targets and the light buffer pass over the device.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reLightVolumes.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderTarget.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightParams.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShader.h"

namespace Vistra::Deferred {

namespace {

namespace Var = Pelgin::Var::vistra;
using namespace vd3d;


// The volume meshes, made on first use; the device draws them from memory.
const LightMesh& VolumeMesh(int32_t nMesh)
{
  static std::array<LightMesh, 6> s_Meshes;
  static std::array<bool, 6> s_bBuilt{};
  // Clamping keeps the index inside both arrays: -1 picks mesh 0 and 9 picks mesh 5.
  size_t i = size_t(std::clamp(nMesh, 0, 5));
  // A separate flag marks the slot as built, so a kind whose mesh comes out empty is not built
  // again at the next draw.
  if (!s_bBuilt[i]) {
    BuildLightMeshOfKind(s_Meshes[i], int32_t(i));
    s_bBuilt[i] = true;
  }
  return s_Meshes[i];
}

// The declaration lives for one draw: devices come and go under it.
void DrawLightVolume(IDirect3DDevice9& device, int32_t nMesh)
{
  const LightMesh& mesh = VolumeMesh(nMesh);
  if (mesh.indices.empty())
    return;
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  // A vertex is a position and nothing else, so one FLOAT3 element at offset 0 matches the Vec3F
  // stride given to the draw below.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  if (device.CreateVertexDeclaration(elements, &pDecl) != S_OK || !pDecl)
    return;
  device.SetVertexDeclaration(pDecl);
  // The UP call reads vertices and indices straight from the static mesh, so no buffers are tied
  // to a device. The indices must stay 16 bits wide to match D3DFMT_INDEX16.
  device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(mesh.vertices.size()), UINT(mesh.TriangleCount()),
                                mesh.indices.data(), D3DFMT_INDEX16, mesh.vertices.data(), sizeof(Corvel::Vec3F));
  device.SetVertexDeclaration(nullptr);
  pDecl->Release();
}

int32_t MakeTarget(RenderDevice& device, const char* pName, uint32_t w, uint32_t h, D3DFORMAT format)
{
  RenderTargetDesc desc;
  desc.uWidth = w;
  desc.uHeight = h;
  // The target has colour but no depth of its own; the passes bind the scene's depth beside it.
  desc.uColorKind = 1;
  desc.uDepthKind = 0;
  desc.colorFormat = format;
  desc.name = pName;
  return device.CreateRenderTarget(desc);
}

void SetLightParams(Shader& shader, const Lights::VisibleLight& e, const LightDraw& d, const LightPassInputs& in,
                    IDirect3DBaseTexture9* pDepth)
{
  LightShaderData* p = LightShaderData::Of(shader);
  if (!p)
    return;
  const Lights::LightRecord& r = e.light;
  if (Shader::Handle h = shader.GetParameterHandle("World"))
    shader.GetEffect()->SetMatrix(h, &d.world);
  // The z component is replaced for each light: the frame's value there is the inverse shadow
  // range, while a light's shader gets that light's own fade. The copy keeps the shared inputs
  // unchanged for the next light.
  Corvel::Vec4F lin = in.depthLinearization;
  lin.z = e.m_shadowFade;
  p->SetVector(LightShaderData::kDepthLinearization, lin);
  p->SetVector(LightShaderData::kLightColor, {r.m_color[0], r.m_color[1], r.m_color[2], r.m_color[3]});
  p->SetTexture(LightShaderData::kDepthMap, pDepth);
  p->SetFloat(LightShaderData::kSpecularStrength, e.m_specular);
  p->SetVector(LightShaderData::kLightPos, {r.m_pos.x, r.m_pos.y, r.m_pos.z, r.m_attenScale});
  uint32_t uType = r.m_flags & Lights::kTypeMask;
  // The scale is the sine of half the cone's full angle in radians: 1.0472 (60 degrees) gives
  // sin(0.5236) = 0.5.
  if (uType == Lights::eLightTypeSpot)
    p->SetFloat(LightShaderData::kSpotScale, std::sin(r.m_coneAngle * 0.5f));
  // A non-zero m_dirW is also what makes PassFlags add kLightClipPlane, so the variant and this
  // vector depend on the same test.
  if (uType == Lights::eLightTypePoint && r.m_dirW != 0.0f)
    p->SetVector(LightShaderData::kLightDir, {r.m_dir.x, r.m_dir.y, r.m_dir.z, r.m_dirW});
  if (uType == Lights::eLightTypeBox) {
    // The box shines along its local -Z, turned into world space by the light's rotation; with an
    // identity rotation the direction stays (0, 0, -1).
    Corvel::Vec3F down = Corvel::Vec3TransformNormal({0.0f, 0.0f, -1.0f}, Lights::GetRotationMatrix(r));
    p->SetVector(LightShaderData::kLightDir, {down.x, down.y, down.z, 1.0f});
  }
  if (e.light.m_flags & (Lights::elfMaskTexture | Lights::elfVolumeLight))
    p->SetMatrix(LightShaderData::kTexCoordTransform, e.m_maskMatrix);
}

// The stencil passes 1 and 2 mark the volume, pass 0 lights what they marked.
void DrawOneVolume(IDirect3DDevice9& device, Shader& shader, const LightDraw& d)
{
  // With the stencil on, an effect of three passes draws the mesh three times, in the order 1, 2,
  // 0; with it off, pass 0 alone draws it.
  bool bStencil = Var::LightStencil != 0;
  uint32_t uPasses = shader.GetPassCount();
  if (bStencil) {
    for (int32_t nPass = 1; nPass <= 2; ++nPass) {
      if (uPasses > uint32_t(nPass)) {
        shader.BeginPass(nPass);
        shader.CommitChanges();
      }
      DrawLightVolume(device, d.nMesh);
      if (uPasses > uint32_t(nPass))
        shader.EndPass();
    }
  }
  if (uPasses > 0)
    shader.BeginPass(0);
  shader.CommitChanges();
  // These states must follow BeginPass, which applies the effect's own states and would overwrite
  // them. Depth is tested but not written, because the lights that follow still need the scene's
  // depth as it was.
  if (!bStencil) {
    device.SetRenderState(D3DRS_STENCILENABLE, 0);
    device.SetRenderState(D3DRS_ZENABLE, 1);
    device.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  }
  DrawLightVolume(device, d.nMesh);
  if (uPasses > 0)
    shader.EndPass();
}

// The shadow a pass's view draws, the light buffer bound again after it;
// the flags gain the shadow bits and the taps when the map was drawn.
bool RenderPassShadow(RenderDevice& device, const Targets& t, const LightPassInputs& in, const LightDraw& d,
                      LightShadowLookup& shadow, uint32_t& uFlags)
{
  // A pass without a view, without a callback or whose callback declines returns false with the
  // flags and the bound targets left alone, and the light is then drawn unshadowed.
  if (d.nShadowView < 0 || !in.renderShadow || !in.renderShadow(d.nShadowView, shadow))
    return false;
  device.BindRenderTarget(t.nLight, kBindColour | kBindForced);
  if (in.nDepthTarget >= 0)
    device.BindRenderTarget(in.nDepthTarget, kBindDepth | kBindForced);
  // Binding a colour target resets the D3D9 viewport to the whole target, so the view's own
  // rectangle has to be set again after the bind.
  device.SetRenderTargetViewport(t.nLight, in.viewport);
  // The setting's integer is itself the set of shadow bits. PlanLightDraws has stripped those bits
  // from the flags, so a variant with shadows is chosen only after a map was really drawn.
  uFlags |= uint32_t(int32_t(Var::LightCastShadow));
  // The tap count has five bits in the variant key, so a setting of 33 would wrap to 1.
  uFlags |= (uint32_t(int32_t(Var::ShadowTaps)) & 31u) << kLightTapsShift;
  return true;
}

void SetShadowParams(Shader& shader, const LightShadowLookup& shadow, int32_t nMapSize)
{
  LightShaderData* p = LightShaderData::Of(shader);
  if (!p)
    return;
  // This is the size of one texel in texture coordinates: a 1024 map gives about 0.00098. The
  // lower bound of 1 keeps a size of zero from dividing by zero.
  const float fTexel = 1.0f / float(std::max<int32_t>(nMapSize, 1));
  p->SetMatrix(LightShaderData::kTexCoordTransform, shadow.lookup);
  p->SetVector(LightShaderData::kShadowParams, {fTexel, fTexel, shadow.fEsm, float(Var::LightShadowNearZ)});
  p->SetTexture(LightShaderData::kShadowMap, shadow.pMap);
}

std::vector<LightShadowStats>& ShadowStats()
{
  // RenderLights fills this one list and GetLightShadowStats hands it out, so a reader sees the
  // figures of the latest light pass.
  static std::vector<LightShadowStats> s_Stats;
  return s_Stats;
}

int32_t RenderLights(RenderDevice& device, const Targets& t, const Lights::LightFrame& frame,
                     const LightPassInputs& in, IDirect3DBaseTexture9* pDepth)
{
  // The list is static to reuse its memory from frame to frame. Nothing called from the loop below
  // may start another light pass, since planning clears the list while it is being walked.
  static std::vector<LightDraw> s_Draws;
  IDirect3DDevice9& d3d = *RenderDevice::GetDevice();
  std::vector<LightShadowStats>& stats = ShadowStats();
  // There is one slot per light entry, zeroed before the debug view can return, so old figures
  // never survive into a new frame.
  stats.assign(size_t(std::max(frame.nCount, 0)), LightShadowStats{});
  // The debug view draws every entry's volume instead and lights nothing.
  if (Var::DebugLights) {
    for (int32_t i = 0; i < frame.nCount && i < int32_t(frame.entries.size()); ++i)
      DrawDebugLight(frame.entries[size_t(i)]);
    // Zero differs from the -1 of RenderLightBuffer: the buffer was cleared and is valid, but no
    // light was added to it.
    return 0;
  }
  PlanLightDraws(frame, in.bMainView, s_Draws);
  for (const LightDraw& d : s_Draws) {
    const Lights::VisibleLight& e = frame.entries[size_t(d.nEntry)];
    LightShadowLookup shadow;
    uint32_t uFlags = d.uShaderFlags;
    // The light's shadow maps join its statistics.
    uint32_t before[3] = {}, after[3] = {};
    // The counters are read on both sides of the shadow draw and the difference is credited to the
    // light: 120 calls before and 150 after add 30. A point light with six shadow views sums six
    // such differences in its slot.
    device.GetCountersSinceMark(&before[0], &before[1], &before[2]);
    const bool bShadow = RenderPassShadow(device, t, in, d, shadow, uFlags);
    device.GetCountersSinceMark(&after[0], &after[1], &after[2]);
    if (size_t(d.nEntry) < stats.size()) {
      LightShadowStats& s = stats[size_t(d.nEntry)];
      s.uDrawCalls += after[0] - before[0];
      s.uVertices += after[1] - before[1];
      s.uTriangles += after[2] - before[2];
    }
    // The variant can be looked up only now, because the shadow step may have added bits to
    // uFlags.
    Shader* pShader = GetLightShader(uFlags);
    if (!pShader || !pShader->HasEffect())
      continue; // still counted against the budget
    pShader->BeginShader();
    pShader->SetStandardParams();
    SetLightParams(*pShader, e, d, in, pDepth);
    // This has to come after SetLightParams: both can write kTexCoordTransform, and a shadowed
    // pass ends with the shadow's lookup matrix there.
    if (bShadow)
      SetShadowParams(*pShader, shadow, Var::LightShadowmapSize);
    if ((uFlags & Lights::elfVolumeLight) && (uFlags & Lights::kTypeMask) == Lights::eLightTypeBox && in.bindVolume)
      in.bindVolume(*pShader, e);
    DrawOneVolume(d3d, *pShader, d);
    // The parameter is emptied after the draw so that the effect does not keep the shadow map
    // while a later pass renders into it.
    if (bShadow)
      if (LightShaderData* p = LightShaderData::Of(*pShader))
        p->SetTexture(LightShaderData::kShadowMap, nullptr);
    pShader->EndShader();
  }
  // The result is the number of planned passes, not of lights, and includes passes skipped for
  // want of a shader.
  return int32_t(s_Draws.size());
}

void RestoreStates(IDirect3DDevice9& device)
{
  // The value 15 sets the four channel bits, red, green, blue and alpha (1 + 2 + 4 + 8).
  device.SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  device.SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  device.SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  device.SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device.SetRenderState(D3DRS_STENCILENABLE, 0);
  device.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
}

// What the scene's own draws start from (as the forward pass has them after
// the sky): no blending, depth tested and written, every channel of both
// colour targets, no stencil. The light passes leave their blending behind.
void SceneDrawStates(IDirect3DDevice9& device)
{
  RestoreStates(device);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // The blend factors have no effect while blending is off, but a draw that merely switches it on
  // then gets ordinary alpha blending.
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.SetRenderState(D3DRS_ZENABLE, 1);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device.SetRenderState(D3DRS_COLORWRITEENABLE1, 15);
}

// The composed box and the G-buffer's depth into the multisampled view
// target and its depth (every sample its pixel's value), which stay bound
// for what is drawn forward; the stencil starts clear as the light buffer
// leaves it.
void TakeComposition(RenderDevice& device, const PassInputs& in, int32_t nDepth)
{
  const D3DVIEWPORT9& v = in.light.viewport;
  int32_t nWidth = 0, nHeight = 0;
  device.GetRenderTargetSize(in.nSceneTarget, nWidth, nHeight);
  RECT box{0, 0, nWidth, nHeight};
  // The viewport is cut to the target, and the sums are done in 64 bits so that X + Width cannot
  // wrap. On a target 800 wide, X 600 with width 400 gives 600 to 800. A viewport without area
  // takes the whole target.
  if (v.Width > 0 && v.Height > 0)
    box = RECT{int32_t(std::min<int64_t>(v.X, nWidth)), int32_t(std::min<int64_t>(v.Y, nHeight)),
               int32_t(std::min<int64_t>(int64_t(v.X) + v.Width, nWidth)),
               int32_t(std::min<int64_t>(int64_t(v.Y) + v.Height, nHeight))};
  // A viewport wholly outside the target collapses to an empty box, for example 800 to 800, and
  // the copy is skipped.
  if (box.right > box.left && box.bottom > box.top)
    device.StretchRect(in.nSceneTarget, &box, &box);
  device.CopyDepthInto(nDepth, in.nSceneDepth);
  device.BindRenderTarget(in.nSceneTarget, kBindColour | kBindForced);
  device.BindRenderTarget(in.nSceneDepth, kBindDepth | kBindForced);
  device.SetRenderTargetViewport(in.nSceneTarget, in.light.viewport);
  // Only the stencil is cleared (0x4), since the depth copied above must survive for the forward
  // draws.
  device.Clear(0x4);
}

// The quad on the far plane, tested GREATER against the scene's depth
// without writing it, reaches only the pixels that hold geometry: llvmpipe
// drops a block the test empties before its shader runs, and the
// background (the sky's part of the view) costs no shading.
void DrawNearerThanFar(IDirect3DDevice9& device)
{
  D3DVIEWPORT9 saved;
  device.GetViewport(&saved);
  DWORD uEnable = 0, uFunc = D3DCMP_LESSEQUAL;
  device.GetRenderState(D3DRS_ZENABLE, &uEnable);
  device.GetRenderState(D3DRS_ZFUNC, &uFunc);
  D3DVIEWPORT9 far = saved;
  // Squeezing the depth range to 1.0 puts the whole quad on the far plane. Geometry stored at 0.98
  // passes, as 1.0 > 0.98, while a pixel still at 1.0 fails the strict comparison.
  far.MinZ = far.MaxZ = 1.0f;
  device.SetViewport(&far);
  device.SetRenderState(D3DRS_ZENABLE, 1);
  device.SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  // With writes on, the quad would replace the scene's depth by 1.0. This state is not put back
  // here; RenderPass sets it again through SceneDrawStates.
  device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  DrawLightVolume(device, kQuad);
  device.SetViewport(&saved);
  device.SetRenderState(D3DRS_ZENABLE, uEnable);
  device.SetRenderState(D3DRS_ZFUNC, uFunc);
}

} // namespace

// The slots follow the order of the frame's light entries, and the next light pass overwrites
// them.
const std::vector<LightShadowStats>& GetLightShadowStats() { return ShadowStats(); }

void ReleaseTargets(RenderDevice& device, Targets& t)
{
  // A negative handle means no target, so releasing twice is harmless and UpdateTargets can tell
  // what it has to make.
  for (int32_t* p : {&t.nNormal, &t.nDiffuse, &t.nLight}) {
    if (*p >= 0)
      device.DeleteRenderTarget(*p);
    *p = -1;
  }
}

void UpdateTargets(RenderDevice& device, Targets& t, int32_t nType, uint32_t uWidth, uint32_t uHeight)
{
  // Type 0 leaves the targets and the change flags untouched, so a setting changed meanwhile is
  // noticed by the next call with another type.
  if (nType == 0)
    return;
  // Reading a change flag also clears it. Both are taken before the test below, because its short
  // circuit would otherwise leave the second one pending and cause another rebuild next time.
  bool bFormat = Var::DeferredLightmapFormat.changed.exchange(0) != 0;
  bool bSwitch = Var::EnableDeferredLight.changed.exchange(0) != 0;
  // Any difference drops all three targets, so they never disagree in size: going from 800x600 to
  // 1024x768 remakes whichever ones the type needs.
  if (bFormat || bSwitch || uWidth != t.uWidth || uHeight != t.uHeight || nType != t.nType)
    ReleaseTargets(device, t);
  t.uWidth = uWidth;
  t.uHeight = uHeight;
  t.nType = nType;
  if (t.nNormal < 0)
    t.nNormal = MakeTarget(device, "GBufferNormal", uWidth, uHeight, D3DFMT_A8R8G8B8);
  if (t.nDiffuse < 0 && nType == 2)
    t.nDiffuse = MakeTarget(device, "GBufferDiffuse", uWidth, uHeight, D3DFMT_A8R8G8B8);
  // With deferred light switched off the handle stays negative, which makes RenderLightBuffer
  // return -1.
  if (t.nLight < 0 && Var::EnableDeferredLight)
    t.nLight = MakeTarget(device, "DefLightmap", uWidth, uHeight, D3DFORMAT(int32_t(Var::DeferredLightmapFormat)));
}

int32_t RenderLightBuffer(RenderDevice& device, const Targets& t, const Lights::LightFrame& frame,
                          const LightPassInputs& in)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  // A result of -1 means the buffer was not touched and must not be read. Type 2 stops here
  // without lights because its sun is handled in RenderShading; type 1 goes on, since its sun is
  // drawn into this buffer.
  if (!pD3D || t.nLight < 0 || (in.nType == 2 && frame.nCount <= 0))
    return -1;
  device.BindRenderTarget(t.nLight, kBindColour);
  if (in.nDepthTarget >= 0)
    device.BindRenderTarget(in.nDepthTarget, kBindDepth | kBindForced);
  device.SetRenderTargetViewport(t.nLight, in.viewport);
  // In wireframe the light volumes would light only their edges. RenderPass has saved the caller's
  // mode and sets it again for the composition.
  pD3D->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  // Light stored as exp2(-light) starts white and is multiplied into;
  // light stored as itself starts black and is added to.
  device.SetClearColor(Var::ExpDeferredLighting ? 0xFFFFFFFFu : 0u);
  // Colour and stencil are cleared but not depth, which the light volumes are tested against.
  device.Clear(0x1 | 0x4);
  if (in.nType == 1)
    RenderSunLight(device, in);
  IDirect3DBaseTexture9* pDepth =
    in.nDepthTarget >= 0 ? device.GetRenderTargetDepthTexture(in.nDepthTarget) : nullptr;
  int32_t nDrawn = RenderLights(device, t, frame, in, pDepth);
  RestoreStates(*pD3D);
  return nDrawn;
}

void RenderSunLight(RenderDevice& device, const LightPassInputs& in)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  uint32_t uFlags = Lights::eLightTypeDir;
  if (Var::SunSpecular)
    uFlags |= Lights::elfHasSpecular;
  IDirect3DBaseTexture9* pMask = in.nSunMask >= 0 ? device.GetRenderTargetColorTexture(in.nSunMask) : nullptr;
  if (pMask)
    uFlags |= kLightWhiteBuffer;
  // Without a mask the sun's own map shadows it, looked up per pixel.
  const bool bShadow = !pMask && in.sunShadow.pMap;
  if (bShadow)
    uFlags |= Lights::elfCastShadow | Lights::elfCastShadowImportant;
  Shader* pShader = GetLightShader(uFlags);
  if (!pD3D || !pShader || !pShader->HasEffect())
    return;
  pShader->BeginShader();
  const bool bPass = pShader->GetPassCount() > 0;
  if (bPass)
    pShader->BeginPass(0);
  pShader->SetStandardParams();
  if (Shader::Handle h = pShader->GetParameterHandle("World")) {
    const Corvel::Mat4F identity = Corvel::Mat4Identity();
    pShader->GetEffect()->SetMatrix(h, &identity);
  }
  if (LightShaderData* p = LightShaderData::Of(*pShader)) {
    // The depth map starts empty and is set below only when the sun's map must be looked up, which
    // keeps a texture from an earlier light out of this draw.
    p->SetTexture(LightShaderData::kDepthMap, nullptr);
    p->SetVector(LightShaderData::kDepthLinearization, in.depthLinearization);
    p->SetVector(LightShaderData::kLightDir, in.sunDir);
    p->SetVector(LightShaderData::kLightColor, in.sunColor);
    if (pMask)
      p->SetTexture(LightShaderData::kWhitebuffer, pMask);
  }
  if (bShadow) {
    SetShadowParams(*pShader, in.sunShadow, Var::ShadowmapSize);
    if (LightShaderData* p = LightShaderData::Of(*pShader))
      p->SetTexture(LightShaderData::kDepthMap,
                    in.nDepthTarget >= 0 ? device.GetRenderTargetDepthTexture(in.nDepthTarget) : nullptr);
  }
  // The parameters were set after BeginPass, so they reach the device only through this commit.
  pShader->CommitChanges();
  DrawLightVolume(*pD3D, kQuad);
  if (bPass)
    pShader->EndPass();
  if (bShadow)
    if (LightShaderData* p = LightShaderData::Of(*pShader)) {
      p->SetTexture(LightShaderData::kShadowMap, nullptr);
      p->SetTexture(LightShaderData::kDepthMap, nullptr);
    }
  pShader->EndShader();
}

Corvel::Vec4F AdvanceClouds(CloudState& state, uint32_t uNowMs, int32_t nStrength, int32_t nSpeed, float fSize)
{
  // A size of zero or less gives an inverse of 0, which also stops the drift instead of dividing
  // by zero.
  const float fInvSize = fSize > 0.0f ? 1.0f / fSize : 0.0f;
  if (state.bStarted) {
    // Speed 50 over 20 ms at size 100 moves the offset by 50 * 20 * 0.001 / 100 = 0.01. The
    // unsigned difference stays right when the millisecond counter wraps. The first call only
    // records the time, having nothing to measure from.
    const float fStep = float(nSpeed) * float(int32_t(uNowMs - state.uLastMs)) * 0.001f * fInvSize;
    state.fOffset += fStep;
    // Dropping the whole part keeps the offset small, so precision does not fade over time: 1.25
    // becomes 0.25, and -0.25 from a negative speed becomes 0.75.
    state.fOffset -= std::floor(state.fOffset);
  }
  state.uLastMs = uNowMs;
  state.bStarted = true;
  const float s = float(nStrength) * 0.001f;
  return {fInvSize, state.fOffset, s, 1.0f - s};
}

void RenderShading(RenderDevice& device, const Targets& t, bool bLights, const ShadingExtras& extras)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  Shader* pShader = SelectShadingShader(CurrentShadingInputs(0, bLights && t.nLight >= 0));
  const bool bDraws = pD3D && pShader && pShader->HasEffect();
  // The quad writes the background where the G-buffer holds nothing, so the
  // target needs no clear of its own unless the stencil or the depth test
  // keeps it off pixels.
  const bool bFarTest = bDraws && !Var::DSStencilClip && extras.bDepthBound;
  // Without a usable shader this clear is the whole result, and the view shows the plain
  // background.
  if (!bDraws || Var::DSStencilClip || bFarTest) {
    device.SetClearColor(extras.uBackground);
    device.Clear(0x1);
  }
  if (!bDraws)
    return;
  pShader->BeginShader();
  const uint32_t uPasses = pShader->GetPassCount();
  if (Var::DSStencilClip && uPasses > 1) {
    pShader->BeginPass(1);
    pShader->SetStandardParams();
    pShader->CommitChanges();
    DrawLightVolume(*pD3D, kQuad);
    pShader->EndPass();
  }
  if (uPasses > 0)
    pShader->BeginPass(0);
  pShader->SetStandardParams();
  // A negative handle becomes a null texture, so targets that were never made simply unbind their
  // parameter.
  auto colour = [&device](int32_t n) { return n >= 0 ? device.GetRenderTargetColorTexture(n) : nullptr; };
  pShader->SetTextureByName("DeferredLight", colour(t.nLight));
  pShader->SetTextureByName("GBufferNormal", colour(t.nNormal));
  pShader->SetTextureByName("GBufferDiffuse", colour(t.nDiffuse));
  pShader->SetTextureByName("DepthMap",
                            extras.nDepthTarget >= 0 ? device.GetRenderTargetDepthTexture(extras.nDepthTarget) : nullptr);
  IDirect3DBaseTexture9* pMask = colour(extras.nSunMask);
  pShader->SetTextureByName("Whitebuffer", pMask);
  pShader->SetFloatByName("UseWhitebuffer", pMask ? 1.0f : 0.0f);
  // Without a mask the sun's one map shadows the sun.
  const bool bSunMap = !pMask && extras.sunShadow.pMap;
  pShader->SetFloatByName("UseSunShadowMap", bSunMap ? 1.0f : 0.0f);
  pShader->SetTextureByName("ShadowMap", bSunMap ? extras.sunShadow.pMap : nullptr);
  if (bSunMap) {
    if (Shader::Handle h = pShader->GetParameterHandle("TexCoordTransform"))
      pShader->GetEffect()->SetMatrix(h, &extras.sunShadow.lookup);
    const float fTexel = 1.0f / float(std::max<int32_t>(Var::ShadowmapSize, 1));
    pShader->SetVectorByName("ShadowParams", {fTexel, fTexel, extras.sunShadow.fEsm, 0.0f});
  }
  const uint32_t c = extras.uBackground;
  // The colour is packed as ARGB, and the shift binds tighter than the mask: 0xFF804020 gives red
  // 0.502, green 0.251, blue 0.125 and alpha 1.0.
  pShader->SetVectorByName("Background", {float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f,
                                          float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f});
  pShader->SetVectorByName("SunDirWorld", extras.sunDir);
  pShader->SetVectorByName("SunColor", extras.sunColor);
  if (pShader->GetParameterHandle("CloudsMap")) {
    pShader->SetTextureByName("CloudsMap", extras.pClouds);
    pShader->SetVectorByName("CloudsParams", extras.clouds);
  }
  pShader->CommitChanges();
  // This follows BeginPass for the same reason as in DrawOneVolume: the pass's own states would
  // undo it.
  if (!Var::DSStencilClip)
    pD3D->SetRenderState(D3DRS_STENCILENABLE, 0);
  if (bFarTest)
    DrawNearerThanFar(*pD3D);
  else
    DrawLightVolume(*pD3D, kQuad);
  if (uPasses > 0)
    pShader->EndPass();
  pShader->SetTextureByName("ShadowMap", nullptr);
  pShader->EndShader();
}

int32_t RenderPass(RenderDevice& device, const Targets& t, const Lights::LightFrame& frame, const PassInputs& in,
                   const SceneDraws& draws)
{
  IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  if (!pD3D || t.nNormal < 0)
    return 0;
  const int32_t nType = in.light.nType;
  const int32_t nDepth = in.light.nDepthTarget;
  DWORD uFill = D3DFILL_SOLID;
  pD3D->GetRenderState(D3DRS_FILLMODE, &uFill);
  // The G-buffer: normals, and in type 2 the unlit colour, over the scene's depth.
  const bool bDiffuse = nType == 2 && t.nDiffuse >= 0;
  device.BindRenderTarget(t.nNormal, kBindColour | kBindForced);
  if (bDiffuse)
    device.BindRenderTarget(t.nDiffuse, kBindColour | kBindSecond | kBindForced);
  if (nDepth >= 0)
    device.BindRenderTarget(nDepth, kBindDepth | kBindForced);
  device.SetRenderTargetViewport(t.nNormal, in.light.viewport);
  // The device's clear colour is shared state; it is changed several times below and put back
  // before returning.
  const uint32_t uClearColor = device.GetClearColor();
  device.SetClearColor(0);
  device.Clear(0x1 | 0x2 | 0x4);
  SceneDrawStates(*pD3D);
  if (draws.gbuffer)
    draws.gbuffer();
  // Decals change normals only.
  if (bDiffuse)
    pD3D->SetRenderTarget(1, nullptr);
  device.BindRenderTarget(t.nNormal, kBindColour | kBindForced);
  SceneDrawStates(*pD3D);
  if (draws.decals)
    draws.decals();
  // The selection tags are in the stencil until the light buffer clears it.
  if (draws.selection)
    draws.selection();
  // The sun's mask reads the depth just drawn; the lights read the mask.
  if (draws.shadowMask)
    draws.shadowMask();
  Shader::FrameTextures& textures = Shader::GetFrameTextures();
  textures.pGBufferNormal = device.GetRenderTargetColorTexture(t.nNormal);
  textures.pGBufferDiffuse = bDiffuse ? device.GetRenderTargetColorTexture(t.nDiffuse) : nullptr;
  // The light buffer; in type 2 the objects that add light themselves follow.
  const int32_t nDrawn = RenderLightBuffer(device, t, frame, in.light);
  // These objects draw into the light buffer, so they are skipped when it was not rendered and
  // something else is still bound.
  if (nDrawn >= 0 && nType == 2 && Var::DSLightPassObjects && draws.lightObjects)
    draws.lightObjects();
  textures.pDeferredLight = nDrawn >= 0 ? device.GetRenderTargetColorTexture(t.nLight) : nullptr;
  // The composition into the view's target (or the plain one standing in
  // for a multisampled target), over the same depth.
  const bool bSampled = nDepth >= 0 && in.nComposeTarget >= 0 && in.nSceneDepth >= 0;
  const int32_t nCompose = bSampled ? in.nComposeTarget : in.nSceneTarget;
  device.BindRenderTarget(nCompose, kBindColour | kBindForced);
  if (nDepth >= 0)
    device.BindRenderTarget(nDepth, kBindDepth | kBindForced);
  device.SetRenderTargetViewport(nCompose, in.light.viewport);
  pD3D->SetRenderState(D3DRS_FILLMODE, uFill);
  SceneDrawStates(*pD3D);
  if (nType == 1) {
    device.SetClearColor(in.uClearColor);
    device.Clear(0x1);
    if (draws.compose)
      draws.compose();
  } else {
    ShadingExtras shading = in.shading;
    shading.uBackground = in.uClearColor;
    // The far-plane test is allowed only when the depth being tested is the very one the shading
    // reads.
    shading.bDepthBound = nDepth >= 0 && shading.nDepthTarget == nDepth;
    // The test is > 0 here but >= 0 above: a cleared buffer without any light is valid to bind,
    // yet shading then needs no variant that reads it.
    RenderShading(device, t, nDrawn > 0, shading);
  }
  device.SetClearColor(uClearColor);
  SceneDrawStates(*pD3D);
  if (bSampled)
    TakeComposition(device, in, nDepth);
  // The frame textures are shared by all shaders and hold plain pointers, so they are emptied
  // before UpdateTargets can delete the targets behind them.
  textures.pGBufferNormal = textures.pGBufferDiffuse = textures.pDeferredLight = nullptr;
  return std::max(nDrawn, 0);
}

int32_t EnsureReadableDepth(RenderDevice& device, int32_t nCurrent, uint32_t uWidth, uint32_t uHeight)
{
  if (nCurrent > 0) {
    const RenderTargetDesc* pDesc = device.GetRenderTargetDesc(nCurrent);
    // A target is reused only if size and depth kind both match; otherwise it is deleted and made
    // anew, so the caller must store the returned handle.
    if (pDesc && pDesc->uWidth == uWidth && pDesc->uHeight == uHeight && pDesc->uDepthKind == 1)
      return nCurrent;
    device.DeleteRenderTarget(nCurrent);
  }
  RenderTargetDesc desc;
  desc.uWidth = uWidth;
  desc.uHeight = uHeight;
  desc.uColorKind = 0;
  desc.uDepthKind = 1;
  // INTZ is a depth format that shaders can also sample as a texture, which the light and shading
  // passes rely on.
  desc.depthFormat = D3DFMT_INTZ;
  desc.name = "SceneDepthTexture";
  int32_t n = device.CreateRenderTarget(desc);
  return n > 0 ? n : -1;
}

} // namespace Vistra::Deferred
