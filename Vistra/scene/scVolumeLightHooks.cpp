// The volume-light bake's frame steps and the binding of the baked faces.
#include "Vistra/scene/scVolumeLightHooks.h"

#include <cstdio>

#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scVolumeLightReduce.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

// Carries the bake across two threads. At frame start the render thread refreshes the face
// textures and starts a waiting bake; the frame builder then puts a camera into the current cell;
// after the frame is drawn, the render thread reduces it to a pixel and stores it. The bake matrix
// and grid, taken once as a bake starts, are shared under m_Lock. The BakeCell handed out with the
// camera comes back to AfterFrame, which uses it to match frame and cell.
Corvel::Mat4F VolumeLightBakeMatrix(const Corvel::Mat4F& lightWorld, VolumeLightDims d)
{
  if (d.x <= 0 || d.y <= 0 || d.z <= 0)
    return Corvel::Mat4Identity();
  using namespace Corvel;
  // Row vectors, so the left factor applies first. With 4 cells in x, index 0 goes to -1, then
  // -0.75 after the 1/4 shift, and index 3 to 0.75; with 2 cells in z the results are 0.25 and
  // 0.75.
  Mat4F m = Mat4Multiply(Mat4Translation(-0.5f, -0.5f, 0.0f), Mat4Scaling(2.0f, 2.0f, 1.0f));
  m = Mat4Multiply(m, Mat4Translation(1.0f / float(d.x), 1.0f / float(d.y), 1.0f / (2.0f * float(d.z))));
  return Mat4Multiply(m, lightWorld);
}

Corvel::Vec3F VolumeLightCellCentre(const Corvel::Mat4F& bake, VolumeLightDims d, int32_t x, int32_t y, int32_t z)
{
  if (d.x <= 0 || d.y <= 0 || d.z <= 0)
    return Corvel::Vec3TransformCoord({0.0f, 0.0f, 0.0f}, bake);
  // No half cell is added here, because the bake matrix already contains it.
  return Corvel::Vec3TransformCoord({float(x) / float(d.x), float(y) / float(d.y), float(z) / float(d.z)}, bake);
}

void PlaceVolumeLightCamera(Camera& camera, const Corvel::Vec3F& centre, int32_t nFace, float fFarZ)
{
  float look[3], up[3];
  VolumeLightFaceLook(nFace, look);
  VolumeLightFaceUp(nFace, up);
  camera.m_fAspect = 1.0f;
  camera.SetHorizontalFov(1.5707964f);
  camera.m_fFarZ = fFarZ;
  // Offsets left over in the camera would shift the view off the face's axis, and neighbouring
  // faces would no longer meet.
  camera.m_fOffsetX = camera.m_fOffsetY = 0.0f;
  camera.m_Transform.LookAt({centre.x + look[0], centre.y + look[1], centre.z + look[2]}, centre, {up[0], up[1], up[2]});
  camera.UpdateMatrices();
}

// Releases first, then reloads, then starts a bake, so a new bake finds its textures already
// remade. Face 0 answers for all faces, as Reload makes all or none.
void VolumeLightFrameHooks::RenderStart(IDirect3DDevice9& device, const std::string& folder, const PlaceOf& place,
                                        const VolumeLightFaces::FileReader& read)
{
  // Records given back since the last frame let go of their textures.
  for (int32_t i = 0; i < kVolumeLightRecords; ++i)
    if (m_Baker.GetOwner(i) < 0 && m_Faces[size_t(i)].GetFace(0))
      m_Faces[size_t(i)].Release();
  for (int32_t i : m_Baker.TakeReloads()) {
    LightPlace at;
    if (!place || !place(m_Baker.GetOwner(i), at))
      continue;
    m_Faces[size_t(i)].Reload(device, m_Baker.GetDims(i), folder, at.pos, at.bHasZ, read);
  }
  const bool bWasBaking = m_Baker.IsBaking();
  m_Baker.StartPendingBake();
  // True only in the frame a bake begins, so a light that moves during its bake does not shift the
  // remaining cells.
  if (!bWasBaking && m_Baker.IsBaking()) {
    const int32_t n = m_Baker.GetBakingRecord();
    LightPlace at;
    const VolumeLightDims dims = m_Baker.GetDims(n);
    const Corvel::Mat4F bake =
        place && place(m_Baker.GetOwner(n), at) ? VolumeLightBakeMatrix(at.world, dims) : Corvel::Mat4Identity();
    // The place callback has already run, so the lock covers just the two assignments.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_BakeDims = dims;
    m_Bake = bake;
  }
}

