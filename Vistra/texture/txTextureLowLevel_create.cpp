// The texture store's device textures: from whole files, as DXT5 normal maps,
// from DDS headers, and filled by asynchronous reads.
#include "Vistra/texture/txTextureLowLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdTextureLoad.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Fixed size of a TGA header. An optional id field, whose length is in the header's byte 0, comes
// between it and the pixels.
constexpr uint32_t kTgaHead = 18;

// One 4x4 block of a normal map: green in the colour part, red in the alpha part.
void EncodeNormalBlock(const uint8_t (*texels)[3], uint8_t* pOut)
{
  // The extremes start inverted so that the first texel sets all four. Blue is never looked at: a
  // block stores two of the three channels.
  uint8_t gMax = 0, gMin = 255, rMax = 0, rMin = 255;
  for (int i = 0; i < 16; ++i) {
    gMax = std::max(gMax, texels[i][1]);
    gMin = std::min(gMin, texels[i][1]);
    rMax = std::max(rMax, texels[i][2]);
    rMin = std::min(rMin, texels[i][2]);
  }
  // Indexed by a red's step from the minimum (0) to the maximum (7). DXT5 gives code 0 to the
  // first endpoint, code 1 to the second, and codes 2 to 7 to the values between, counted from the
  // first; with rMax stored first, step 7 is code 0, step 6 is code 2 and step 1 is code 7.
  static const uint8_t kAlphaIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
  uint64_t uAlphaBits = 0;
  uint32_t uColorBits = 0;
  for (int i = 0; i < 16; ++i) {
    // A flat block keeps all its index bits zero, which selects the first endpoint, the one value
    // present. The test also keeps the division below from dividing by zero.
    if (rMax > rMin) {
      // Fixed-point rounding to the nearest of eight steps. With reds from 100 to 200, a texel of
      // 150 gives (50 * 700 + 5000) / 10000 = 4. The largest numerator is 75000, so k cannot pass
      // 7, the end of the table.
      int32_t k = ((texels[i][2] - rMin) * (70000 / (rMax - rMin)) + 5000) / 10000;
      uAlphaBits |= uint64_t(kAlphaIndex[k]) << (3 * i);
    }
    if (gMax > gMin) {
      int32_t t = (texels[i][1] - gMin) * (10000 / (gMax - gMin));
      // The thresholds are the midpoints between the four palette colours at 0, 1/3, 2/3 and 1 of
      // the range. Code 0 is the maximum, 1 the minimum, 2 the colour nearer the maximum and 3 the
      // one nearer the minimum: with greens from 100 to 200, a texel of 160 gives t = 6000 and
      // code 2.
      uint32_t uIndex = t < 1667 ? 1 : t < 5000 ? 3 : t < 8333 ? 2 : 0;
      uColorBits |= uIndex << (2 * i);
    }
  }
  // Moves green's top six bits into the middle field of a 5:6:5 colour and leaves red and blue
  // zero: 200 * 8 = 0x640, which is 50 in that field. The low two bits of green are lost.
  uint16_t uColor0 = uint16_t((gMax * 8) & 0x7E0), uColor1 = uint16_t((gMin * 8) & 0x7E0);
  pOut[0] = rMax;
  pOut[1] = rMin;
  // The sixteen 3-bit codes fill 48 bits, written lowest byte first as the format wants.
  for (int b = 0; b < 6; ++b)
    pOut[2 + b] = uint8_t(uAlphaBits >> (8 * b));
  std::memcpy(pOut + 8, &uColor0, 2);
  std::memcpy(pOut + 10, &uColor1, 2);
  std::memcpy(pOut + 12, &uColorBits, 4);
}

