// The minimap's object layer redraw and the passes of a minimap item.
#include "Vistra/landscape/trMinimapDraw.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

// Looks up every handle by name and stores it at the index of its Param, so Get(p) is a plain
// array read. SetVector and SetTexture skip a null handle.
void MiShaderData::Apply(Shader& shader)
{
  // The order must match the Param enumeration entry for entry: "Mask" is entry 8 and kMask is 8.
  // A name added to one list alone shifts the later parameters onto the wrong handles.
  static const char* const kNames[kCount] = {"sky_col",   "sun_col",   "height_fog", "sun_dir",   "NormalMap",
                                             "Terrain",   "Objects",   "mask_map",   "Mask",      "scale_rot",
                                             "trans",     "InfMap",    "InfPalette", "inf_scale", "BuildObjsScale",
                                             "ClipWater"};
  for (int i = 0; i < kCount; ++i)
    m_Handles[i] = shader.GetParameterHandle(kNames[i]);
}

namespace Minimap {

namespace {

constexpr uint32_t kMarkerPass = 5;

// Splits 0xRRGGBB into x, y, z from 0 to 1 and drops the top byte; w is 0. 0xFF8000 gives about
// (1, 0.502, 0, 0).
Corvel::Vec4F ColourOf(int32_t nRGB)
{
  const uint32_t u = uint32_t(nRGB);
  return {float((u >> 16) & 0xFF) / 255.0f, float((u >> 8) & 0xFF) / 255.0f, float(u & 0xFF) / 255.0f, 0.0f};
}

} // namespace

// Done calls into the device given to Init, so that device must still exist here unless Done has
// already run.
Renderer::~Renderer()
{
  Done();
}

// Starts with Done, so a repeated Init releases the earlier target and declaration first. On
// false, whatever was created stays until Done.
bool Renderer::Init(RenderDevice& device, int32_t nSize)
{
  Done();
  m_pDevice = &device;
  m_nSize = nSize;
  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = uint32_t(nSize);
  desc.uDepthKind = 1;
  desc.name = "minimap_objects";
  m_nTarget = device.CreateRenderTarget(desc);
  // The offsets follow Vertex: 12 bytes of position, 4 of colour at 12, 8 of texture coordinates
  // at 16, together 24.
  static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                                {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                D3DDECL_END()};
  if (IDirect3DDevice9* d = RenderDevice::GetDevice())
    d->CreateVertexDeclaration(kElements, &m_pDecl);
  m_Layer.Markers().clear();
  return m_nTarget >= 0 && m_pDecl;
}

// The target is deleted while m_pDevice is still set; afterwards every handle is reset, so a
// second call does nothing.
void Renderer::Done()
{
  if (m_pDevice && m_nTarget >= 0)
    m_pDevice->DeleteRenderTarget(m_nTarget);
  m_nTarget = -1;
  if (m_pDecl)
    m_pDecl->Release();
  m_pDecl = nullptr;
  m_pShader = nullptr;
  m_pDevice = nullptr;
}

// Fetches the shader on first use. The pass and item methods use m_pShader unchecked, so this must
// have returned true before they run.
bool Renderer::EnsureShader()
{
  if (!m_pShader) {
    IShaderCache* pCache = GetShaderCache();
    if (!pCache)
      return false;
    pCache->GetShader(m_pShader, Corvel::StrID("shaders/vistra/minimap.fx"), ShaderKey(), true);
  }
  if (!m_pShader || !m_pShader->HasEffect())
    return false;
  // The cast also fails when no data is set yet. The new block answers true to IsOwnedByShader, so
  // the renderer keeps no pointer to it and never deletes it.
  if (!dynamic_cast<MiShaderData*>(m_pShader->GetShaderData()))
    m_pShader->SetShaderData(new MiShaderData());
  return true;
}

MiShaderData* Renderer::Data() const
{
  return m_pShader ? dynamic_cast<MiShaderData*>(m_pShader->GetShaderData()) : nullptr;
}

void Renderer::SetVector(MiShaderData::Param p, const Corvel::Vec4F& v)
{
  if (MiShaderData* pData = Data())
    if (Shader::Handle h = pData->Get(p))
      m_pShader->GetEffect()->SetVector(h, &v);
}

void Renderer::SetTexture(MiShaderData::Param p, IDirect3DBaseTexture9* pTexture)
{
  if (MiShaderData* pData = Data())
    if (Shader::Handle h = pData->Get(p))
      m_pShader->SetTextureParam(h, pTexture);
}

// Passes count from 0, so pass 5 needs an effect with at least six. The result goes to EndPass,
// which must not end a pass that was never begun.
bool Renderer::BeginPass(uint32_t uPass)
{
  if (m_pShader->GetPassCount() <= uPass)
    return false;
  m_pShader->BeginPass(int32_t(uPass));
  return true;
}

void Renderer::EndPass(bool bBegun)
{
  if (bBegun)
    m_pShader->EndPass();
}

// Six vertices a marker; the blending keeps the first colour on a pixel.
void Renderer::DrawMarkers()
{
  // Clearing keeps the capacity, so the buffer is reused from one redraw to the next.
  m_Vertices.clear();
  for (const Marker& m : m_Layer.Markers()) {
    // A marker at (1000, 2000) with halfSize 100 covers 900 to 1100 in x and 1900 to 2100 in y,
    // still in world units.
    const float r = float(uint32_t(m.halfSize)), x = float(m.x), y = float(m.y);
    const Vertex quad[6] = {{x - r, y - r, 0, m.color, 0, 0}, {x + r, y - r, 0, m.color, 1, 0},
                            {x + r, y + r, 0, m.color, 1, 1}, {x + r, y + r, 0, m.color, 1, 1},
                            {x - r, y + r, 0, m.color, 0, 1}, {x - r, y - r, 0, m.color, 0, 0}};
    m_Vertices.insert(m_Vertices.end(), quad, quad + 6);
  }
  if (!m_Vertices.empty())
    RenderDevice::GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(m_Vertices.size() / 3), m_Vertices.data(),
                                               sizeof(Vertex));
  // The list serves one redraw; UpdateObjects collects it anew for the whole refresh box.
  m_Layer.Markers().clear();
}

