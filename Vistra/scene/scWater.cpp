// The mirrored reflection view and the stand-in water quad.
#include "Vistra/scene/scWater.h"

#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/postproc/ppReflection.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Finds the map's water, mirrors the main view in it and draws a flat surface in its place.
// FindWaterArea samples the terrain into one rectangle in metres, which WaterQuad keeps;
// VisibleLevel reports the level if a view can see it, SetupReflectionView builds the mirrored
// view for a level, and Draw mixes the reflection and refraction textures on the quad. The area
// passes between threads, so it is copied in and out under a lock.
constexpr int32_t kWaterSamples = 128; // per side of the map

// For directions only: the plane's height plays no part, unlike for a position.
Corvel::Vec3F MirrorRow(const Corvel::Vec3F& v) { return {v.x, v.y, -v.z}; }

} // namespace

WaterArea FindWaterArea(const Pelgin::Terrain& terrain, int32_t nMapWidth, int32_t nMapHeight)
{
  WaterArea area;
  if (nMapWidth <= 0 || nMapHeight <= 0)
    return area;
  // A width of 51200 gives a step of 400 and samples at 200, 600 and on to 51000, 128 in all. The
  // minimum of 1 keeps the loops moving on small maps.
  const int32_t nStepX = std::max(nMapWidth / kWaterSamples, 1), nStepY = std::max(nMapHeight / kWaterSamples, 1);
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN, nLevel = 0;
  for (int32_t y = nStepY / 2; y < nMapHeight; y += nStepY) {
    for (int32_t x = nStepX / 2; x < nMapWidth; x += nStepX) {
      const Corvel::Point p{x, y, 0};
      const int32_t nWater = terrain.GetWaterHeight(p);
      // Water level with the ground counts as dry.
      if (nWater <= int32_t(terrain.GetHeight(p)))
        continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
      nLevel = std::max(nLevel, nWater);
    }
  }
  // The bounds start inverted and stay so when no sample was wet, which returns the empty area.
  if (x1 < x0)
    return area;
  // Half a step beyond the outermost wet samples, kept on the map.
  area.fMinX = float(std::max(x0 - nStepX / 2, 0)) * 0.01f;
  area.fMinY = float(std::max(y0 - nStepY / 2, 0)) * 0.01f;
  // The factor turns map units into metres: a lone wet sample at 200 with a step of 400 spans 0 to
  // 400, or 0 to 4 m.
  area.fMaxX = float(std::min(x1 + nStepX / 2, nMapWidth)) * 0.01f;
  area.fMaxY = float(std::min(y1 + nStepY / 2, nMapHeight)) * 0.01f;
  area.fLevel = float(nLevel) * 0.01f;
  return area;
}

Corvel::Mat4F MirrorMatrix(float fPlaneZ)
{
  Corvel::Mat4F m = Corvel::Mat4Identity();
  m.m[2][2] = -1.0f;
  // Gives z' = 2 * plane - z: with the plane at 10.5, a point at 12 lands at 9.
  m.m[3][2] = 2.0f * fPlaneZ;
  return m;
}

void SetupReflectionView(SceneView& R, const SceneView& M, float fLevel, float fClipOffset)
{
  const float fPlane = fLevel + 0.5f;
  R.camera = M.camera;
  Transform& t = R.camera.m_Transform;
  t.right = MirrorRow(t.right);
  t.up = MirrorRow(t.up);
  t.forward = MirrorRow(t.forward);
  t.position = MirrorPosition(M.camera.m_Transform.position, fLevel);
  // The eye stays at the main camera's real position; only cameraPos is mirrored.
  R.eye = M.camera.m_Transform.position;
  R.cameraPos = t.position;
  // Reflecting the world first, then looking through the main camera, is
  // the mirrored camera's view.
  R.view = Corvel::Mat4Multiply(MirrorMatrix(fPlane), M.view);
  // The camera's own matrices are overwritten too, because BuildFrustum below is given only the
  // camera. The mirroring flips handedness, so triangles wind the other way in this view.
  R.camera.m_View = R.view;
  // The translation follows the projection, so it is scaled by w and comes out as a constant shift
  // after the divide.
  R.proj = Corvel::Mat4Multiply(M.proj, Corvel::Mat4Translation(-M.camera.m_fOffsetX, -M.camera.m_fOffsetY, 0.0f));
  R.camera.m_Projection = R.proj;
  const Corvel::PlaneF clip = ReflectionClipPlane(fLevel, fClipOffset, Corvel::Mat4Multiply(R.view, M.proj));
  R.clipPlane[0] = clip.a;
  R.clipPlane[1] = clip.b;
  R.clipPlane[2] = clip.c;
  R.clipPlane[3] = clip.d;
  R.volume.BuildFrustum(R.camera);
  R.cullVolume = R.volume;
}

