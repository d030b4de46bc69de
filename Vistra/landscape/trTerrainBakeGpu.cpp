// The terrain bake drawn on the device: target, tiles, patches, read-back
// and the DXT1 upload of the changed blocks.
#include "Vistra/landscape/trTerrainBakeGpu.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

using namespace vd3d;

namespace {

constexpr uint32_t kBakeClear = 0xFF00FFFFu; // cyan: texels no patch covered

// The unit quad as a fan of two triangles, two shorts a corner.
const int16_t kBakeQuad[8] = {0, 0, 0, 1, 1, 1, 1, 0};

// R5G6B5 texels widened to RGBA bytes, the low bits filled from the high.
void Expand565(uint16_t p, uint8_t* pOut)
{
  const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
  pOut[0] = uint8_t(r << 3 | r >> 2);
  pOut[1] = uint8_t(g << 2 | g >> 4);
  pOut[2] = uint8_t(b << 3 | b >> 2);
  pOut[3] = 255;
}

} // namespace

TerrainBaking::TerrainBaking(RenderDevice& device, TerrainRenderer& renderer, int32_t nExtentX, int32_t nExtentY)
    : m_Device(device), m_Renderer(renderer), m_nExtentX(nExtentX), m_nExtentY(nExtentY)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice)
    return;
  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = kBakeTile;
  desc.uColorKind = 2;
  desc.uDepthKind = 0;
  desc.colorFormat = D3DFMT_R5G6B5;
  desc.name = "baked";
  m_nTarget = m_Device.CreateRenderTarget(desc);
  HRESULT hr = pDevice->CreateOffscreenPlainSurface(kBakeTile, kBakeTile, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM,
                                                    &m_pReadBack, nullptr);
  if (FAILED(hr))
    LogD3DError(hr, "trTerrainBakeGpu(%d): Failed to create the bake read-back surface", __LINE__);
  // Only the levels the baker makes: a smaller one left unwritten would be
  // black, and a far silhouette's wide footprint samples it.
  hr = pDevice->CreateTexture(kBakeSize, kBakeSize, kBakeLevels, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &m_pBaked,
                              nullptr);
  if (FAILED(hr)) {
    LogD3DError(hr, "trTerrainBakeGpu(%d): Failed to create the baked terrain texture", __LINE__);
    m_pBaked = nullptr;
  }
  static const D3DVERTEXELEMENT9 kDecl[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                            D3DDECL_END()};
  if (pDevice->CreateVertexDeclaration(kDecl, &m_pDecl) != S_OK)
    m_pDecl = nullptr;
  if (IShaderCache* pCache = GetShaderCache())
    pCache->GetShader(m_pShader, Corvel::StrID("shaders/vistra/TerrainBake.fx"), ShaderKey(), true);
}

TerrainBaking::~TerrainBaking() { Release(); }

void TerrainBaking::Release()
{
  if (m_nTarget > 0)
    m_Device.DeleteRenderTarget(m_nTarget);
  m_nTarget = -1;
  SafeRelease(m_pReadBack);
  SafeRelease(m_pBaked);
  SafeRelease(m_pDecl);
  m_pShader = nullptr;
}

bool TerrainBaking::IsTargetLost()
{
  if (m_nTarget <= 0 || m_Device.IsRenderTargetUsed(m_nTarget))
    return false;
  m_Device.MarkRenderTargetUsed(m_nTarget);
  return true;
}

BakeRect TerrainBaking::Bake(const Corvel::Box& box)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || m_nTarget <= 0 || !m_pShader || !m_pShader->HasEffect() || !m_pDecl)
    return {};
  const int32_t nColour = m_Device.GetBoundColorTarget(), nDepth = m_Device.GetBoundDepthTarget();
  D3DVIEWPORT9 viewport{};
  const bool bViewport = pDevice->GetViewport(&viewport) == S_OK;
  m_Device.BindRenderTarget(m_nTarget, 0x3);
  // The frame may already be inside a scene; only a scene begun here is ended here.
  const bool bScene = pDevice->BeginScene() == S_OK;
  const BakeRect r = m_Baker.Bake(
      box, m_nExtentX, m_nExtentY,
      [this](int32_t tx, int32_t ty, int32_t w, int32_t h, std::vector<uint16_t>& out) { DrawTile(tx, ty, w, h, out); },
      [this](int32_t k, const BakeRect& rect, const std::vector<uint16_t>& image) { Upload(k, rect, image); });
  if (bScene)
    pDevice->EndScene();
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  if (nColour >= 0 && nColour != m_nTarget)
    m_Device.BindRenderTarget(nColour, 0x1);
  if (nDepth >= 0 && nDepth != m_nTarget)
    m_Device.BindRenderTarget(nDepth, 0x2);
  // Binding a target resets the viewport to all of it; the frame's stays.
  if (bViewport)
    pDevice->SetViewport(&viewport);
  return r;
}