bool VolumeLightFrameHooks::PlaceBakeCamera(Camera& camera, float fFarZ, BakeCell* pCell) const
{
  BakeCell c;
  c.nRecord = m_Baker.GetBakingRecord();
  if (c.nRecord < 0)
    return false;
  m_Baker.GetCurrent(&c.x, &c.y, &c.z, &c.nFace);
  Corvel::Vec3F centre;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    centre = VolumeLightCellCentre(m_Bake, m_BakeDims, c.x, c.y, c.z);
  }
  // Works on the copied centre, outside the lock.
  PlaceVolumeLightCamera(camera, centre, c.nFace, fFarZ);
  if (pCell)
    *pCell = c;
  return true;
}

bool VolumeLightFrameHooks::AfterFrame(VolumeLightReduction& reduction, int32_t nScene, int32_t r, bool bGrid,
                                       const BakeCell& built)
{
  BakeCell now;
  now.nRecord = m_Baker.GetBakingRecord();
  if (now.nRecord >= 0)
    m_Baker.GetCurrent(&now.x, &now.y, &now.z, &now.nFace);
  // The baker is not advanced here, so the cell stays current until a frame built for it arrives.
  if (now.nRecord < 0 || !(now == built))
    return false;
  return AfterFrame(reduction, nScene, r, bGrid);
}

bool VolumeLightFrameHooks::AfterFrame(VolumeLightReduction& reduction, int32_t nScene, int32_t r, bool bGrid)
{
  const int32_t n = m_Baker.GetBakingRecord();
  VolumeLightFaces* pFaces = n >= 0 ? &m_Faces[size_t(n)] : nullptr;
  return RunVolumeLightBakeStep(m_Baker, reduction, pFaces, nScene, r, bGrid, false);
}

void VolumeLightFrameHooks::BindForLighting(Shader& shader, int32_t nRecord, IDirect3DBaseTexture9* pNeutral) const
{
  const bool bValid = nRecord >= 0 && nRecord < kVolumeLightRecords;
  // A record under bake has partly written faces, so lighting gets the neutral volume until the
  // bake ends.
  const bool bBaking = bValid && m_Baker.GetBakingRecord() == nRecord;
  for (int32_t f = 0; f < kVolumeLightFaces; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "VolumeLight%d", f);
    IDirect3DBaseTexture9* p = bValid && !bBaking ? m_Faces[size_t(nRecord)].GetFace(f) : nullptr;
    // Also falls back to neutral when the record is out of range or its textures were not made.
    shader.SetTextureByName(name, p ? p : pNeutral);
  }
  if (bValid && shader.GetParameterHandle("VolumeResolution")) {
    const VolumeLightDims d = m_Baker.GetDims(nRecord);
    shader.SetVectorByName("VolumeResolution", {float(d.x), float(d.y), float(d.z), 0.0f});
  }
}

void VolumeLightFrameHooks::Release()
{
  for (VolumeLightFaces& f : m_Faces)
    f.Release();
}

VolumeLightFrameHooks& GetVolumeLightHooks()
{
  // Never deleted, so no destructor releases the textures at exit; that is left to Release.
  static VolumeLightFrameHooks* s_pHooks = new VolumeLightFrameHooks(GetVolumeLightBaker());
  return *s_pHooks;
}

} // namespace Vistra
