// DDS volume files: reading them into volume textures and writing them back.
#include "Vistra/device/vdVolumeFiles.h"

#include <algorithm>
#include <cstring>

#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdTextureLoad.h"

namespace Vistra::vd3d {

namespace {

// Larger volumes than this are no file of ours: bounded before any allocation.
constexpr uint32_t kMaxVolumeFileSide = 2048;

// A volume file's levels, each checked to lie wholly inside the file.
struct VolumeFile
{
  DdsHead head;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<uint64_t> offsets;
};

// Walks the level chain from the end of the head and records where each level starts. It can fail
// halfway with some offsets already stored, so the result counts only when this returns true.
bool ReadVolumeFile(const uint8_t* p, size_t uSize, VolumeFile& file)
{
  if (!p || !ParseDdsHead(p, uSize, file.head))
    return false;
  const DdsHead& h = file.head;
  file.format = DdsTexelFormat(h);
  const FormatInfo* pInfo = FindFormat(file.format);
  // Only formats stored texel by texel pass, because the later size and row arithmetic works in
  // whole rows. A side of exactly 2048 is still accepted.
  if (!(h.uCaps2 & DDSCAPS2_VOLUME) || !pInfo || pInfo->bBlock || file.format == D3DFMT_R8G8B8 || h.uWidth == 0 ||
      h.uHeight == 0 || h.uDepth == 0 || h.uWidth > kMaxVolumeFileSide || h.uHeight > kMaxVolumeFileSide ||
      h.uDepth > kMaxVolumeFileSide)
    return false;
  // A missing flag or a count of 0 both mean a file with just its top level.
  uint32_t uStated = (h.uFlags & DDSD_MIPMAPCOUNT) && h.uMipCount > 0 ? h.uMipCount : 1;
  // Depth is folded into both arguments, so the longest of the three sides caps the chain: a 4 x 4
  // x 16 volume asks for the chain of 16 x 16.
  uStated = std::min(uStated, FullChainLevels(std::max(h.uWidth, h.uDepth), std::max(h.uHeight, h.uDepth)));
  uint64_t uOffset = kDdsHeadBytes;
  for (uint32_t i = 0; i < uStated; ++i) {
    // Each side halves on its own and stops at 1, so level 2 of 8 x 4 x 2 is 2 x 1 x 1.
    uint64_t uBytes = DdsLevelBytes(file.format, std::max(1u, h.uWidth >> i), std::max(1u, h.uHeight >> i)) *
                      std::max(1u, h.uDepth >> i);
    // A level may end exactly at the end of the file, and bytes after the last level are ignored.
    if (uOffset + uBytes > uSize)
      return false;
    file.offsets.push_back(uOffset);
    uOffset += uBytes;
  }
  return true;
}

// One level's slices from the file into a locked box of the whole level.
void CopySlices(const D3DLOCKED_BOX& locked, const uint8_t* pSource, const D3DVOLUME_DESC& d)
{
  // Rows in the file are packed, while locked rows may lie further apart, so the copy goes row by
  // row with this length.
  uint32_t uRow = RowPitch(d.Format, d.Width);
  for (uint32_t z = 0; z < d.Depth; ++z) {
    for (uint32_t y = 0; y < d.Height; ++y) {
      auto* pOut = static_cast<uint8_t*>(locked.pBits) + size_t(z) * uint32_t(locked.SlicePitch) +
                   size_t(y) * uint32_t(locked.RowPitch);
      // The source row number runs on through the slices: with a height of 4, row 1 of slice 2 is
      // row 9 of the level.
      std::memcpy(pOut, pSource + (size_t(z) * d.Height + y) * uRow, uRow);
    }
  }
}

} // namespace

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                  UINT uLevels, DWORD uUsage, D3DPOOL pool,
                                                  IDirect3DVolumeTexture9** ppVolume)
{
  if (!ppVolume)
    return D3DERR_INVALIDCALL;
  *ppVolume = nullptr;
  const auto* p = static_cast<const uint8_t*>(pData);
  VolumeFile file;
  // The whole file is checked before the device is asked for anything, so a bad file costs no
  // texture.
  if (!pDevice || !ReadVolumeFile(p, uSize, file))
    return D3DERR_INVALIDCALL;
  uint32_t uInFile = uint32_t(file.offsets.size());
  // A larger request is cut to what the file holds: 5 levels asked of a file with 3 makes 3.
  uint32_t uCount = uLevels == 0 || uLevels == D3DX_DEFAULT ? uInFile : std::min(uLevels, uInFile);
  const DdsHead& h = file.head;
  IDirect3DVolumeTexture9* pVolume = nullptr;
  HRESULT hr = pDevice->CreateVolumeTexture(h.uWidth, h.uHeight, h.uDepth, uCount, uUsage, file.format, pool,
                                            &pVolume, nullptr);
  // A failed creation skips the loop and falls through to the cleanup below.
  for (uint32_t j = 0; hr == S_OK && j < uCount; ++j) {
    D3DVOLUME_DESC d;
    D3DLOCKED_BOX locked;
    pVolume->GetLevelDesc(j, &d);
    // A null box locks the whole level, which CopySlices relies on. Surface::LockBox takes a
    // default-pool volume only with dynamic usage, so pool and usage must suit that.
    hr = pVolume->LockBox(j, &locked, nullptr, 0);
    if (hr != S_OK)
      break;
    CopySlices(locked, p + file.offsets[j], d);
    hr = pVolume->UnlockBox(j);
  }
  // A half-filled volume is released here, and the caller's pointer stays null as set at the
  // start.
  if (hr != S_OK) {
    if (pVolume)
      pVolume->Release();
    return hr;
  }
  *ppVolume = pVolume;
  return S_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                IDirect3DVolumeTexture9** ppVolume)
{
  return D3DXCreateVolumeTextureFromFileInMemoryEx(pDevice, pData, uSize, D3DX_DEFAULT, 0, D3DPOOL_MANAGED, ppVolume);
}