WaterQuad::~WaterQuad()
{
  // Only the declaration is owned; the effects belong to whoever passed them in.
  if (m_pDecl)
    m_pDecl->Release();
}

void WaterQuad::SetArea(const WaterArea& area)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Area = area;
}

WaterArea WaterQuad::GetArea() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Area;
}

float WaterQuad::VisibleLevel(const ClipVolume& volume) const
{
  const WaterArea a = GetArea();
  // A level of 0.0 means no water to the caller, so an area at exactly that height is reported as
  // unseen.
  if (a.IsEmpty() || a.fLevel == 0.0f)
    return 0.0f;
  // One centimetre either way gives the flat rectangle some thickness for the box test.
  const Corvel::Vec3F lo{a.fMinX, a.fMinY, a.fLevel - 0.01f}, hi{a.fMaxX, a.fMaxY, a.fLevel + 0.01f};
  return volume.TestBox(lo, hi) == ClipVolume::Outside ? 0.0f : a.fLevel;
}

bool WaterQuad::Draw(const WaterDraw& d)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  ID3DXEffect* pEffect = m_pShaders ? m_pShaders->Effect(m_pShaders->Find("waterquad")) : nullptr;
  const WaterArea a = GetArea();
  if (!pDevice || !pEffect || a.IsEmpty())
    return false;
  // Made on first use; after a failure the pointer is null and the next Draw tries again.
  if (!m_pDecl) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (pDevice->CreateVertexDeclaration(elements, &m_pDecl) != S_OK) {
      m_pDecl = nullptr;
      return false;
    }
  }
  pEffect->SetMatrix("ViewProjection", &d.viewProj);
  pEffect->SetMatrix("ReflectionViewProjection", &d.reflectionViewProj);
  pEffect->SetTexture("Reflection", d.pReflection);
  pEffect->SetTexture("Refraction", d.pRefraction);
  // A missing texture gets weight 0, so a null texture adds nothing to the mix.
  const Corvel::Vec4F mix{d.pReflection ? 0.55f : 0.0f, d.pRefraction ? 0.6f : 0.0f, 0.0f, 0.0f};
  pEffect->SetVector("WaterMix", &mix);
  pEffect->SetVector("WaterColour", &d.waterColour);
  // World-space corners in strip order, passed straight from the stack without a vertex buffer.
  const float quad[4][3] = {{a.fMinX, a.fMinY, a.fLevel}, {a.fMaxX, a.fMinY, a.fLevel},
                            {a.fMinX, a.fMaxY, a.fLevel}, {a.fMaxX, a.fMaxY, a.fLevel}};
  UINT uPasses = 0;
  if (pEffect->Begin(&uPasses, 0) != S_OK)
    return false;
  pEffect->BeginPass(0);
  if (pEffect->CommitChanges() != S_OK)
    CR_PRINT_ERROR(Corvel::g_chVistra, "Shader::CommitChanges() failed\n");
  pDevice->SetVertexDeclaration(m_pDecl);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  pEffect->EndPass();
  pEffect->End();
  // The effect leaves its textures bound: the targets may be drawn into next.
  pEffect->SetTexture("Reflection", nullptr);
  pEffect->SetTexture("Refraction", nullptr);
  return true;
}

} // namespace Vistra
