// One sky pass: the two sky states with their opacities, then the sprites.
#include "Vistra/landscape/trSkyDraw.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Render runs the pass under the sky's lock: it takes the frame's states and opacity, pushes all
// depths to the far plane, draws cap, floor and band of the skies present, lays the sprites on top
// and puts the viewport back. The parameter setters only store values in the effect, so the draw
// methods call CommitChanges between them and the draw. DrawSprites relies on the matrix, viewport
// and depth test set by Render. Drawing order decides what is seen, since depth cannot sort
// surfaces that all lie at 1.
constexpr float kQuarterTurn = float(std::numbers::pi / 2.0);

// A sky without its band texture counts as absent, even if it has a cap.
bool Present(const SkyCylinder::State& s)
{
  return !s.bEmpty && s.nSide != -1;
}

} // namespace

// A missing data block or parameter is passed over silently, so callers need no test of their own.
void SkyRenderer::SetVector(TSkyShaderData::Param p, const Corvel::Vec4F& v)
{
  if (TSkyShaderData* pData = Data())
    if (Shader::Handle h = pData->Get(p))
      m_pShader->GetEffect()->SetVector(h, &v);
}

void SkyRenderer::SetMatrix(TSkyShaderData::Param p, const Corvel::Mat4F& m)
{
  if (TSkyShaderData* pData = Data())
    if (Shader::Handle h = pData->Get(p))
      m_pShader->GetEffect()->SetMatrix(h, &m);
}

void SkyRenderer::SetTexture(int32_t nHandle)
{
  TSkyShaderData* pData = Data();
  // Without the callback the parameter keeps its previous texture.
  if (pData && pData->Get(TSkyShaderData::kDiffuseMap) && m_Textures.deviceTexture)
    m_pShader->SetTextureParam(pData->Get(TSkyShaderData::kDiffuseMap), m_Textures.deviceTexture(nHandle));
}

// 255 draws opaque; anything less blends by a constant grey factor.
void SkyRenderer::SetOpacity(int32_t nOpacity)
{
  if (nOpacity == 255) {
    m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    return;
  }
  // Copies the opacity into the red, green and blue bytes: 128 becomes 0x808080, about half new
  // and half old colour. A value above 255 would carry into the next byte.
  const uint32_t uFactor = uint32_t(nOpacity) * 0x010101u;
  m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
  m_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR);
  m_pDevice->SetRenderState(D3DRS_BLENDFACTOR, uFactor);
}

void SkyRenderer::DrawTop(int32_t nSide, int32_t nTop, float fAngle, int32_t nOpacity)
{
  SetOpacity(nOpacity);
  SetTexture(nTop);
  SetVector(TSkyShaderData::kSkyboxRemap, {0.0f, 0.0f, 1.0f, 1.0f});
  m_pDevice->SetVertexDeclaration(m_pDecl);
  m_pDevice->SetStreamSource(0, m_pCap, 0, sizeof(SkyVertex));
  SetMatrix(TSkyShaderData::kViewNoTransProj, m_ViewProj);
  SetMatrix(TSkyShaderData::kRot, Corvel::Mat4Identity());
  // The cap turns through its texture: the matrix stays identity and the angle goes in as cosine
  // and sine.
  SetVector(TSkyShaderData::kTexRemap, {0.0f, 1.0f, std::cos(fAngle), std::sin(fAngle)});
  m_pShader->CommitChanges();
  // 40 triangles use the centre and 41 rim vertices; 40 steps of 9 degrees close the circle.
  if (m_pCap)
    m_pDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 40);
  // The floor closes the cylinder below with the band's texture.
  SetTexture(nSide);
  m_pShader->CommitChanges();
  // In Direct3D 9 this call leaves stream 0 unset, so the next draw from a buffer must set its
  // stream again, as DrawTop, DrawSide and DrawSprites do.
  m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Geometry.floor, sizeof(SkyVertex));
}

void SkyRenderer::DrawArc(const Corvel::Mat4F& rot)
{
  SetMatrix(TSkyShaderData::kViewNoTransProj, m_ViewProj);
  SetMatrix(TSkyShaderData::kRot, rot);
  m_pShader->CommitChanges();
  if (RenderDevice::HasResourceFailed() || !m_pSide || !m_pIndices)
    return;
  // Through the render device, which counts the arc in the frame's statistics.
  if (RenderDevice* pRender = RenderDevice::GetCurrent(); pRender && RenderDevice::GetDevice() == m_pDevice) {
    pRender->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 22, 1, 20, 0);
    return;
  }
  // On this direct path the variable cuts each arc to its first triangle; otherwise 20 triangles
  // use all 60 indices.
  const uint32_t uTriangles = Var::RenderSingleTriangle != 0 ? 1 : 20;
  m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 22, 0, uTriangles);
}