// The held prefab's outline as two half-white triangles over the markers.
void Renderer::DrawFootprint()
{
  const Corvel::Point* c = m_Layer.GetFootprint();
  if (!c)
    return;
  constexpr uint32_t kColour = 0x80FFFFFFu;
  // The two triangles share the diagonal from corner 0 to corner 2, so the corners must run around
  // the outline in order.
  auto v = [&](int k) { return Vertex{float(c[k].x), float(c[k].y), 0, kColour, 0, 0}; };
  const Vertex tris[6] = {v(0), v(1), v(2), v(2), v(3), v(0)};
  RenderDevice::GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(Vertex));
}

// The lock is held to the end, so the box that is cleared is the one that was drawn. An early
// return leaves the refresh box as it is, and the stale area waits for a later call.
void Renderer::RenderLayer(const Corvel::Box& mapBox, int32_t nMainTarget, std::recursive_mutex* pUILock)
{
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  // The UI update writes the refresh box and the markers under the same lock.
  std::unique_lock<std::recursive_mutex> guard;
  if (pUILock)
    guard = std::unique_lock<std::recursive_mutex>(*pUILock);
  if (!m_pDevice || !d || m_nTarget < 0 || m_Layer.GetRefresh().IsEmpty() || !EnsureShader())
    return;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_pDevice->BindRenderTarget(m_nTarget, 0x3);
  m_pDevice->SetRenderTargetViewport(m_nTarget);
  d->SetVertexDeclaration(m_pDecl);
  m_pShader->BeginShader();
  const bool bPass = BeginPass(kMarkerPass);
  // The map box starts at (0, 0), so its maximum is the map's width and height.
  const int32_t W = mapBox.max.x, H = mapBox.max.y;
  SetVector(MiShaderData::kBuildObjsScale, {float(W), float(H), 0.0f, 0.0f});
  // The scale was set inside the begun pass, where an effect needs a commit before the change
  // reaches the device.
  m_pShader->CommitChanges();
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Colour becomes new * (1 - a) + old * a, where a is the alpha already in the target. On a
  // cleared pixel (a = 0) the new colour is taken whole; at a = 1 the old one stays. This is why
  // the markers must come sorted by falling priority.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
  // The maximum keeps a pixel's alpha from falling when something is drawn over it later.
  d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX);
  // With 1024 texels over 102400 units, a box from 150 to 250 in x gives texels 1 to 3: 1.5 is
  // rounded down and 2.5 up.
  const Rect r = UpdateRect(m_Layer.GetRefresh(), m_nSize, W, H);
  const RECT scissor{r.left, r.top, r.right, r.bottom};
  d->SetScissorRect(&scissor);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  // Alpha must return to 0 here, or the old picture would hold back the new markers. Outside the
  // rectangle the layer keeps its picture.
  d->Clear(1, &scissor, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  DrawMarkers();
  DrawFootprint();
  EndPass(bPass);
  m_pShader->EndShader();
  if (RenderTarget* pTarget = m_pDevice->GetRenderTarget(m_nTarget)) {
    pTarget->ResolveColour(nullptr);
    pTarget->ResolveDepth(nullptr);
  }
  m_pDevice->BindRenderTarget(nMainTarget, 0x3);
  m_pDevice->SetRenderTargetViewport(nMainTarget);
  // These are fixed values, not the states found on entry. The separate alpha factors can stay,
  // being ignored while separate alpha blending is off.
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_Layer.ClearRefresh();
}

