// Blend image loading and block composition.
#include "Vistra/texture/txBlendImages.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/fs/fsRleDxt5.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTextureLoad.h"
#include "Vistra/device/vdTextureTools.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Loads layer images under handles and composes them into a locked DXT5 texture. Composition
// checks the target and every handle before locking, then works one row of blocks at a time: each
// layer reads its row, the first layer fills the row state, later ones go over it, and the
// finished row is written out. The row state keeps texels beside compressed blocks, so a block is
// compressed late and only when no exact one is at hand. Run-length readers deliver rows in
// sequence, which is why they are rewound first and read once per row.
constexpr uint32_t kRgbaBlock = 64, kDxtBlock = 16;

enum class Cover { Transparent, Opaque, Mixed };

// Both flags cannot survive the 16 texels, so the order of the tests does not matter. Fifteen
// alphas of 255 and one of 254 give Mixed.
Cover CoverOf(const uint8_t* pRgba)
{
  bool bAllClear = true, bAllSolid = true;
  for (int i = 0; i < 16; ++i) {
    bAllClear &= pRgba[i * 4 + 3] == 0;
    bAllSolid &= pRgba[i * 4 + 3] == 255;
  }
  return bAllClear ? Cover::Transparent : bAllSolid ? Cover::Opaque : Cover::Mixed;
}

// One row of the composition: per block column the RGBA texels, the
// compressed block and whether that block is still exact.
struct RowState
{
  explicit RowState(uint32_t uColumns)
      : rgba(size_t(uColumns) * kRgbaBlock), blocks(size_t(uColumns) * kDxtBlock), valid(uColumns)
  {
  }
  std::vector<uint8_t> rgba, blocks;
  std::vector<uint8_t> valid;
};

// A layer's blocks of one row: RGBA, and the stored block of RLE images.
// Columns past the layer, or rows below it, read as transparent.
struct LayerRow
{
  const BlendImage* pImage;
  std::vector<uint8_t> stored, empty;

  // DecodeRow takes no row number, so this must be called once for each row, in rising order from
  // 0 after a Reset. TGA layers need no preparation, as Texels reads their pixels directly.
  void Read(uint32_t uRow)
  {
    if (!pImage->pReader)
      return;
    stored.assign(size_t(pImage->nBlockColumns) * kDxtBlock, 0);
    // Every column starts as empty, so a row below the image, for which nothing is decoded, reads
    // as transparent.
    empty.assign(size_t(pImage->nBlockColumns), 1);
    if (uRow < uint32_t(pImage->nBlockRows))
      pImage->pReader->DecodeRow(stored.data(), empty.data());
  }
  bool Covers(uint32_t uRow, uint32_t uColumn) const
  {
    return uRow < uint32_t(pImage->nBlockRows) && uColumn < uint32_t(pImage->nBlockColumns);
  }
  // False for a block the layer does not have (outside, or an empty RLE block).
  bool Texels(uint32_t uRow, uint32_t uColumn, uint8_t* pRgba) const
  {
    if (!Covers(uRow, uColumn))
      return false;
    if (pImage->pReader) {
      if (empty[uColumn])
        return false;
      DecompressBlock(D3DFMT_DXT5, &stored[size_t(uColumn) * kDxtBlock], pRgba);
      return true;
    }
    for (uint32_t y = 0; y < 4; ++y) {
      // Block row 1, y 2, block column 3 in an image 64 wide starts at (6 * 64 + 12) * 4 = byte
      // 1584. Sides that are multiples of 4, checked at load, keep the four texels inside the row.
      const uint8_t* pRow = &pImage->pixels[((size_t(uRow) * 4 + y) * pImage->nWidth + uColumn * 4) * 4];
      std::memcpy(pRgba + y * 16, pRow, 16);
    }
    return true;
  }
  const uint8_t* Stored(uint32_t uColumn) const
  {
    return pImage->pReader ? &stored[size_t(uColumn) * kDxtBlock] : nullptr;
  }
};

void FirstLayer(const LayerRow& layer, uint32_t uRow, BlockFit fit, RowState& row)
{
  for (uint32_t c = 0; c < row.valid.size(); ++c) {
    uint8_t* pRgba = &row.rgba[size_t(c) * kRgbaBlock];
    uint8_t* pBlock = &row.blocks[size_t(c) * kDxtBlock];
    // The row state is reused from row to row, so the first layer must set texels, block and flag
    // of every column; whatever it leaves would come from the row above.
    row.valid[c] = 1;
    if (!layer.Texels(uRow, c, pRgba)) {
      std::memset(pRgba, 0, kRgbaBlock);
      std::memset(pBlock, 0, kDxtBlock);
    } else if (const uint8_t* pStored = layer.Stored(c)) {
      // Copying the stored block avoids the loss of a second compression.
      std::memcpy(pBlock, pStored, kDxtBlock);
    } else if (CoverOf(pRgba) == Cover::Transparent) {
      // An all-zero DXT5 block decodes to alpha 0, so clear texels need no compressor. The RGBA
      // side keeps their colours, and a later mixed layer blends with those.
      std::memset(pBlock, 0, kDxtBlock);
    } else {
      CompressBlock(D3DFMT_DXT5, pRgba, pBlock, fit);
    }
  }
}

