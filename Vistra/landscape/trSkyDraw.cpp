// The sky cylinder's geometry, its device objects and one sky pass.
#include "Vistra/landscape/trSkyDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Builds the fixed vertices of the sky cylinder in memory, copies them into Direct3D 9 buffers and
// keeps the sky shader in step with its setting. The SkyGeometry constructor fills the arrays;
// Create uploads them once, and Render draws from the buffers. BuildSkySpriteBand works apart from
// the buffers: each call makes the curved strip of one sprite from the geometry's elevation range.
constexpr const char* kSkySource = "trSkyDraw";
constexpr double kDegree = std::numbers::pi / 180.0;

// Phi runs from the x axis towards the y axis and z is up: 90 degrees gives (0, 20, h).
SkyVertex RimVertex(double phi, float h, float u, float v)
{
  const float r = SkyGeometry::kRadius;
  return {float(r * std::cos(phi)), float(r * std::sin(phi)), h, u, v};
}

// Direct3D 9 refuses dynamic buffers in the managed pool, so the dynamic flag also picks the
// default pool. The caller owns the returned reference; null means a failure already logged and
// flagged.
IDirect3DVertexBuffer9* NewSkyVertexBuffer(IDirect3DDevice9* pDevice, uint32_t uCount, bool bDynamic)
{
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  const uint32_t uBytes = uCount * sizeof(SkyVertex);
  const DWORD uUsage = D3DUSAGE_WRITEONLY | (bDynamic ? D3DUSAGE_DYNAMIC : 0);
  const HRESULT hr = pDevice->CreateVertexBuffer(uBytes, uUsage, 0, bDynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                                                 &pBuffer, nullptr);
  if (hr != S_OK || !pBuffer) {
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", kSkySource,
                __LINE__, bDynamic ? "DEFAULT" : "MANAGED", bDynamic ? "DYNAMIC+WRITEONLY" : "WRITEONLY",
                uBytes >> 10);
    RenderDevice::SetResourceFailure();
    return nullptr;
  }
  return pBuffer;
}

template <class T> void ReleaseSky(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

} // namespace

void TSkyShaderData::Apply(Shader& shader)
{
  // The names must stand in the order of the Param enum, because the enum value is the index.
  static const char* const kNames[kCount] = {"matViewNoTransProj", "matRot",          "DiffuseMap", "TexRemap",
                                             "SkyboxRemap",        "diff_modulation", "Params"};
  for (int i = 0; i < kCount; ++i)
    m_Handles[i] = shader.GetParameterHandle(kNames[i]);
}

SkyGeometry::SkyGeometry()
{
  fBottom = float(-10.0 * kDegree);
  fTop = float(30.0 * kDegree);
  hBottom = float(kRadius * std::tan(-10.0 * kDegree));
  hTop = float(kRadius * std::tan(30.0 * kDegree));
  // Cap and floor sit at 99 percent of the band's edge angles, at heights of about 11.41 and -3.49
  // against 11.55 and -3.53, so they overlap the band and leave no gap at the seams.
  hCap = float(kRadius * std::tan(0.99 * 30.0 * kDegree));
  hFloor = float(kRadius * std::tan(0.99 * -10.0 * kDegree));
  cap[0] = {0.0f, 0.0f, hCap, 0.5f, 0.5f};
  for (int i = 0; i <= 80; ++i) {
    const double phi = 9.0 * i * kDegree;
    // The texture lies as a disc around (0.5, 0.5): 0 degrees maps to (0, 0.5) and 90 degrees to
    // (0.5, 0).
    cap[i + 1] = RimVertex(phi, hCap, float((1.0 - std::cos(phi)) / 2.0), float((1.0 - std::sin(phi)) / 2.0));
  }
  for (int j = 0; j <= 10; ++j) {
    // Only the quarter from 45 to 135 degrees is stored, in ten steps of 9 degrees; DrawSide turns
    // it to the others.
    const double phi = std::numbers::pi / 4.0 + j * std::numbers::pi / 20.0;
    side[2 * j] = RimVertex(phi, hTop, 0.1f * float(j), 0.0f);
    side[2 * j + 1] = RimVertex(phi, hBottom, 0.1f * float(j), 1.0f);
  }
  for (int j = 0; j < 10; ++j) {
    const uint16_t a = uint16_t(2 * j);
    // Slice 0 gives the triangles 0 1 2 and 2 1 3; slice 9 ends at vertex 21, the last one.
    const uint16_t tri[6] = {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 3)};
    std::memcpy(&indices[6 * j], tri, sizeof(tri));
  }
  const float corners[6][2] = {{20, 20}, {-20, 20}, {20, -20}, {20, -20}, {-20, -20}, {-20, 20}};
  for (int i = 0; i < 6; ++i)
    floor[i] = {corners[i][0], corners[i][1], hFloor, 0.0f, 1.0f};
}

// A texture of 1024 by 256 gives 0.5, so it goes around twice over the four quarters.
float SkySideStep(int32_t nWidth, int32_t nHeight)
{
  return nWidth > 0 ? 2.0f * float(nHeight) / float(nWidth) : 0.0f;
}