// Kept until the next call, so this comes before the DrawTerrain and DrawOverlays of each item. An
// empty screen box makes both draw nothing.
void Renderer::SetDrawParams(const Corvel::Box& screen, const Corvel::Box& clip, float fAngle)
{
  m_Screen = screen;
  m_Clip = clip;
  m_fAngle = fAngle;
}

// Scissor, declaration, effect, placement and mask: what every item pass shares.
void Renderer::BeginItem(const ItemInputs& in)
{
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  const RECT scissor{m_Clip.min.x, m_Clip.min.y, m_Clip.max.x, m_Clip.max.y};
  d->SetScissorRect(&scissor);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  d->SetVertexDeclaration(m_pDecl);
  m_pShader->BeginShader();
  D3DSURFACE_DESC desc{};
  IDirect3DSurface9* pTarget = nullptr;
  // GetRenderTarget adds a reference to the surface, which has to be released again.
  if (d->GetRenderTarget(0, &pTarget) == S_OK && pTarget) {
    pTarget->GetDesc(&desc);
    pTarget->Release();
  }
  const Placement p = PlaceItem(m_Screen, m_fAngle, desc.Width, desc.Height);
  SetVector(MiShaderData::kScaleRot, p.scaleRot);
  SetVector(MiShaderData::kTrans, p.trans);
  Corvel::Vec4F maskMap{};
  const float cw = float(std::max(0, m_Clip.max.x - m_Clip.min.x)), ch = float(std::max(0, m_Clip.max.y - m_Clip.min.y));
  if (in.pMask && cw > 0.0f && ch > 0.0f) {
    const float w = float(std::max(0, m_Screen.max.x - m_Screen.min.x)), h = float(std::max(0, m_Screen.max.y - m_Screen.min.y));
    // The item's offset and size as fractions of the clip rectangle: an item from 100 to 300 in x,
    // clipped to 150 to 250, gives offset -0.5 and size 2. Without a mask the vector stays zero.
    maskMap = {float(m_Screen.min.x - m_Clip.min.x) / cw, float(m_Screen.min.y - m_Clip.min.y) / ch, w / cw, h / ch};
    SetTexture(MiShaderData::kMask, in.pMask);
  }
  SetVector(MiShaderData::kMaskMap, maskMap);
}