void LayerOver(const LayerRow& layer, uint32_t uRow, BlockFit fit, RowState& row)
{
  uint8_t texels[kRgbaBlock];
  for (uint32_t c = 0; c < row.valid.size(); ++c) {
    if (!layer.Texels(uRow, c, texels))
      continue;
    uint8_t* pRgba = &row.rgba[size_t(c) * kRgbaBlock];
    switch (CoverOf(texels)) {
    case Cover::Transparent: break;
    // An opaque block hides everything below it, so it also makes a column exact again that an
    // earlier mixed layer had marked for compression.
    case Cover::Opaque:
      std::memcpy(pRgba, texels, kRgbaBlock);
      if (const uint8_t* pStored = layer.Stored(c))
        std::memcpy(&row.blocks[size_t(c) * kDxtBlock], pStored, kDxtBlock);
      else
        CompressBlock(D3DFMT_DXT5, texels, &row.blocks[size_t(c) * kDxtBlock], fit);
      row.valid[c] = 1;
      break;
    case Cover::Mixed:
      for (int i = 0; i < 16; ++i)
        BlendTexelOver(pRgba + i * 4, texels + i * 4);
      // Only the texels are up to date now. Compression waits for WriteRow, so several translucent
      // layers over one block cost one compression and each blends with uncompressed colours.
      row.valid[c] = 0;
      break;
    }
  }
}

void WriteRow(RowState& row, BlockFit fit, uint8_t* pOut)
{
  for (uint32_t c = 0; c < row.valid.size(); ++c) {
    if (row.valid[c])
      std::memcpy(pOut + size_t(c) * kDxtBlock, &row.blocks[size_t(c) * kDxtBlock], kDxtBlock);
    else
      CompressBlock(D3DFMT_DXT5, &row.rgba[size_t(c) * kRgbaBlock], pOut + size_t(c) * kDxtBlock, fit);
  }
}

} // namespace

BlockFit FitForQuality(int32_t nQuality)
{
  return nQuality > 80 ? BlockFit::IterativeCluster : nQuality > 50 ? BlockFit::Cluster : BlockFit::Range;
}

void BlendTexelOver(uint8_t* pBelow, const uint8_t* pLayer)
{
  uint32_t a = pLayer[3];
  // Colour 200 with alpha 128 over 100 gives (100 * 127 + 200 * 128) / 255 = 150, the fraction
  // dropped. The weights add up to 255, so the result fits a byte.
  for (int c = 0; c < 3; ++c)
    pBelow[c] = uint8_t((pBelow[c] * (255 - a) + pLayer[c] * a) / 255);
  pBelow[3] = std::max(pBelow[3], pLayer[3]);
}

bool BlendImageSet::LoadTga(const std::string& path, BlendImage& image, std::string& why)
{
  std::vector<uint8_t> bytes;
  ImageRGBA decoded;
  uint32_t uChannels = 0;
  if (!m_Files.readAll || !m_Files.readAll(path.c_str(), bytes, &why) ||
      !DecodeImage(bytes.data(), bytes.size(), &decoded, &uChannels, &why))
    return false;
  // Texels copies whole 4 by 4 blocks, so a partial block at an edge cannot be represented.
  if (decoded.uWidth % 4 != 0 || decoded.uHeight % 4 != 0) {
    why = "its sides are no multiples of 4";
    return false;
  }
  image.nWidth = int32_t(decoded.uWidth);
  image.nHeight = int32_t(decoded.uHeight);
  image.pixels = std::move(decoded.pixels);
  return true;
}

bool BlendImageSet::LoadRle(const std::string& path, BlendImage& image, std::string& why)
{
  // The file is read into the image itself, because the reader is made from those bytes and the
  // two are then kept together.
  if (!m_Files.readAll || !m_Files.readAll(path.c_str(), image.data, &why))
    return false;
  Corvel::RleDxt5Header head = Corvel::RleDxt5Header::Check(image.data.data(), image.data.size());
  image.pReader = Corvel::RleDxt5Header::CreateReader(image.data.data(), image.data.size());
  if (!image.pReader) {
    why = "not a readable RLE-DXT5 image";
    return false;
  }
  image.nWidth = int32_t(head.uWidth);
  image.nHeight = int32_t(head.uHeight);
  return true;
}