// The arc is one quarter; the band texture scrolls one step per quarter.
void SkyRenderer::DrawSide(int32_t nSide, float fAngle, int32_t nOpacity)
{
  SetOpacity(nOpacity);
  SetTexture(nSide);
  m_pDevice->SetVertexDeclaration(m_pDecl);
  m_pDevice->SetStreamSource(0, m_pSide, 0, sizeof(SkyVertex));
  m_pDevice->SetIndices(m_pIndices);
  int32_t nWidth = 0, nHeight = 0;
  if (m_Textures.size)
    m_Textures.size(nSide, &nWidth, &nHeight);
  const float fStep = SkySideStep(nWidth, nHeight);
  // x is the texture offset, with a full turn as 1, and y the step. A 2048 by 256 texture at angle
  // pi/2 gives offsets of 0.25, 0.5, 0.75 and 1.0 for the four arcs.
  Corvel::Vec4F remap{fAngle / (2.0f * float(std::numbers::pi)), fStep, 1.0f, 0.0f};
  SetVector(TSkyShaderData::kTexRemap, remap);
  SetVector(TSkyShaderData::kSkyboxRemap, {0.0f, 0.0f, 1.0f, 1.0f});
  // The arcs stand at -90, 0, 90 and 180 degrees from the stored quarter and meet edge to edge.
  Corvel::Mat4F rot = Corvel::Mat4RotationZ(-kQuarterTurn);
  DrawArc(rot);
  for (int i = 0; i < 3; ++i) {
    remap.x += fStep;
    SetVector(TSkyShaderData::kTexRemap, remap);
    rot = Corvel::Mat4Multiply(Corvel::Mat4RotationZ(kQuarterTurn), rot);
    DrawArc(rot);
  }
}

void SkyRenderer::Render(SkyCylinder& sky, SkySprites& sprites, const Corvel::Mat4F& view, const Corvel::Mat4F& proj,
                         int32_t nGameTime)
{
  if (!m_pDevice)
    return;
  std::lock_guard<std::recursive_mutex> guard(sky.Lock());
  // Comes before the shader test, so a finished fade ends even when the pass draws nothing.
  const SkyCylinder::Frame frame = sky.BeginFrame();
  EnsureShader();
  if (!m_pShader || !m_pShader->HasEffect() || !Data())
    return;
  D3DVIEWPORT9 saved;
  m_pDevice->GetViewport(&saved);
  D3DVIEWPORT9 far = saved;
  // Every sky pixel gets depth 1, so with LESSEQUAL below it shows only where nothing nearer has
  // been drawn. A strict less would fail against a depth buffer cleared to 1.
  far.MinZ = far.MaxZ = 1.0f;
  m_pDevice->SetViewport(&far);
  Corvel::Mat4F viewNoTrans = view;
  // This row holds the translation; zeroing it keeps the camera at the cylinder's centre.
  viewNoTrans.m[3][0] = viewNoTrans.m[3][1] = viewNoTrans.m[3][2] = 0.0f;
  m_ViewProj = Corvel::Mat4Multiply(viewNoTrans, proj);
  m_pDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
  m_pDevice->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  m_pShader->BeginShader();
  const bool bPasses = m_pShader->GetPassCount() > 0;
  if (bPasses)
    m_pShader->BeginPass(0);
  m_pShader->SetStandardParams();
  SetVector(TSkyShaderData::kTexRemap, {0.0f, 1.0f, 1.0f, 0.0f});
  SetVector(TSkyShaderData::kDiffModulation, {1.0f, 1.0f, 1.0f, 1.0f});
  SetVector(TSkyShaderData::kParams, {m_Geometry.hBottom, m_Geometry.hTop, 0.0f, 0.0f});
  const SkyCylinder::State& c = frame.current;
  const SkyCylinder::State& n = frame.next;
  const int32_t a = frame.nOpacity;
  // The current sky stays opaque under the next one, so nothing behind them shows through in
  // mid-fade: at 64 the result is about a quarter next sky. Both caps come before both bands,
  // because the cap's rim and the floor's corners overlap the band and the last one drawn wins at
  // equal depth.
  if (Present(c) && Present(n)) {
    DrawTop(c.nSide, c.nTop, c.fAngle, 255);
    if (a > 0)
      DrawTop(n.nSide, n.nTop, n.fAngle, a);
    DrawSide(c.nSide, c.fAngle, 255);
    if (a > 0)
      DrawSide(n.nSide, n.fAngle, a);
  } else if (Present(c) && 255 - a > 0) {
    // A sky on its own fades against what the target already holds: an opacity of 55 draws the
    // current sky at 200, and 0 draws it opaque.
    DrawTop(c.nSide, c.nTop, c.fAngle, 255 - a);
    DrawSide(c.nSide, c.fAngle, 255 - a);
  } else if (Present(n) && a > 0) {
    DrawTop(n.nSide, n.nTop, n.fAngle, a);
    DrawSide(n.nSide, n.fAngle, a);
  }
  if (Var::DisableSkySprites == 0)
    DrawSprites(sprites, nGameTime);
  if (bPasses)
    m_pShader->EndPass();
  m_pShader->EndShader();
  // What follows the sky draws with the device's usual blending and depth writes.
  m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // DrawSprites turns depth writes off, so they must come back on here. These states get fixed
  // values, not the ones found on entry; only the viewport is saved and restored.
  m_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  m_pDevice->SetViewport(&saved);
}