void Renderer::EndItem()
{
  // The effect lets go of the item's textures: a bound target or grid would
  // keep the device from being reset.
  for (MiShaderData::Param p : {MiShaderData::kNormalMap, MiShaderData::kTerrain, MiShaderData::kObjects,
                                MiShaderData::kMaskMap, MiShaderData::kMask, MiShaderData::kInfMap,
                                MiShaderData::kInfPalette})
    SetTexture(p, nullptr);
  m_pShader->EndShader();
  RenderDevice::GetDevice()->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

// The unit square, its map coordinates running against the square's own.
void Renderer::DrawQuad()
{
  // Here u = 1 - x and v = 1 - y, the same reversal IntersectPlanesAtHeight applies to the
  // camera's corners.
  static const Vertex kQuad[4] = {
      {0, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 1}};
  m_pShader->CommitChanges();
  RenderDevice::GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
}

void Renderer::DrawTerrain(const ItemInputs& in)
{
  if (m_Screen.IsEmpty() || !in.pTerrain || !m_pDevice || !EnsureShader())
    return;
  BeginItem(in);
  SetVector(MiShaderData::kSkyCol, ColourOf(Var::MinimapSkyColor));
  SetVector(MiShaderData::kSunCol, ColourOf(Var::MinimapSunColor));
  SetVector(MiShaderData::kHeightFog, in.heightFog);
  // The shader gets the direction reversed: (0, 0, -1, 0) goes in as (0, 0, 1, 0).
  SetVector(MiShaderData::kSunDir, {-in.sunDir.x, -in.sunDir.y, -in.sunDir.z, -in.sunDir.w});
  SetTexture(MiShaderData::kNormalMap, in.pNormalMap);
  SetTexture(MiShaderData::kTerrain, in.pTerrain);
  const bool bPass = BeginPass(0);
  DrawQuad();
  EndPass(bPass);
  EndItem();
}

// Draws the influence grid, then the object layer, then the camera marker, each over the one
// before.
void Renderer::DrawOverlays(const ItemInputs& in)
{
  if (m_Screen.IsEmpty() || !in.pTerrain || !m_pDevice || !EnsureShader())
    return;
  BeginItem(in);
  if (Var::ShowInfluenceGrid != 0 && in.pInfMap && in.pInfPalette) {
    SetTexture(MiShaderData::kInfMap, in.pInfMap);
    SetTexture(MiShaderData::kInfPalette, in.pInfPalette);
    // The flag is the inverse of bInfOverWater; when it is set, the normal map is bound for the
    // pass as well.
    if (MiShaderData* pData = Data(); pData && pData->Get(MiShaderData::kClipWater))
      m_pShader->GetEffect()->SetBool(pData->Get(MiShaderData::kClipWater), in.bInfOverWater ? 0 : 1);
    if (!in.bInfOverWater)
      SetTexture(MiShaderData::kNormalMap, in.pNormalMap);
    if (MiShaderData* pData = Data(); pData && pData->Get(MiShaderData::kInfScale))
      m_pShader->GetEffect()->SetFloat(pData->Get(MiShaderData::kInfScale), in.fInfScale);
    const bool bPass = BeginPass(4);
    DrawQuad();
    EndPass(bPass);
  }
  SetTexture(MiShaderData::kObjects, m_nTarget >= 0 ? m_pDevice->GetRenderTargetColorTexture(m_nTarget) : nullptr);
  const bool bPass = BeginPass(2);
  DrawQuad();
  EndPass(bPass);
  // Must stay between BeginItem and EndItem, since DrawCamera begins its pass on the effect
  // already started and sets no placement itself.
  if (Var::RenderMinimapCameraFrustum != 0 && in.bCamera)
    DrawCamera(in);
  EndItem();
}

} // namespace Minimap
} // namespace Vistra
