// The volume-light bake in the frame: where the bake camera stands for the
// current cell and face, the face textures of every record (made and
// loaded at the render thread's frame start, written by the bake step after
// a drawn frame) and what the per-light pass binds. Textures and the
// reduction are render-thread only; the camera is placed on the
// frame-building thread from the baker's current cell.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Corvel/core/crVector.h"
#include "Vistra/scene/scVolumeLightBake.h"
#include "Vistra/scene/scVolumeLightFaces.h"

namespace Vistra {

class Camera;
class Shader;
class VolumeLightReduction;

// Maps grid indices into the world through the light's box: each cell goes
// to its centre, spread over -1..1 across the box in x and y and over 0..1
// up it in z, and then through the light's world matrix W. An empty grid
// gives the identity.
Corvel::Mat4F VolumeLightBakeMatrix(const Corvel::Mat4F& lightWorld, VolumeLightDims dims);
// The point (x/X, y/Y, z/Z) through the bake matrix, metres.
Corvel::Vec3F VolumeLightCellCentre(const Corvel::Mat4F& bake, VolumeLightDims dims, int32_t x, int32_t y, int32_t z);
// The bake camera: at the centre, looking along the face with its up, a
// square 90-degree view so that the six faces meet, far at fFarZ metres.
void PlaceVolumeLightCamera(Camera& camera, const Corvel::Vec3F& centre, int32_t nFace, float fFarZ);

class VolumeLightFrameHooks
{
public:
  // Where a record's light stands: its world matrix (metres) and position in
  // world units; false when the record's light is gone.
  struct LightPlace
  {
    Corvel::Mat4F world = Corvel::Mat4Identity();
    int32_t pos[3] = {0, 0, 0};
    bool bHasZ = true;
  };
  using PlaceOf = std::function<bool(int32_t nOwnerSlot, LightPlace& out)>;

  explicit VolumeLightFrameHooks(VolumeLightBaker& baker) : m_Baker(baker) {}

  // Render thread, frame start: remakes the textures of records whose size
  // changed (filled from "<folder>/vlight...dds" through read), then starts
  // a waiting bake and takes its bake matrix.
  void RenderStart(vd3d::IDirect3DDevice9& device, const std::string& folder, const PlaceOf& place,
                   const VolumeLightFaces::FileReader& read);
  // The cell a frame was built for: record, x, y, z, face; record -1 = none.
  struct BakeCell
  {
    int32_t nRecord = -1, x = 0, y = 0, z = 0, nFace = 0;
    bool operator==(const BakeCell&) const = default;
  };
  // Frame-building thread: during a bake, the camera of the current cell and
  // face, and that cell into pCell; false (camera untouched, no cell) otherwise.
  bool PlaceBakeCamera(Camera& camera, float fFarZ, BakeCell* pCell = nullptr) const;
  // Render thread, after a frame drawn into nScene: the bake step (see
  // RunVolumeLightBakeStep); true when a cell was stored. A frame built for
  // another cell than the current one (the builder ran ahead) is passed
  // over without a step.
  bool AfterFrame(VolumeLightReduction& reduction, int32_t nScene, int32_t r, bool bGrid);
  bool AfterFrame(VolumeLightReduction& reduction, int32_t nScene, int32_t r, bool bGrid, const BakeCell& built);
  // The six "VolumeLight%d" parameters (face f to parameter f) and
  // "VolumeResolution"; a record being baked or without textures shows
  // the neutral volume.
  void BindForLighting(Shader& shader, int32_t nRecord, vd3d::IDirect3DBaseTexture9* pNeutral) const;
  // Releases every record's textures (renderer shutdown, device loss).
  void Release();

  VolumeLightFaces& Faces(int32_t nRecord) { return m_Faces[size_t(nRecord)]; }

private:
  VolumeLightBaker& m_Baker;
  std::array<VolumeLightFaces, kVolumeLightRecords> m_Faces;
  // The running or last bake's matrix and grid: written at the render
  // thread's frame start, read by the frame builder.
  mutable std::mutex m_Lock;
  Corvel::Mat4F m_Bake = Corvel::Mat4Identity();
  VolumeLightDims m_BakeDims;
};

// The engine's hooks over its baker (GetVolumeLightBaker).
VolumeLightFrameHooks& GetVolumeLightHooks();

} // namespace Vistra