int32_t BuildSkySpriteBand(const Corvel::Point& P, const Corvel::Point& Q, const SkyGeometry& g,
                           std::vector<SkyVertex>& out)
{
  out.clear();
  const int32_t w = std::max(int32_t(int64_t(Q.x) - P.x), 0);
  // The factor is 10/1024: ten slices per quarter turn, as in the band, rounded up so that no
  // slice exceeds 9 degrees. A width of 512 gives 5 slices, 100 gives 1 and 1025 gives 11.
  const int32_t n = int32_t(std::ceil(double(w) * 0.009765625));
  if (n == 0)
    return 0;
  const double theta0 = double(int64_t(P.x) * 360) * (1.0 / 4096.0) * kDegree;
  const double dTheta = double(w) * (360.0 / 4096.0) / n * kDegree;
  // y is linear in the elevation angle, not in height: 0 is -10 degrees, 256 is 10 and 512 is 30.
  // The tangent then gives the height, about 3.53 for 256.
  const double eLow = g.fBottom + double(P.y) * (g.fTop - g.fBottom) / 512.0;
  const double eHigh = g.fBottom + double(Q.y) * (g.fTop - g.fBottom) / 512.0;
  const float hLow = float(SkyGeometry::kRadius * std::tan(eLow));
  const float hHigh = float(SkyGeometry::kRadius * std::tan(eHigh));
  out.reserve(size_t(n) * 6);
  for (int32_t i = 0; i < n; ++i) {
    const double a = theta0 + dTheta * i, b = a + dTheta;
    const float u = float(i) / float(n), u2 = float(i + 1) / float(n);
    out.push_back(RimVertex(a, hLow, u, 1.0f));
    out.push_back(RimVertex(a, hHigh, u, 0.0f));
    out.push_back(RimVertex(b, hLow, u2, 1.0f));
    out.push_back(RimVertex(b, hLow, u2, 1.0f));
    out.push_back(RimVertex(a, hHigh, u, 0.0f));
    out.push_back(RimVertex(b, hHigh, u2, 0.0f));
  }
  return 2 * n;
}

bool SkyRenderer::Create(IDirect3DDevice9* pDevice)
{
  // Release clears m_pDevice too, so it must come before the new device is stored.
  Release();
  m_pDevice = pDevice;
  if (!pDevice)
    return false;
  // A missing shader does not fail Create, since Render calls EnsureShader again.
  EnsureShader();
  static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                D3DDECL_END()};
  pDevice->CreateVertexDeclaration(kElements, &m_pDecl);
  m_pSide = NewSkyVertexBuffer(pDevice, 22, false);
  m_pCap = NewSkyVertexBuffer(pDevice, 82, false);
  const HRESULT hr = pDevice->CreateIndexBuffer(sizeof(m_Geometry.indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                D3DPOOL_MANAGED, &m_pIndices, nullptr);
  if (hr != S_OK || !m_pIndices) {
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", kSkySource,
                __LINE__, "MANAGED", "WRITEONLY", uint32_t(sizeof(m_Geometry.indices)) >> 10);
    RenderDevice::SetResourceFailure();
    m_pIndices = nullptr;
  }
  // A buffer that could not be made is skipped here and reported by the return value.
  auto fill = [](auto* pBuffer, const void* pData, uint32_t uBytes, const char* pWhat) {
    void* p = nullptr;
    if (!pBuffer || pBuffer->Lock(0, uBytes, &p, 0) != S_OK || !p) {
      if (pBuffer)
        LogD3DError(D3DERR_INVALIDCALL, "%s lock failed", pWhat);
      return;
    }
    std::memcpy(p, pData, uBytes);
    if (pBuffer->Unlock() != S_OK)
      LogD3DError(D3DERR_INVALIDCALL, "%s unlock failed", pWhat);
  };
  fill(m_pCap, m_Geometry.cap, sizeof(m_Geometry.cap), "VertexBuffer");
  fill(m_pSide, m_Geometry.side, sizeof(m_Geometry.side), "VertexBuffer");
  fill(m_pIndices, m_Geometry.indices, sizeof(m_Geometry.indices), "IndexBuffer");
  return m_pSide && m_pCap && m_pIndices;
}

void SkyRenderer::Release()
{
  ReleaseSky(m_pDecl);
  ReleaseSky(m_pSide);
  ReleaseSky(m_pCap);
  ReleaseSky(m_pSprites);
  ReleaseSky(m_pIndices);
  m_uSpriteCapacity = 0;
  m_pShader = nullptr;
  m_nShaderYCoCg = -1;
  m_pDevice = nullptr;
}

void SkyRenderer::OnDeviceLost()
{
  // Direct3D 9 cannot reset a device while default-pool resources are held; managed ones survive
  // the reset. Capacity 0 makes FillSpriteBuffer allocate again.
  ReleaseSky(m_pSprites);
  m_uSpriteCapacity = 0;
}

void SkyRenderer::EnsureShader()
{
  const int32_t nYCoCg = Var::SkyYCoCg != 0 ? 1 : 0;
  // A failed fetch leaves m_pShader null, so the next call tries again even with the setting
  // unchanged.
  if (nYCoCg == m_nShaderYCoCg && m_pShader)
    return;
  IShaderCache* pCache = GetShaderCache();
  if (!pCache)
    return;
  ShaderKey key;
  if (nYCoCg)
    ParseShaderDefines("|YCOCG", key);
  Corvel::RCPtr<Shader> pShader;
  pCache->GetShader(pShader, Corvel::StrID("shaders/vistra/Skybox.fx"), key, true);
  m_pShader = pShader;
  m_nShaderYCoCg = nYCoCg;
  // The shader may already carry this block; otherwise it gets a new one and owns it.
  if (m_pShader && m_pShader->HasEffect() && !dynamic_cast<TSkyShaderData*>(m_pShader->GetShaderData()))
    m_pShader->SetShaderData(new TSkyShaderData());
}

TSkyShaderData* SkyRenderer::Data() const
{
  return m_pShader ? dynamic_cast<TSkyShaderData*>(m_pShader->GetShaderData()) : nullptr;
}

} // namespace Vistra