// Draws the tile and copies its w × h texels out of the read-back surface.
void TerrainBaking::DrawTile(int32_t tx, int32_t ty, int32_t w, int32_t h, std::vector<uint16_t>& out)
{
  const int64_t EX = m_nExtentX, EY = m_nExtentY;
  BakeTile(Corvel::Box({int32_t(tx * EX / kBakeSize), int32_t(ty * EY / kBakeSize), Corvel::InvalidZ},
                       {int32_t((tx + w) * EX / kBakeSize), int32_t((ty + h) * EY / kBakeSize), Corvel::InvalidZ}));
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IDirect3DSurface9* pTarget = m_Device.GetRenderTargetSurface(m_nTarget);
  if (!m_pReadBack || !pTarget || FAILED(pDevice->GetRenderTargetData(pTarget, m_pReadBack)))
    return;
  D3DLOCKED_RECT locked;
  if (FAILED(m_pReadBack->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    return;
  for (int32_t y = 0; y < h; ++y) {
    const auto* pRow = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                         size_t(y) * size_t(locked.Pitch));
    std::copy_n(pRow, w, &out[size_t(y) * size_t(w)]);
  }
  m_pReadBack->UnlockRect();
}

void TerrainBaking::BakeTile(const Corvel::Box& tile)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  const int32_t nColumns = m_Renderer.GetPatchColumns(), nRows = m_Renderer.GetPatchRows();
  if (nColumns <= 0 || nRows <= 0)
    return;
  pDevice->SetVertexDeclaration(m_pDecl);
  m_pShader->BeginShader();
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kBakeClear, 1.0f, 0);
  const int32_t px = m_nExtentX / nColumns, py = m_nExtentY / nRows;
  const double fx0 = double(tile.min.x) * nColumns / m_nExtentX, fy0 = double(tile.min.y) * nRows / m_nExtentY;
  const int32_t c0 = tile.min.x / px, r0 = tile.min.y / py;
  const float fx = float(fx0 - std::floor(fx0)), fy = float(fy0 - std::floor(fy0));
  const int32_t c1 = std::min((tile.max.x - 1) / px, nColumns - 1), r1 = std::min((tile.max.y - 1) / py, nRows - 1);
  // The splat masks are not rebuilt while the patches are drawn.
  std::unique_lock<std::mutex> lock;
  if (TerrainSplats* pSplats = m_Renderer.GetSplats())
    lock = std::unique_lock<std::mutex>(pSplats->DrawLock());
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      BakePatch(c, r, BakePatchMapping(c, r, c0, r0, fx, fy, nColumns, nRows));
  m_pShader->EndShader();
  if (RenderTarget* pTarget = m_Device.GetRenderTarget(m_nTarget))
    pTarget->ResolveColour(nullptr);
}

// The base layer in the first pass, the masked layers in the second.
void TerrainBaking::BakePatch(int32_t c, int32_t r, const std::array<float, 4>& mapping)
{
  m_pShader->SetVectorByName("PatchMapping", {mapping[0], mapping[1], mapping[2], mapping[3]});
  const int32_t nBase = m_Renderer.GetBaseLayer();
  m_pShader->BeginPass(0);
  if (DrawLayer(nBase, c, r))
    ++m_nBaseQuads;
  m_pShader->EndPass();
  bool bSecond = false;
  TerrainSplats* pSplats = m_Renderer.GetSplats();
  const int32_t nLayers = pSplats ? std::min(m_Renderer.GetLayerCount(), pSplats->GetLayerCount()) : 0;
  for (int32_t n = 0; n < nLayers; ++n) {
    if (n == nBase || !pSplats->HasMask(c, r, n))
      continue;
    float remap[4];
    IDirect3DTexture9* pMask = pSplats->GetMaskMapping(c, r, n, remap);
    if (!pMask)
      continue;
    if (!bSecond && m_pShader->GetPassCount() > 1) {
      m_pShader->BeginPass(1);
      bSecond = true;
    }
    m_pShader->SetTextureByName("SplatMap", pMask);
    m_pShader->SetVectorByName("SplatMapping", {remap[0], remap[1], remap[2], remap[3]});
    if (DrawLayer(n, c, r))
      ++m_nLayerQuads;
  }
  if (bSecond)
    m_pShader->EndPass();
}