// One shared dynamic buffer, refilled per sprite and grown to the widest.
bool SkyRenderer::FillSpriteBuffer(const std::vector<SkyVertex>& vertices)
{
  const uint32_t uCount = uint32_t(vertices.size());
  // Sprites of 30, 60 and 30 vertices allocate twice; the third reuses the buffer of 60.
  if (uCount > m_uSpriteCapacity) {
    if (m_pSprites)
      m_pSprites->Release();
    // Pointer and capacity are cleared before the new allocation, so a failure leaves no stale
    // buffer and the next sprite tries again.
    m_pSprites = nullptr;
    m_uSpriteCapacity = 0;
    if (Var::EvictManagedAtCreate != 0)
      m_pDevice->EvictManagedResources();
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    const uint32_t uBytes = uCount * sizeof(SkyVertex);
    const HRESULT hr =
        m_pDevice->CreateVertexBuffer(uBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr);
    if (hr != S_OK || !pBuffer) {
      LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "trSkyDraw",
                  __LINE__, "DEFAULT", "DYNAMIC+WRITEONLY", uBytes >> 10);
      RenderDevice::SetResourceFailure();
      return false;
    }
    m_pSprites = pBuffer;
    m_uSpriteCapacity = uCount;
  }
  void* p = nullptr;
  // Discard hands out fresh memory, so sprites already queued for drawing keep their vertices.
  // Size 0 locks the whole buffer.
  if (!m_pSprites || m_pSprites->Lock(0, 0, &p, D3DLOCK_DISCARD) != S_OK || !p) {
    if (m_pSprites)
      LogD3DError(D3DERR_INVALIDCALL, "VertexBuffer lock failed");
    return false;
  }
  std::memcpy(p, vertices.data(), vertices.size() * sizeof(SkyVertex));
  if (m_pSprites->Unlock() != S_OK)
    LogD3DError(D3DERR_INVALIDCALL, "VertexBuffer unlock failed");
  return true;
}

void SkyRenderer::DrawSprites(SkySprites& sprites, int32_t nGameTime)
{
  const bool bPasses = m_pShader->GetPassCount() > 0;
  if (bPasses) {
    m_pShader->EndPass();
    if (m_pShader->GetPassCount() > 1)
      m_pShader->BeginPass(1);
  }
  SetMatrix(TSkyShaderData::kViewNoTransProj, m_ViewProj);
  SetMatrix(TSkyShaderData::kRot, Corvel::Mat4Identity());
  // An opaque sky drawn just before leaves blending off.
  m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  m_pDevice->SetVertexDeclaration(m_pDecl);
  // The sky's lock is held by Render: the list cannot change meanwhile.
  for (const SkySprites::Sprite& s : sprites.GetSprites()) {
    const SkySprites::Placed placed = SkySprites::Place(s, nGameTime);
    SetVector(TSkyShaderData::kDiffModulation, {placed.color[0], placed.color[1], placed.color[2], placed.color[3]});
    SetVector(TSkyShaderData::kTexRemap, {0.0f, 0.0f, 1.0f, 1.0f});
    SetVector(TSkyShaderData::kSkyboxRemap, {0.0f, 0.0f, 1.0f, 1.0f});
    SetTexture(s.nTexture);
    const int32_t nTriangles = BuildSkySpriteBand(placed.min, placed.max, m_Geometry, m_SpriteVertices);
    // A sprite without width or buffer is left out, and the loop goes on with the next.
    if (nTriangles == 0 || !FillSpriteBuffer(m_SpriteVertices))
      continue;
    m_pShader->CommitChanges();
    m_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    static const DWORD kBlend[3][2] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                       {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                       {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}};
    // The test also guards the table index; for other values the factors set by the last sprite or
    // sky stay in force.
    if (s.nBlend >= 0 && s.nBlend <= 2) {
      m_pDevice->SetRenderState(D3DRS_SRCBLEND, kBlend[s.nBlend][0]);
      m_pDevice->SetRenderState(D3DRS_DESTBLEND, kBlend[s.nBlend][1]);
    }
    m_pDevice->SetStreamSource(0, m_pSprites, 0, sizeof(SkyVertex));
    m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(nTriangles));
  }
}

} // namespace Vistra
