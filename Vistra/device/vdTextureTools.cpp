// Level filtering and texture saving.
#include "Vistra/device/vdTextureTools.h"

#include <algorithm>
#include <cstring>

#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdVolumeFiles.h"

namespace Vistra::vd3d {

namespace {

// Flat textures and cubes behind one face-and-level interface.
struct AnyTexture
{
  // At most one of the two pointers is set, by the type the object reports; null or any other type
  // leaves both empty. They are borrowed: no reference is taken or released here.
  IDirect3DTexture9* pFlat = nullptr;
  IDirect3DCubeTexture9* pCube = nullptr;

  explicit AnyTexture(IDirect3DBaseTexture9* p)
  {
    if (p && p->GetType() == D3DRTYPE_CUBETEXTURE)
      pCube = static_cast<IDirect3DCubeTexture9*>(p);
    else if (p && p->GetType() == D3DRTYPE_TEXTURE)
      pFlat = static_cast<IDirect3DTexture9*>(p);
  }
  bool Valid() const { return pFlat || pCube; }
  uint32_t Faces() const { return pCube ? 6 : 1; }
  // Without a cube the flat pointer is used unchecked, so Valid() has to hold before this, Desc,
  // Lock or Unlock is called.
  uint32_t Levels() const { return pCube ? pCube->GetLevelCount() : pFlat->GetLevelCount(); }
  HRESULT Desc(UINT uLevel, D3DSURFACE_DESC* pDesc) const
  {
    return pCube ? pCube->GetLevelDesc(uLevel, pDesc) : pFlat->GetLevelDesc(uLevel, pDesc);
  }
  HRESULT Lock(uint32_t uFace, UINT uLevel, D3DLOCKED_RECT* pLocked, DWORD uFlags) const
  {
    return pCube ? pCube->LockRect(D3DCUBEMAP_FACES(uFace), uLevel, pLocked, nullptr, uFlags)
                 : pFlat->LockRect(uLevel, pLocked, nullptr, uFlags);
  }
  void Unlock(uint32_t uFace, UINT uLevel) const
  {
    if (pCube)
      pCube->UnlockRect(D3DCUBEMAP_FACES(uFace), uLevel);
    else
      pFlat->UnlockRect(uLevel);
  }
};

// Each texel the average of the 2x2 (or 2x1 at an edge of 1) texels above it.
ImageRGBA HalfSize(const ImageRGBA& src)
{
  ImageRGBA out;
  out.uWidth = std::max(1u, src.uWidth / 2);
  out.uHeight = std::max(1u, src.uHeight / 2);
  out.pixels.resize(size_t(out.uWidth) * out.uHeight * 4);
  // A side already 1 texel long has a span of 1: a 4x1 image gives 2x1, each texel from 2 instead
  // of 4. An odd side leaves out its last column or row (5 wide gives 2, read from columns 0 to
  // 3), which keeps the reads inside the source.
  uint32_t uSpanX = src.uWidth > 1 ? 2 : 1, uSpanY = src.uHeight > 1 ? 2 : 1;
  for (uint32_t y = 0; y < out.uHeight; ++y) {
    for (uint32_t x = 0; x < out.uWidth; ++x) {
      for (int c = 0; c < 4; ++c) {
        uint32_t uSum = 0;
        for (uint32_t dy = 0; dy < uSpanY; ++dy) {
          for (uint32_t dx = 0; dx < uSpanX; ++dx)
            uSum += src.pixels[((size_t(y) * uSpanY + dy) * src.uWidth + x * uSpanX + dx) * 4 + c];
        }
        uint32_t uCount = uSpanX * uSpanY;
        // Adding half the count rounds to nearest instead of down: 0, 0, 1, 1 sum to 2, and (2 +
        // 2) / 4 gives 1 where 2 / 4 would give 0.
        out.pixels[(size_t(y) * out.uWidth + x) * 4 + c] = uint8_t((uSum + uCount / 2) / uCount);
      }
    }
  }
  return out;
}

bool ReadLevel(const AnyTexture& t, uint32_t uFace, UINT uLevel, ImageRGBA& image)
{
  D3DSURFACE_DESC d;
  D3DLOCKED_RECT locked;
  if (t.Desc(uLevel, &d) != S_OK || t.Lock(uFace, uLevel, &locked, D3DLOCK_READONLY) != S_OK)
    return false;
  // The result is held until after Unlock, so a format that cannot be decoded does not leave the
  // level locked.
  bool bOk = LevelToImage(d.Format, d.Width, d.Height, static_cast<const uint8_t*>(locked.pBits),
                          uint32_t(locked.Pitch), image);
  t.Unlock(uFace, uLevel);
  return bOk;
}

bool WriteFaceLevel(const AnyTexture& t, uint32_t uFace, UINT uLevel, const ImageRGBA& image)
{
  D3DSURFACE_DESC d;
  D3DLOCKED_RECT locked;
  if (t.Desc(uLevel, &d) != S_OK || t.Lock(uFace, uLevel, &locked, 0) != S_OK)
    return false;
  // The level's size is not passed on, so the image must already have it. HalfSize sees to that by
  // halving with a floor of 1, as D3D9 sizes its chains.
  bool bOk = ImageToLevel(image, d.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch));
  t.Unlock(uFace, uLevel);
  return bOk;
}

} // namespace

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* pTexture, const void*, UINT uSourceLevel, DWORD)
{
  AnyTexture t(pTexture);
  if (!t.Valid())
    return D3DERR_INVALIDCALL;
  // 0xFFFFFFFF is D3DX_DEFAULT and means the top level here. The palette and filter arguments have
  // no effect; the filter is the box of HalfSize.
  uint32_t uSource = uSourceLevel == 0xFFFFFFFFu ? 0 : uSourceLevel;
  if (uSource >= t.Levels())
    return D3DERR_INVALIDCALL;
  for (uint32_t f = 0; f < t.Faces(); ++f) {
    ImageRGBA image;
    if (!ReadLevel(t, f, uSource, image))
      return D3DERR_INVALIDCALL;
    // The image stays decoded from level to level, so a DXT chain is not built from its own
    // recompressed levels. With source 1 in a chain of 4, levels 2 and 3 are written; with the
    // last level as source, none. A failure leaves the levels already written as they are.
    for (uint32_t j = uSource + 1; j < t.Levels(); ++j) {
      image = HalfSize(image);
      if (!WriteFaceLevel(t, f, j, image))
        return D3DERR_INVALIDCALL;
    }
  }
  return S_OK;
}