// The next level of a normal map: each texel the renormalised sum of the 2x2 below it.
std::vector<uint8_t> HalveNormals(const std::vector<uint8_t>& level, uint32_t uWidth, uint32_t uHeight)
{
  uint32_t uW = std::max(1u, uWidth / 2), uH = std::max(1u, uHeight / 2);
  // Filled in order, texel by texel: no zeroing first.
  std::vector<uint8_t> out;
  out.reserve(size_t(uW) * uH * 3);
  for (uint32_t y = 0; y < uH; ++y) {
    for (uint32_t x = 0; x < uW; ++x) {
      float v[3];
      for (int c = 0; c < 3; ++c) {
        int32_t nSum = 0;
        for (uint32_t k = 0; k < 4; ++k) {
          // The clamp acts only where a side is already 1 texel, whose single row or column is
          // then counted twice. A wider odd side drops its last one: 5 texels become 2, made from
          // columns 0 to 3.
          uint32_t sx = std::min(x * 2 + (k & 1), uWidth - 1), sy = std::min(y * 2 + (k >> 1), uHeight - 1);
          nSum += level[(size_t(sy) * uWidth + sx) * 3 + c];
        }
        // Four bytes sum to between 0 and 1020, so subtracting 510 (4 * 127.5) centres the sum on
        // zero. The factor of four needs no division because the length is normalised next.
        v[c] = float(nSum - 510);
      }
      float fLength2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      // Opposed normals can cancel to a zero vector; a scale of 0 then stores 127 in each channel
      // instead of dividing by zero.
      float fScale = fLength2 > 0 ? 1.0f / std::sqrt(fLength2) : 0.0f;
      for (int c = 0; c < 3; ++c)
        out.push_back(uint8_t((v[c] * fScale + 1.0f) * 127.5f));
    }
  }
  return out;
}

} // namespace

// pPixels must hold uWidth * uHeight * uBytesPerPixel bytes without row padding; this is not
// checked here, TryNormalMap does it beforehand. Returns null when no texture could be made,
// otherwise a texture that the caller keeps.
IDirect3DTexture9* CTextureLowLevel::CreateNormalMapTexture(const uint8_t* pPixels, uint32_t uWidth, uint32_t uHeight,
                                                           uint32_t uBytesPerPixel, bool bBottomUp)
{
  IDirect3DTexture9* pTexture = nullptr;
  // Three bytes are copied from each pixel below, so narrower pixels are refused. The level count
  // of 0 asks Direct3D for the full mip chain.
  if (!m_pDevice || uBytesPerPixel < 3 ||
      m_pDevice->CreateTexture(uWidth, uHeight, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pTexture, nullptr) != S_OK)
    return nullptr;
  // The source as top-down rows of three bytes (blue, green, red).
  std::vector<uint8_t> level(size_t(uWidth) * uHeight * 3);
  for (uint32_t y = 0; y < uHeight; ++y) {
    // For a bottom-up image of height 4, output row 0 comes from source row 3. A fourth byte per
    // pixel is skipped by the stride.
    const uint8_t* pRow = pPixels + size_t(bBottomUp ? uHeight - 1 - y : y) * uWidth * uBytesPerPixel;
    for (uint32_t x = 0; x < uWidth; ++x)
      std::memcpy(&level[(size_t(y) * uWidth + x) * 3], pRow + size_t(x) * uBytesPerPixel, 3);
  }
  uint32_t uW = uWidth, uH = uHeight;
  // Every level of the chain is written, down to 1x1; a block of a level
  // under 4 texels repeats its edge texels.
  for (DWORD i = 0; i < pTexture->GetLevelCount(); ++i) {
    D3DLOCKED_RECT locked;
    if (pTexture->LockRect(i, &locked, nullptr, 0) != S_OK)
      break;
    // Rounded up, so a side of 6 texels takes two blocks and a side of 1 or 2 still takes one.
    for (uint32_t by = 0; by < (uH + 3) / 4; ++by) {
      for (uint32_t bx = 0; bx < (uW + 3) / 4; ++bx) {
        uint8_t texels[16][3];
        for (uint32_t k = 0; k < 16; ++k) {
          uint32_t x = std::min(bx * 4 + k % 4, uW - 1), y = std::min(by * 4 + k / 4, uH - 1);
          std::memcpy(texels[k], &level[(size_t(y) * uW + x) * 3], 3);
        }
        // For a compressed format the pitch is the distance between rows of blocks, not rows of
        // texels, and a DXT5 block takes 16 bytes.
        EncodeNormalBlock(texels, static_cast<uint8_t*>(locked.pBits) + size_t(by) * locked.Pitch + bx * 16);
      }
    }
    pTexture->UnlockRect(i);
    // Must run before uW and uH are halved: it needs the size of the level it reads, and the next
    // pass needs the new pixels and the new size to agree.
    level = HalveNormals(level, uW, uH);
    uW = std::max(1u, uW / 2);
    uH = std::max(1u, uH / 2);
  }
  return pTexture;
}