bool TerrainBaking::DrawLayer(int32_t nLayer, int32_t c, int32_t r)
{
  if (nLayer < 0 || nLayer >= m_Renderer.GetLayerCount())
    return false;
  const TerrainLayer& layer = m_Renderer.GetLayer(nLayer);
  const std::array<float, 2> t =
      BakeLayerTiling(layer.fTiling, layer.bWholeMap, m_Renderer.GetTerrainWidth(), m_Renderer.GetTerrainHeight());
  m_pShader->SetVectorByName("DiffTransX", {t[0], 0.0f, 0.0f, float(c) * t[0]});
  m_pShader->SetVectorByName("DiffTransY", {0.0f, t[1], 0.0f, float(r) * t[1]});
  IDirect3DBaseTexture9* pDiffuse = m_Renderer.ResolveTexture(layer.handles[TerrainLayer::kDiffuse]);
  if (m_BakedWith.size() < size_t(m_Renderer.GetLayerCount()))
    m_BakedWith.resize(size_t(m_Renderer.GetLayerCount()), nullptr);
  m_BakedWith[size_t(nLayer)] = pDiffuse;
  m_pShader->SetTextureByName("DiffuseMap", pDiffuse);
  m_pShader->CommitChanges();
  RenderDevice::GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, kBakeQuad, 4);
  return true;
}

bool TerrainBaking::LayerTexturesChanged() const
{
  const size_t uLayers = std::min(m_BakedWith.size(), size_t(m_Renderer.GetLayerCount()));
  for (size_t n = 0; n < uLayers; ++n)
    if (m_BakedWith[n] &&
        m_Renderer.ResolveTexture(m_Renderer.GetLayer(int32_t(n)).handles[TerrainLayer::kDiffuse]) != m_BakedWith[n])
      return true;
  return false;
}

// The block-aligned rectangle of one level image, compressed into the baked
// texture's level one row of blocks at a time: a whole level in RGBA would
// be 16 MB to allocate, clear and fill for every whole-map bake.
void TerrainBaking::Upload(int32_t nLevel, const BakeRect& rect, const std::vector<uint16_t>& image)
{
  const int32_t nSide = kBakeSize >> nLevel;
  const int32_t x1 = std::min(rect.x1, nSide), y1 = std::min(rect.y1, nSide);
  if (!m_pBaked || rect.x0 >= x1 || rect.y0 >= y1)
    return;
  const RECT lockRect = {rect.x0, rect.y0, x1, y1};
  D3DLOCKED_RECT locked;
  if (FAILED(m_pBaked->LockRect(UINT(nLevel), &locked, &lockRect, 0)))
    return;
  ImageRGBA band;
  band.uWidth = uint32_t(x1 - rect.x0);
  band.pixels.resize(size_t(band.uWidth) * 4 * 4);
  auto* pBlocks = static_cast<uint8_t*>(locked.pBits);
  for (int32_t y0 = rect.y0; y0 < y1; y0 += 4) {
    band.uHeight = uint32_t(std::min(4, y1 - y0));
    for (uint32_t y = 0; y < band.uHeight; ++y)
      for (uint32_t x = 0; x < band.uWidth; ++x)
        Expand565(image[size_t(y0 + int32_t(y)) * size_t(nSide) + size_t(rect.x0) + x],
                  &band.pixels[(size_t(y) * band.uWidth + x) * 4]);
    // The pitch of a block format steps from one row of blocks to the next.
    ImageToLevel(band, D3DFMT_DXT1, pBlocks + size_t((y0 - rect.y0) / 4) * size_t(locked.Pitch),
                 uint32_t(locked.Pitch));
  }
  m_pBaked->UnlockRect(UINT(nLevel));
}

} // namespace Vistra