namespace {

// The DDS: head, then face by face each level's rows packed without padding.
HRESULT SaveDds(const AnyTexture& t, std::vector<uint8_t>* pBytes)
{
  D3DSURFACE_DESC top;
  t.Desc(0, &top);
  uint8_t head[kDdsHeadBytes];
  // The head is built first, so a format it cannot describe is refused before pBytes is changed.
  if (!WriteDdsHead(top.Format, top.Width, top.Height, t.Levels(), t.pCube != nullptr, head))
    return D3DERR_INVALIDCALL;
  pBytes->assign(head, head + kDdsHeadBytes);
  for (uint32_t f = 0; f < t.Faces(); ++f) {
    for (uint32_t j = 0; j < t.Levels(); ++j) {
      D3DSURFACE_DESC d;
      D3DLOCKED_RECT locked;
      if (t.Desc(j, &d) != S_OK || t.Lock(f, j, &locked, D3DLOCK_READONLY) != S_OK)
        return D3DERR_INVALIDCALL;
      // The source steps by the locked pitch, which may be wider than the uRow bytes copied. In
      // DXT formats D3D9's pitch spans a row of 4x4 blocks, so the loop counts PitchRows instead
      // of texels: 16 texels high is 4 rows.
      uint32_t uRow = RowPitch(d.Format, d.Width);
      for (uint32_t y = 0; y < PitchRows(d.Format, d.Height); ++y) {
        const auto* pRow = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch);
        pBytes->insert(pBytes->end(), pRow, pRow + uRow);
      }
      t.Unlock(f, j);
    }
  }
  return S_OK;
}

} // namespace

HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* pBytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* pTexture)
{
  // Volumes are handled before AnyTexture, which knows just flat and cube textures and would turn
  // them down.
  if (pTexture && pTexture->GetType() == D3DRTYPE_VOLUMETEXTURE)
    return format == D3DXIFF_DDS ? SaveVolumeDds(static_cast<IDirect3DVolumeTexture9*>(pTexture), pBytes)
                                 : D3DERR_INVALIDCALL;
  AnyTexture t(pTexture);
  if (!pBytes || !t.Valid())
    return D3DERR_INVALIDCALL;
  if (format == D3DXIFF_DDS)
    return SaveDds(t, pBytes);
  ImageRGBA image;
  if (!ReadLevel(t, 0, 0, image))
    return D3DERR_INVALIDCALL;
  ImageFileFormat kind = format == D3DXIFF_PNG   ? ImageFileFormat::Png
                         : format == D3DXIFF_TGA ? ImageFileFormat::Tga
                         : format == D3DXIFF_JPG ? ImageFileFormat::Jpg
                                                 : ImageFileFormat::Bmp;
  *pBytes = EncodeImage(kind, image.uWidth, image.uHeight, 4, image.pixels.data());
  return pBytes->empty() ? E_FAIL : S_OK;
}

HRESULT D3DXSaveTextureToFile(const std::string& path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* pTexture)
{
  std::vector<uint8_t> bytes;
  // The whole file is built in memory first, so a texture that cannot be encoded leaves an
  // existing file as it was.
  if (HRESULT hr = D3DXSaveTextureToFileInMemory(&bytes, format, pTexture); hr != S_OK)
    return hr;
  std::string why;
  return WriteFileReplacing(path, bytes, &why) ? S_OK : E_FAIL;
}

} // namespace Vistra::vd3d