// Unsigned arithmetic: width first, then height with the new width.
bool CTextureLowLevel::ClampToDevice(const uint8_t* pBytes, uint32_t uSize, uint32_t* pWidth, uint32_t* pHeight)
{
  D3DXIMAGE_INFO info;
  // An unreadable image reports a size of 0 x 0 and "not changed", so CreateFromBytes leaves the
  // size to D3DX.
  if (D3DXGetImageInfoFromFileInMemory(pBytes, uSize, &info) != S_OK) {
    *pWidth = *pHeight = 0;
    return false;
  }
  uint32_t uW = info.Width, uH = info.Height;
  bool bChanged = false;
  if (m_uMaxWidth && uW > m_uMaxWidth) {
    // A maximum of 0 means no limit. The height is scaled before uW is overwritten, since the
    // ratio needs the old width: 4096 x 1024 under a maximum width of 2048 becomes 2048 x 512. The
    // 64-bit product cannot overflow.
    uH = uint32_t(uint64_t(m_uMaxWidth) * uH / uW);
    uW = m_uMaxWidth;
    bChanged = true;
  }
  if (m_uMaxHeight && uH > m_uMaxHeight) {
    uW = uint32_t(uint64_t(m_uMaxHeight) * uW / uH);
    uH = m_uMaxHeight;
    bChanged = true;
  }
  *pWidth = uW;
  *pHeight = uH;
  return bChanged;
}

IDirect3DBaseTexture9* CTextureLowLevel::LoadNow(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  // Such a record is answered with whatever it holds, even null; no file is read for it.
  if (record.bCodeCreated)
    return record.pTexture;
  // Immediate records are left out because PollFileRead gives them their texture. A failed load
  // stores null, so the next call tries the file again.
  if (!record.pTexture && !record.bImmediate && !record.path.IsEmpty())
    record.pTexture = CreateTextureFromFile(record);
  return record.pTexture;
}

IDirect3DBaseTexture9* CTextureLowLevel::CreateTextureFromFile(TextureRecord& record)
{
  std::vector<uint8_t> bytes;
  std::string why;
  if (!m_Files.readAll(record.path.c_str(), bytes, &why)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "%s(%d) :[ERROR] %s: %s\n", __FILE__, __LINE__, record.path.c_str(),
                   why.c_str());
    return nullptr;
  }
  // Cube maps branch off here because CreateFromBytes makes only 2D textures. They are not clamped
  // to the device maximum.
  if (IsCubeName(record.path.c_str())) {
    IDirect3DCubeTexture9* pCube = nullptr;
    if (!m_pDevice || D3DXCreateCubeTextureFromFileInMemoryEx(m_pDevice, bytes.data(), UINT(bytes.size()),
                                                              D3DX_DEFAULT, 0, D3DPOOL_MANAGED, &pCube) != S_OK) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "LTLL: there are errors for '%s'\n", record.path.c_str());
      return nullptr;
    }
    return pCube;
  }
  return CreateFromBytes(record, bytes);
}

// Shared by the blocking load and by PollFileRead, so both treat normal maps and oversized images
// alike. Returns null on failure and leaves the record unchanged.
IDirect3DTexture9* CTextureLowLevel::CreateFromBytes(const TextureRecord& record, const std::vector<uint8_t>& bytes)
{
  uint32_t uW = 0, uH = 0;
  bool bClamped = ClampToDevice(bytes.data(), uint32_t(bytes.size()), &uW, &uH);
  if (std::strstr(record.path.c_str(), ".norm.tga")) {
    // Null is not final here: the same bytes then go through the ordinary load below.
    if (IDirect3DTexture9* pNormals = TryNormalMap(record, bytes, uW, uH))
      return pNormals;
  }
  IDirect3DTexture9* pTexture = nullptr;
  // An explicit size is passed only when the clamp changed it; otherwise D3DX derives the size
  // from the file.
  UINT uAskW = bClamped ? uW : D3DX_DEFAULT, uAskH = bClamped ? uH : D3DX_DEFAULT;
  if (!m_pDevice ||
      D3DXCreateTextureFromFileInMemoryEx(m_pDevice, bytes.data(), UINT(bytes.size()), uAskW, uAskH, D3DX_DEFAULT, 0,
                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0,
                                          nullptr, nullptr, &pTexture) != S_OK) {
    CR_PRINT(Corvel::g_chVistra, "LTLL: there are errors for '%s'\n", record.path.c_str());
    return nullptr;
  }
  return pTexture;
}

