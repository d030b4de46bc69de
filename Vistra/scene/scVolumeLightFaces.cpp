// Volume-light face textures: creation, loading from baked files, cell writes.
#include "Vistra/scene/scVolumeLightFaces.h"

#include <cstdio>
#include <cstring>

#include "Vistra/device/vdVolumeFiles.h"

namespace Vistra {

using namespace vd3d;

// Keeps one volume texture per face of a light and fills it in two ways: whole from a .dds file at
// reload, or texel by texel while a bake runs. Reload drops the old textures, creates new ones,
// records the grid size and only then hands file bytes to CopyFile, which compares against that
// size. StoreCell and ReadCell look the texture up through GetFace and check the cell before
// locking. File names follow the light's position: 1250, -340, 90 with face 2 ends in
// /vlight.12.-3.0.f2.dds.
std::string VolumeLightFileName(const std::string& folder, const int32_t pos[3], bool bHasZ, int32_t nFace)
{
  // The longest possible numbers need 55 characters and a terminator, so the name is not cut.
  char name[96];
  std::snprintf(name, sizeof name, "/vlight.%d.%d.%d.f%d.dds", pos[0] / 100, pos[1] / 100,
                bHasZ ? pos[2] / 100 : 2147483647, nFace);
  return folder + name;
}

std::string VolumeLightMapFolder(const std::string& realmName)
{
  // Both kinds of slash are stripped because VolumeLightFileName adds its own; a name of slashes
  // alone becomes empty.
  size_t n = realmName.size();
  while (n > 0 && (realmName[n - 1] == '/' || realmName[n - 1] == '\\'))
    --n;
  return realmName.substr(0, n);
}

void VolumeLightFaces::Release()
{
  for (IDirect3DVolumeTexture9*& p : m_faces) {
    if (p)
      p->Release();
    // The null lets Release run again, from Reload or the destructor, without releasing a texture
    // twice.
    p = nullptr;
  }
  m_dims = {};
}

bool VolumeLightFaces::Reload(IDirect3DDevice9& device, VolumeLightDims dims, const std::string& folder,
                              const int32_t pos[3], bool bHasZ, const FileReader& read)
{
  Release();
  // The release came first, so an empty grid also drops the old textures.
  if (dims.x <= 0 || dims.y <= 0 || dims.z <= 0)
    return false;
  for (int32_t f = 0; f < kVolumeLightFaces; ++f) {
    if (device.CreateVolumeTexture(UINT(dims.x), UINT(dims.y), UINT(dims.z), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &m_faces[size_t(f)], nullptr) != S_OK) {
      // Either all faces exist or none do, which lets callers test face 0 for the whole set.
      Release();
      return false;
    }
  }
  // Must be set before the files are read, since CopyFile checks and copies by m_dims.
  m_dims = dims;
  std::vector<uint8_t> bytes;
  for (int32_t f = 0; f < kVolumeLightFaces; ++f)
    if (read && read(VolumeLightFileName(folder, pos, bHasZ, f), bytes))
      CopyFile(device, f, bytes);
  return true;
}

// The file is read as a volume of its own and copied only when its level 0
// has the grid's size and format, so a stale file of another size is ignored.
bool VolumeLightFaces::CopyFile(IDirect3DDevice9& device, int32_t nFace, const std::vector<uint8_t>& bytes)
{
  IDirect3DVolumeTexture9* pFile = nullptr;
  if (bytes.empty() ||
      D3DXCreateVolumeTextureFromFileInMemoryEx(&device, bytes.data(), UINT(bytes.size()), 1, 0,
                                                D3DPOOL_SYSTEMMEM, &pFile) != S_OK)
    return false;
  D3DVOLUME_DESC desc;
  bool bOk = pFile->GetLevelDesc(0, &desc) == S_OK && desc.Format == D3DFMT_A8R8G8B8 &&
             desc.Width == UINT(m_dims.x) && desc.Height == UINT(m_dims.y) && desc.Depth == UINT(m_dims.z);
  D3DLOCKED_BOX in, out;
  if (bOk && pFile->LockBox(0, &in, nullptr, D3DLOCK_READONLY) == S_OK) {
    if (m_faces[size_t(nFace)]->LockBox(0, &out, nullptr, 0) == S_OK) {
      // Row by row, because the two textures may differ in row and slice pitch; a texel is 4
      // bytes.
      for (int32_t z = 0; z < m_dims.z; ++z)
        for (int32_t y = 0; y < m_dims.y; ++y)
          std::memcpy(static_cast<uint8_t*>(out.pBits) + z * out.SlicePitch + y * out.RowPitch,
                      static_cast<const uint8_t*>(in.pBits) + z * in.SlicePitch + y * in.RowPitch,
                      size_t(m_dims.x) * 4);
      m_faces[size_t(nFace)]->UnlockBox(0);
    } else {
      bOk = false;
    }
    pFile->UnlockBox(0);
  }
  pFile->Release();
  return bOk;
}

namespace {

// The box is half open: cell 2, 0, 5 gives x 2 to 3, y 0 to 1 and z 5 to 6.
bool VlCellBox(const VolumeLightDims& d, int32_t x, int32_t y, int32_t z, D3DBOX* pBox)
{
  if (x < 0 || y < 0 || z < 0 || x >= d.x || y >= d.y || z >= d.z)
    return false;
  *pBox = D3DBOX{UINT(x), UINT(y), UINT(x + 1), UINT(y + 1), UINT(z), UINT(z + 1)};
  return true;
}

} // namespace

bool VolumeLightFaces::StoreCell(int32_t nFace, int32_t x, int32_t y, int32_t z, uint32_t uPixel)
{
  D3DBOX box;
  IDirect3DVolumeTexture9* p = GetFace(nFace);
  D3DLOCKED_BOX locked;
  if (!p || !VlCellBox(m_dims, x, y, z, &box) || p->LockBox(0, &locked, &box, 0) != S_OK)
    return false;
  // With only the cell's box locked, pBits points at that texel and needs no pitch arithmetic.
  std::memcpy(locked.pBits, &uPixel, 4);
  p->UnlockBox(0);
  return true;
}

uint32_t VolumeLightFaces::ReadCell(int32_t nFace, int32_t x, int32_t y, int32_t z) const
{
  D3DBOX box;
  IDirect3DVolumeTexture9* p = GetFace(nFace);
  D3DLOCKED_BOX locked;
  if (!p || !VlCellBox(m_dims, x, y, z, &box) || p->LockBox(0, &locked, &box, D3DLOCK_READONLY) != S_OK)
    return 0;
  uint32_t uPixel = 0;
  std::memcpy(&uPixel, locked.pBits, 4);
  p->UnlockBox(0);
  return uPixel;
}

IDirect3DVolumeTexture9* VolumeLightFaces::GetFace(int32_t nFace) const
{
  return nFace >= 0 && nFace < kVolumeLightFaces ? m_faces[size_t(nFace)] : nullptr;
}

} // namespace Vistra
