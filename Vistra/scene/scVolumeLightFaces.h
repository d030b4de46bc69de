// The six face textures of one volume light: made at the record's size,
// filled from the map folder's baked files, written cell by cell while a
// bake runs. Render thread (the textures are locked).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"
#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra {

// "<folder>/vlight.x.y.z.fN.dds" from the light's position in world units
// (each divided by 100, truncated); z is 2147483647 for a light without height.
std::string VolumeLightFileName(const std::string& folder, const int32_t pos[3], bool bHasZ, int32_t nFace);
// The folder the files lie in for a realm named after its map folder
// ("Maps/Demo/"): the name without its closing slashes, so that the files
// come out beside the map. Empty for an empty name (no map, no files).
std::string VolumeLightMapFolder(const std::string& realmName);

class VolumeLightFaces
{
public:
  // Whole file bytes, false when the file cannot be read.
  using FileReader = std::function<bool(const std::string& path, std::vector<uint8_t>& bytes)>;

  VolumeLightFaces() = default;
  ~VolumeLightFaces() { Release(); }
  VolumeLightFaces(const VolumeLightFaces&) = delete;
  VolumeLightFaces& operator=(const VolumeLightFaces&) = delete;

  // Makes six X x Y x Z textures and fills each from its file when the file
  // reads as a volume of that size; a missing or unfit file leaves the face
  // as made. False when a texture could not be made (the others are released).
  bool Reload(vd3d::IDirect3DDevice9& device, VolumeLightDims dims, const std::string& folder,
              const int32_t pos[3], bool bHasZ, const FileReader& read);
  void Release();
  // Writes one baked pixel; false outside the grid or on a failed lock.
  bool StoreCell(int32_t nFace, int32_t x, int32_t y, int32_t z, uint32_t uPixel);
  // The pixel of a cell, 0 when outside or unreadable (for checks and tools).
  uint32_t ReadCell(int32_t nFace, int32_t x, int32_t y, int32_t z) const;
  vd3d::IDirect3DVolumeTexture9* GetFace(int32_t nFace) const;

private:
  bool CopyFile(vd3d::IDirect3DDevice9& device, int32_t nFace, const std::vector<uint8_t>& bytes);

  std::array<vd3d::IDirect3DVolumeTexture9*, kVolumeLightFaces> m_faces{};
  VolumeLightDims m_dims;
};

} // namespace Vistra