// A ".norm.tga" of uncompressed true colour becomes a DXT5 normal map; any
// other TGA is reported and loaded as an ordinary texture. The pixels must
// lie inside the file, and a map above the device maximum loads as an
// ordinary (resampled) texture rather than being read past its rows.
IDirect3DTexture9* CTextureLowLevel::TryNormalMap(const TextureRecord& record, const std::vector<uint8_t>& bytes,
                                                  uint32_t uWidth, uint32_t uHeight)
{
  // The length is tested first so that the header bytes read here and below exist. Image type 2 is
  // uncompressed true colour.
  if (bytes.size() < kTgaHead || bytes[2] != 2) {
    // Full screen, the text is cut to the message box's 256 characters.
    std::string message = Pelgin::Var::config::IsFullscreen ? "ERROR: " : "";
    message.append("Texture '").append(record.name.c_str());
    message.append("' can not be converted into normal map, TGA image is not RGB (maybe compressed?)!! Resave the "
                   "image as RGBA only!");
    if (Pelgin::Var::config::IsFullscreen)
      message.resize(std::min<size_t>(message.size(), 256));
    CR_PRINT_ERROR(Corvel::g_chVistra, "%s\n", message.c_str());
    return nullptr;
  }
  // Both sizes are 16-bit, low byte first: bytes 0 and 4 give 1024.
  uint32_t uFileW = bytes[12] | uint32_t(bytes[13]) << 8, uFileH = bytes[14] | uint32_t(bytes[15]) << 8;
  uint32_t uBytesPerPixel = bytes[16] / 8;
  size_t uFirst = kTgaHead + bytes[0];
  // The size passed in has been through ClampToDevice, so a difference from the header's own size
  // shows that the map was shrunk.
  if (uWidth != uFileW || uHeight != uFileH || uFirst + size_t(uFileW) * uFileH * uBytesPerPixel > bytes.size())
    return nullptr;
  // Bit 0x20 of the descriptor marks rows stored top first; when it is clear, the rows run
  // bottom-up and must be flipped.
  return CreateNormalMapTexture(bytes.data() + uFirst, uWidth, uHeight, uBytesPerPixel, !(bytes[17] & 0x20));
}

void CTextureLowLevel::StartFileRead(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  uint32_t uRead = SelectedReader().GetFileReader()->RequestFile(record.path.c_str(), &record.file);
  // The file reader uses 0 for a refused request, while records use -1 for "no read". bFileRead
  // then tells CancelRecordRead which reader the number belongs to.
  record.nRead = uRead == 0 ? -1 : int32_t(uRead);
  record.bFileRead = record.nRead != -1;
  if (record.nRead == -1) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Could not load texture %s\n", record.name.c_str());
    return;
  }
  // A handle whose read is started again while it is still listed is not added twice.
  if (std::find(m_PendingReads.begin(), m_PendingReads.end(), h) == m_PendingReads.end())
    m_PendingReads.push_back(h);
}

// A read that fails leaves the record without a texture (draws fall back to
// the error texture) and is not started again every frame.
void CTextureLowLevel::PollFileRead(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  if (!record.bImmediate || record.nRead == -1)
    return;
  int32_t nStatus = SelectedReader().GetFileReader()->GetStatus(uint32_t(record.nRead));
  if (nStatus == Corvel::AsyncRead::STATUS_PENDING)
    return;
  // A finished read without a buffer, or without a device to create on, falls through to the
  // failure path below.
  if (nStatus == Corvel::AsyncRead::STATUS_DONE && record.file.pData && m_pDevice) {
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(record.file.pData),
                               static_cast<uint8_t*>(record.file.pData) + record.file.uSize);
    if (IDirect3DTexture9* pTexture = CreateFromBytes(record, bytes)) {
      // The size is taken from the created texture rather than the file, because clamping may have
      // made it smaller.
      D3DSURFACE_DESC desc;
      pTexture->GetLevelDesc(0, &desc);
      record.nWidth = int32_t(desc.Width);
      record.nHeight = int32_t(desc.Height);
      record.uFormat = desc.Format;
      record.nMipLevels = 0x7fffffff;
      record.bDescribed = true;
      record.pTexture = pTexture;
    }
  }
  // One of pTexture and bReadFailed is now set, which is what lets ProcessPendingReads drop the
  // handle.
  record.bReadFailed = record.pTexture == nullptr;
  // Reached on success and failure alike: the texture was built from a copy of the bytes, so the
  // read buffer is no longer needed. Clearing record.file leaves no pointer to freed memory.
  Corvel::MemFree(record.file.pData);
  record.file = {};
  record.nRead = -1;
  record.bFileRead = false;
}