int32_t BlendImageSet::Load(const char* pPath)
{
  std::string base = pPath ? pPath : "";
  // The dot stays, so "a.png" becomes "a." and the loop appends the bare extension.
  if (size_t uDot = base.rfind('.'); uDot != std::string::npos)
    base.resize(uDot + 1);
  auto pImage = std::make_unique<BlendImage>();
  auto exists = [this](const std::string& p) { return m_Files.exists && m_Files.exists(p.c_str()); };
  // The file named in a failure is the last one tried, or the name asked for.
  std::string why = "neither a .tga nor a .rledxt5 file exists", file = pPath ? pPath : "";
  bool bLoaded = false;
  for (const char* pExtension : {"tga", "rledxt5"}) {
    std::string path = base + pExtension;
    if (bLoaded || !exists(path))
      continue;
    // Each try starts with a fresh image, so nothing of a TGA that failed halfway is left when the
    // run-length file is tried next.
    pImage = std::make_unique<BlendImage>();
    file = path;
    bLoaded = pExtension[0] == 't' ? LoadTga(path, *pImage, why) : LoadRle(path, *pImage, why);
  }
  if (!bLoaded) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "blend image %s not loaded: %s\n", file.c_str(), why.c_str());
    return -1;
  }
  pImage->nBlockColumns = pImage->nWidth / 4;
  pImage->nBlockRows = pImage->nHeight / 4;
  m_Images[m_nNext] = std::move(pImage);
  // Handles count up from 0, and neither Free nor FreeAll turns the counter back, so a freed
  // handle does not come to mean a newer image.
  return m_nNext++;
}

void BlendImageSet::Free(int32_t h) { m_Images.erase(h); }

void BlendImageSet::FreeAll() { m_Images.clear(); }

// The set keeps ownership: the pointer ends with Free or FreeAll of the handle.
const BlendImage* BlendImageSet::Find(int32_t h) const
{
  auto it = m_Images.find(h);
  return it == m_Images.end() ? nullptr : it->second.get();
}

bool BlendImageSet::Measure(int32_t h, int32_t* pWidth, int32_t* pHeight) const
{
  const BlendImage* pImage = Find(h);
  *pWidth = pImage ? pImage->nWidth : 0;
  *pHeight = pImage ? pImage->nHeight : 0;
  return pImage != nullptr;
}

const char* BlendImageSet::Blend(IDirect3DBaseTexture9* pBase, int32_t nQuality, const std::vector<int32_t>& images)
{
  // Only a flat DXT5 texture takes the composed blocks: any other would be written past its rows.
  auto* pTarget = pBase && pBase->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(pBase) : nullptr;
  D3DSURFACE_DESC top;
  if (!pTarget || pTarget->GetLevelDesc(0, &top) != S_OK || top.Format != D3DFMT_DXT5)
    return Corvel::SetError(kError, "Invalid blend target handle");
  std::vector<LayerRow> layers;
  // All handles are resolved before the lock, so an unknown one fails with the target untouched.
  for (int32_t h : images) {
    const BlendImage* pImage = Find(h);
    if (!pImage)
      return Corvel::SetError(kError, "Invalid blend image handle");
    layers.push_back({pImage, {}, {}});
  }
  if (layers.empty())
    return Corvel::SetError(kError, "No images to blend");
  D3DLOCKED_RECT locked;
  if (pTarget->LockRect(0, &locked, nullptr, 0) != S_OK)
    return Corvel::SetError(kError, "Invalid blend target handle");
  BlockFit fit = FitForQuality(nQuality);
  // An earlier Blend may have left a reader at its last row; decoding has to begin at row 0 again.
  for (LayerRow& layer : layers) {
    if (layer.pImage->pReader)
      layer.pImage->pReader->Reset();
  }
  // The target sets the number of columns and rows: larger layers are cut off, smaller ones leave
  // the rest as it is.
  RowState row(top.Width / 4);
  for (uint32_t r = 0; r < top.Height / 4; ++r) {
    for (size_t i = 0; i < layers.size(); ++i) {
      layers[i].Read(r);
      if (i == 0)
        FirstLayer(layers[i], r, fit, row);
      else
        LayerOver(layers[i], r, fit, row);
    }
    // Rows are placed by the locked pitch, which may be larger than the blocks of one row.
    WriteRow(row, fit, static_cast<uint8_t*>(locked.pBits) + size_t(r) * uint32_t(locked.Pitch));
  }
  pTarget->UnlockRect(0);
  // The filter reads level 0, so it runs after the unlock; a texture with a single level has
  // nothing to rebuild.
  if (pTarget->GetLevelCount() >= 2)
    D3DXFilterTexture(pTarget, nullptr, 0, D3DX_DEFAULT);
  return nullptr;
}

BlendImageSet& GlobalBlendImages()
{
  static BlendImageSet s_Images;
  return s_Images;
}

} // namespace Vistra