// Writes levels, slices and rows in the same order ReadVolumeFile steps through them, dropping any
// pitch padding.
HRESULT SaveVolumeDds(IDirect3DVolumeTexture9* pVolume, std::vector<uint8_t>* pBytes)
{
  D3DVOLUME_DESC top;
  if (!pVolume || !pBytes || pVolume->GetLevelDesc(0, &top) != S_OK)
    return D3DERR_INVALIDCALL;
  uint8_t head[kDdsHeadBytes];
  // The head is built in a local array first, so a format it can't describe leaves the caller's
  // bytes untouched.
  if (!WriteDdsVolumeHead(top.Format, top.Width, top.Height, top.Depth, pVolume->GetLevelCount(), head))
    return D3DERR_INVALIDCALL;
  pBytes->assign(head, head + kDdsHeadBytes);
  for (uint32_t j = 0; j < pVolume->GetLevelCount(); ++j) {
    D3DVOLUME_DESC d;
    D3DLOCKED_BOX locked;
    pVolume->GetLevelDesc(j, &d);
    // A read-only lock marks nothing dirty and reports no change at unlock. If it fails, pBytes
    // keeps the head and the levels before this one, so its content counts only on S_OK.
    if (pVolume->LockBox(j, &locked, nullptr, D3DLOCK_READONLY) != S_OK)
      return D3DERR_INVALIDCALL;
    uint32_t uRow = RowPitch(d.Format, d.Width);
    for (uint32_t z = 0; z < d.Depth; ++z) {
      for (uint32_t y = 0; y < d.Height; ++y) {
        const auto* pRow = static_cast<const uint8_t*>(locked.pBits) + size_t(z) * uint32_t(locked.SlicePitch) +
                           size_t(y) * uint32_t(locked.RowPitch);
        pBytes->insert(pBytes->end(), pRow, pRow + uRow);
      }
    }
    pVolume->UnlockBox(j);
  }
  return S_OK;
}

// Looks at the head alone; the levels are not checked against the size.
uint32_t DdsVolumeDepth(const void* pData, size_t uSize)
{
  DdsHead head;
  if (!ParseDdsHead(pData, uSize, head) || !(head.uCaps2 & DDSCAPS2_VOLUME))
    return 0;
  // A volume head that states depth 0 reports 1, which keeps 0 free to mean no volume file.
  return std::max(1u, head.uDepth);
}

} // namespace Vistra::vd3d