void CTextureLowLevel::ProcessPendingReads()
{
  // The index advances only past entries that stay. A finished one is overwritten by the last,
  // which is then polled in the same slot: with 5, 8, 9 and 5 finished, the list becomes 9, 8 and
  // 9 is next. The order of the list is not kept.
  for (size_t i = 0; i < m_PendingReads.size();) {
    int32_t h = m_PendingReads[i];
    PollFileRead(h);
    const TextureRecord& record = m_Records[size_t(h)];
    if (record.pTexture || record.bReadFailed) {
      m_PendingReads[i] = m_PendingReads.back();
      m_PendingReads.pop_back();
    } else {
      ++i;
    }
  }
}

// Creates the texture at the header's size and format without filling it; the pixels need a
// separate read. Returns true at once if the record already has a texture.
bool CTextureLowLevel::CreateTextureFromHeader(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  if (record.pTexture)
    return true;
  const TextureHeader* pHeader = nullptr;
  if (!m_pHeaders->FindHeader(record.path, &pHeader)) {
    CR_PRINT(Corvel::g_chVistra, "DDS header not found for %s\n", record.path.c_str());
    return false;
  }
  // The description is stored before creation is tried, so it stays on the record even if the
  // device refuses, and the failure message prints from it.
  record.nWidth = int32_t(pHeader->uWidth);
  record.nHeight = int32_t(pHeader->uHeight);
  record.uFormat = pHeader->uFormat;
  record.nMipLevels = 0x7fffffff;
  record.bDescribed = true;
  IDirect3DTexture9* pTexture = nullptr;
  if (!m_pDevice || m_pDevice->CreateTexture(pHeader->uWidth, pHeader->uHeight, pHeader->uMipCount, 0,
                                             D3DFORMAT(pHeader->uFormat), D3DPOOL_MANAGED, &pTexture,
                                             nullptr) != S_OK) {
    CR_PRINT(Corvel::g_chVistra, "Failed to create texture for file %s (%dx%d %s, %d mips)\n", record.path.c_str(),
             record.nWidth, record.nHeight, GetFormatName(record.uFormat), int32_t(pHeader->uMipCount));
    return false;
  }
  // The same texture under two types: reads of DDS data need the 2D pointer, draws the base one.
  record.pTexture2D = pTexture;
  record.pTexture = pTexture;
  return true;
}

