// The light volume bake: the average colour of the "scenelum" register over
// six frames per cell of a grid over a world box, stored as a volume texture
// and saved as "CachedVolumeTexture.dds" with "CachedVolumeTextureData.txt".
// Render thread only; one step per primary frame.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/device/vdDirect3D.h"

namespace Vistra {

// The scene's post-processing owns one; the script function
// RenderVolumeInternal starts it, and the primary view's final pass steps
// it with the colour surface of the "scenelum" register.
class VolumeBake
{
public:
  // The files go into the folder (the current one in the engine).
  explicit VolumeBake(vd3d::IDirect3DDevice9& device, std::string folder = ".")
    : m_Device(device), m_Folder(std::move(folder))
  {
  }
  ~VolumeBake();
  VolumeBake(const VolumeBake&) = delete;
  VolumeBake& operator=(const VolumeBake&) = delete;

  // Orders each axis of the box and asks for a new bake; false (nothing
  // changes) for a size or depth below 1.
  bool Start(const int32_t a[3], const int32_t b[3], int32_t nSize, int32_t nDepth);
  // One step over the register's surface; nothing while it is null.
  void Step(vd3d::IDirect3DSurface9* pRegister);
  // Writes both files; false when the texture could not be saved.
  bool Save();

  bool IsBaking() const { return m_bBaking || m_bRequest; }
  vd3d::IDirect3DVolumeTexture9* GetVolume() const { return m_pVolume; }
  // "min x y z max x y z size depth", as the data file holds it.
  std::string DataLine() const;

private:
  bool BeginRequested();
  bool AddRegister(vd3d::IDirect3DSurface9* pRegister);
  void WriteTexel(uint32_t uValue);
  void NextCell();

  vd3d::IDirect3DDevice9& m_Device;
  std::string m_Folder;
  vd3d::IDirect3DVolumeTexture9* m_pVolume = nullptr;
  vd3d::IDirect3DSurface9* m_pReadBack = nullptr; // system memory, the register's size
  int32_t m_Min[3] = {}, m_Max[3] = {};
  int32_t m_nSize = 0, m_nDepth = 0;
  int32_t m_Cell[3] = {};
  int32_t m_nFace = 0;
  uint64_t m_uSumB = 0, m_uSumG = 0, m_uSumR = 0; // wide enough for any register size
  uint64_t m_uPixels = 0; // summed so far for the cell
  bool m_bBaking = false, m_bRequest = false;
};

} // namespace Vistra