// Decides whether the file at path can be read into the record's texture. Null means yes;
// otherwise the text names the obstacle.
const char* CTextureLowLevel::VerifyCustomLoad(int32_t h, Corvel::StrID path)
{
  if (path.IsEmpty())
    return "Path Not Found";
  const TextureHeader* pHeader = nullptr;
  if (!m_pHeaders->GetHeader(path, &pHeader))
    return "No texture header";
  TextureRecord& record = m_Records[size_t(h)];
  // A record without a texture gets an empty one shaped by the header, so the size comparison
  // below then holds by construction.
  if (!record.pTexture) {
    IDirect3DTexture9* pTexture = nullptr;
    if (IsCubeName(path.c_str()) || !m_pDevice ||
        m_pDevice->CreateTexture(pHeader->uWidth, pHeader->uHeight, pHeader->uMipCount, 0,
                                 D3DFORMAT(pHeader->uFormat), D3DPOOL_MANAGED, &pTexture, nullptr) != S_OK)
      return "CreateTexture failed";
    record.pTexture2D = pTexture;
    record.pTexture = pTexture;
    record.nWidth = int32_t(pHeader->uWidth);
    record.nHeight = int32_t(pHeader->uHeight);
    record.nMipLevels = int32_t(pHeader->uMipCount);
    record.uFormat = pHeader->uFormat;
  }
  // The read fills the existing texture in place, so width, height and level count must all match:
  // a 1024 x 1024 file is refused for a 512 x 512 texture.
  if (record.nWidth == int32_t(pHeader->uWidth) && record.nHeight == int32_t(pHeader->uHeight) &&
      record.nMipLevels == int32_t(pHeader->uMipCount)) {
    if (record.uFormat != pHeader->uFormat)
      return "Texture format differs";
    return record.nRead != -1 ? "Texture in use" : nullptr;
  }
  CR_PRINT(Corvel::g_chVistra,
           "ERROR: VerifyCustomLoad() won't load '%s' (%d,%d,%d) because of different sizes: (%d,%d,%d)\n",
           path.c_str(), int32_t(pHeader->uWidth), int32_t(pHeader->uHeight), int32_t(pHeader->uMipCount),
           record.nWidth, record.nHeight, record.nMipLevels);
  return "Texture size differs";
}

const char* CTextureLowLevel::ReloadNowAndWait(int32_t h, const char* pPath)
{
  Corvel::StrID path = ResolvePath(pPath);
  if (path.IsEmpty())
    return "Path Not Found";
  TextureRecord& record = m_Records[size_t(h)];
  // The file already in place counts as success and is not read again.
  if (path == record.path)
    return nullptr;
  // Has to come before pTexture2D is used, since it may be what creates that texture.
  if (const char* pWhy = VerifyCustomLoad(h, path))
    return pWhy;
  if (!ReadDDSAndWait(path.c_str(), record.pTexture2D))
    return "LoadTexture failed";
  // Changed only after a successful read, so after a failure the same path can be asked for again
  // without being taken as already loaded.
  record.path = path;
  return nullptr;
}

int32_t CTextureLowLevel::StartDDSRead(const char* pPath, IDirect3DTexture9* pTexture)
{
  // ReadDDSAndWait calls this with the lock already held, so the mutex must be recursive.
  std::lock_guard<std::recursive_mutex> lock(m_StoreLock);
  Corvel::StrID path = ResolvePath(pPath);
  return SelectedReader().StartRead(path.c_str(), pTexture, true);
}

int32_t CTextureLowLevel::StartCubeRead(const char* pPath, IDirect3DCubeTexture9* pCube)
{
  std::lock_guard<std::recursive_mutex> lock(m_StoreLock);
  Corvel::StrID path = ResolvePath(pPath);
  return SelectedReader().StartCubeRead(path.c_str(), pCube);
}

bool CTextureLowLevel::ReadDDSAndWait(const char* pPath, IDirect3DTexture9* pTexture)
{
  std::lock_guard<std::recursive_mutex> lock(m_StoreLock);
  int32_t nRead = StartDDSRead(pPath, pTexture);
  // Status 1 means still reading and 2 means finished well; any other value ends the wait as a
  // failure. A read that never started skips the loop. The store lock is held for the whole wait,
  // so other threads needing it wait too.
  int32_t nStatus = 1;
  while (nRead != -1 && (nStatus = PollDDSRead(nRead)) == 1)
    std::this_thread::yield();
  return nRead != -1 && nStatus == 2;
}

int32_t CTextureLowLevel::PollDDSRead(int32_t nRead) { return SelectedReader().Poll(nRead); }

void CTextureLowLevel::CancelDDSRead(int32_t nRead) { SelectedReader().Cancel(nRead); }

// A whole-file read has its own numbers: it is cancelled in the file reader
// (which waits for a read in progress), and a buffer it already made is freed.
void CTextureLowLevel::CancelRecordRead(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  if (record.nRead == -1)
    return;
  if (record.bFileRead) {
    // The cancel must come before the free, or the reader could still be writing into the buffer.
    SelectedReader().GetFileReader()->Cancel(uint32_t(record.nRead));
    Corvel::MemFree(record.file.pData);
    record.file = {};
    record.bFileRead = false;
  } else {
    CancelDDSRead(record.nRead);
  }
  record.nRead = -1;
}

} // namespace Vistra
