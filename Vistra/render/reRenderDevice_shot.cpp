// Plain screenshots: target 0 read back (scaled, cropped or one channel) and
// written as an image file, or captured into memory.
#include <cctype>
#include <cstring>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsTga.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdImageSave.h"
#include "Vistra/device/vdPixels.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reScreenshotState.h"

namespace Vistra {

using namespace vd3d;

// Logs the failed call's own text and leaves the enclosing function with false, so it fits only
// functions returning bool, at points where nothing local still needs releasing. Success codes
// other than S_OK pass.
#define SHOT_CHECK(call)                                                    \
  do {                                                                      \
    if (HRESULT hrShot = (call); FAILED(hrShot)) {                          \
      LogD3DError(hrShot, "%s(%d): %s\n", __FILE__, __LINE__, #call);       \
      return false;                                                         \
    }                                                                       \
  } while (0)

namespace {

constexpr BOOL FALSE = 0; // the logged call reads as its Direct3D text

// The largest rectangle of the output's aspect centred in W x H, in unsigned arithmetic.
RECT CentredSource(uint32_t W, uint32_t H, uint32_t uWidth, uint32_t uHeight)
{
  // Compares the aspects by cross-multiplication, which avoids rounding. For 1920 x 1080 to 1024 x
  // 1024 the source is the wider one: w = 1080, and the rectangle runs from x = 420 to 1500 at
  // full height.
  if (H * uWidth < W * uHeight) {
    uint32_t w = H * uWidth / uHeight;
    return RECT{int32_t((W - w) / 2), 0, int32_t((W + w) / 2), int32_t(H)};
  }
  // The source is taller or of equal aspect, so the full width is kept. For 1024 x 1024 to 1600 x
  // 900, h = 576 and the rectangle runs from y = 224 to 800.
  uint32_t h = W * uHeight / uWidth;
  return RECT{0, int32_t((H - h) / 2), int32_t(W), int32_t((H + h) / 2)};
}

// Byte 2 (red) of every 32-bit pixel of a system-memory surface into an A8 one.
bool CopyRedToAlpha(IDirect3DSurface9* os, IDirect3DSurface9* os2, uint32_t uWidth, uint32_t uHeight)
{
  D3DLOCKED_RECT src, dst;
  SHOT_CHECK(os->LockRect(&src, NULL, D3DLOCK_READONLY));
  // Written out instead of using SHOT_CHECK because the source is already locked and must be
  // unlocked before leaving.
  if (HRESULT hr = os2->LockRect(&dst, NULL, D3DLOCK_DISCARD); FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "os2->LockRect(&dst, NULL, D3DLOCK_DISCARD)");
    os->UnlockRect();
    return false;
  }
  for (uint32_t y = 0; y < uHeight; ++y) {
    // Rows are found through each surface's own pitch, which may be larger than the pixels of a
    // row need.
    const uint8_t* pFrom = static_cast<const uint8_t*>(src.pBits) + size_t(y) * src.Pitch;
    uint8_t* pTo = static_cast<uint8_t*>(dst.pBits) + size_t(y) * dst.Pitch;
    for (uint32_t x = 0; x < uWidth; ++x)
      pTo[x] = pFrom[x * 4 + 2];
  }
  SHOT_CHECK(os2->UnlockRect());
  SHOT_CHECK(os->UnlockRect());
  return true;
}

} // namespace

void ConvertRowTo32(D3DFORMAT format, const uint8_t* pRow, uint8_t* pOut, uint32_t uWidth)
{
  const FormatInfo* pInfo = FindFormat(format);
  // Pixels advance by the format's own size. An unknown format, a block-compressed one or one
  // without a size is stepped as 4 bytes.
  uint32_t uTexel = pInfo && !pInfo->bBlock && pInfo->uBlockBytes ? pInfo->uBlockBytes : 4;
  for (uint32_t x = 0; x < uWidth; ++x) {
    // Cleared for each pixel, so one that the decoder leaves unset comes out as zero rather than
    // as its neighbour's colour.
    D3DCOLOR c = 0;
    DecodeColor(format, pRow + size_t(x) * uTexel, c);
    // On this platform the bytes land as blue, green, red, alpha. Copying them needs no alignment
    // of pOut.
    memcpy(pOut + size_t(x) * 4, &c, 4);
  }
}

// The copy of the source rectangle at the output size; false after the log line.
static bool CopyToOutputSize(IDirect3DDevice9* s_pDevice, IDirect3DSurface9* pDefaultRT, const D3DSURFACE_DESC& desc,
                             const Corvel::Box* pBox, uint32_t width, uint32_t height, IDirect3DSurface9*& rt)
{
  RECT srcrc;
  // The caller's box is taken as it is, without fitting it to the output's aspect, so the picture
  // may be stretched. Its max edges are exclusive and may equal the target's size.
  if (pBox) {
    srcrc = RECT{pBox->min.x, pBox->min.y, pBox->max.x, pBox->max.y};
    if (srcrc.left < 0 || srcrc.top < 0 || srcrc.right > int32_t(desc.Width) || srcrc.bottom > int32_t(desc.Height)) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "ERROR: WriteScreenshot() invalid source rectangle (%d,%d,%d,%d)\n",
                     srcrc.left, srcrc.top, srcrc.right, srcrc.bottom);
      return false;
    }
  } else {
    srcrc = CentredSource(desc.Width, desc.Height, width, height);
  }
  // From here on a failure can leave rt set, and the caller releases it. The target has no
  // multisampling, so the one StretchRect below resolves, crops and scales.
  SHOT_CHECK(s_pDevice->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, NULL));
  SHOT_CHECK(s_pDevice->StretchRect(pDefaultRT, &srcrc, rt, NULL, D3DTEXF_LINEAR));
  return true;
}

// The source copied into a system-memory surface of its size and format:
// the reusable one when it fits (with a reference more), else a new one.
static IDirect3DSurface9* SystemCopyOf(IDirect3DDevice9* s_pDevice, IDirect3DSurface9* pSource, D3DFORMAT format,
                                       uint32_t width, uint32_t height, IDirect3DSurface9* pReuse)
{
  IDirect3DSurface9* os = nullptr;
  D3DSURFACE_DESC reuse;
  // The match must be exact, since GetRenderTargetData cannot scale or convert.
  if (pReuse && pReuse->GetDesc(&reuse) == S_OK && reuse.Width == width && reuse.Height == height &&
      reuse.Format == format) {
    os = pReuse;
    // With this extra reference the caller releases the result in the same way whether it was
    // reused or new.
    os->AddRef();
  } else if (HRESULT hr = s_pDevice->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &os, NULL);
             FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__,
                "Vistra_CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &os, NULL)");
    return nullptr;
  }
  if (HRESULT hr = s_pDevice->GetRenderTargetData(pSource, os); FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "s_pDevice->GetRenderTargetData(rt, os)");
    // Also clears the pointer, so the return below reports the failure as null.
    SafeRelease(os);
  }
  return os;
}

// The red bytes of a 32-bit system copy in a new A8 scratch surface; the copy is released.
static IDirect3DSurface9* AlphaOnlyOf(IDirect3DDevice9* s_pDevice, IDirect3DSurface9* os, uint32_t width,
                                      uint32_t height)
{
  IDirect3DSurface9* os2 = nullptr;
  // Scratch surfaces are not bound by what the device supports, so A8 can be had here even where
  // the card does not offer it.
  if (HRESULT hr = s_pDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_A8, D3DPOOL_SCRATCH, &os2, NULL);
      FAILED(hr))
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__,
                "Vistra_CreateOffscreenPlainSurface(width, height, D3DFMT_A8, D3DPOOL_SCRATCH, &os2, NULL)");
  else if (!CopyRedToAlpha(os, os2, width, height))
    SafeRelease(os2);
  SafeRelease(os);
  return os2;
}

// Returns a readable surface whose one reference the caller must release, or null once the failure
// is logged. The frame goes through an optional copy on the card, then system memory, then
// optionally the reduction to red.
IDirect3DSurface9* RenderDevice::WriteScreenshot(const Corvel::Box* pBox, IDirect3DSurface9* pReuse, int32_t nWidth,
                                                 int32_t nHeight, bool bAlphaOnly)
{
  IDirect3DDevice9* s_pDevice = GetDevice();
  IDirect3DSurface9* pDefaultRT = GetRenderTargetSurface(0);
  D3DSURFACE_DESC desc;
  if (!s_pDevice || !pDefaultRT) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "WriteScreenshot: no back buffer\n");
    return nullptr;
  }
  if (HRESULT hr = pDefaultRT->GetDesc(&desc); FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "pDefaultRT->GetDesc(&desc)");
    return nullptr;
  }
  // An empty or inverted box counts as no box, so the centred source is used instead of an error.
  if (pBox && (pBox->max.x - pBox->min.x <= 0 || pBox->max.y - pBox->min.y <= 0))
    pBox = nullptr;
  // Only an unscaled, uncropped frame without multisampling can be read back directly;
  // GetRenderTargetData does not accept a multisampled source.
  bool bCopy = desc.MultiSampleType != D3DMULTISAMPLE_NONE || nWidth != 0 || nHeight != 0 || pBox;
  // Each size falls back to the frame's own when zero or negative. On a 1920 x 1080 frame, 640 x 0
  // becomes 640 x 1080 and cuts the middle 640 columns, while a box without sizes is enlarged to
  // the full frame.
  uint32_t width = bCopy && nWidth > 0 ? uint32_t(nWidth) : desc.Width;
  uint32_t height = bCopy && nHeight > 0 ? uint32_t(nHeight) : desc.Height;
  IDirect3DSurface9* rt = nullptr;
  if (bCopy && !CopyToOutputSize(s_pDevice, pDefaultRT, desc, pBox, width, height, rt)) {
    SafeRelease(rt);
    return nullptr;
  }
  IDirect3DSurface9* os = SystemCopyOf(s_pDevice, rt ? rt : pDefaultRT, desc.Format, width, height, pReuse);
  // The pixels are in system memory by now, so the copy on the card can go even when the read-back
  // failed.
  SafeRelease(rt);
  if (!os || !bAlphaOnly)
    return os;
  return AlphaOnlyOf(s_pDevice, os, width, height);
}

// An uncompressed TGA through the engine's writer: 32 bits a pixel, or 24
// of grey for a one-channel surface.
static Corvel::ErrorCategory SaveSurfaceAsTga(const char* pFileName, IDirect3DSurface9* ss)
{
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (ss->GetDesc(&desc) != S_OK || ss->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return "Internal screenshot failed";
  // An A8 surface comes from a one-channel shot. Its byte is written three times, so 0x80 becomes
  // the grey pixel 80 80 80.
  bool bGrey = desc.Format == D3DFMT_A8;
  uint32_t uBytes = bGrey ? 3 : 4;
  // The rows are packed without padding, as the writer gets no pitch.
  std::vector<uint8_t> rows(size_t(desc.Width) * desc.Height * uBytes);
  for (uint32_t y = 0; y < desc.Height; ++y) {
    const uint8_t* pIn = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    uint8_t* pOut = &rows[size_t(y) * desc.Width * uBytes];
    if (!bGrey) {
      ConvertRowTo32(desc.Format, pIn, pOut, desc.Width);
      continue;
    }
    for (uint32_t x = 0; x < desc.Width; ++x)
      memset(pOut + x * 3, pIn[x], 3);
  }
  // The surface can be unlocked before writing, since the rows hold their own copy of the pixels.
  ss->UnlockRect();
  return WriteEngineFile(pFileName, [&](Corvel::RCPtr<Corvel::IBlock>& file) {
    return Corvel::SaveToFile(rows.data(), file, desc.Width, desc.Height, uBytes * 8);
  });
}

// The window shows the back buffer's colour alone, so a picture of it is
// opaque: whatever the passes left in the alpha bytes (the sky's clear, a
// model drawn with its alpha masked off) is not part of what was on screen.
static bool MakeOpaque(IDirect3DSurface9* ss)
{
  D3DSURFACE_DESC desc;
  // Formats without this alpha byte, the one-channel A8 among them, are left alone and count as
  // success. Only a failed lock returns false.
  if (ss->GetDesc(&desc) != S_OK || desc.Format != D3DFMT_A8R8G8B8)
    return true;
  D3DLOCKED_RECT locked;
  if (ss->LockRect(&locked, nullptr, 0) != S_OK)
    return false;
  for (uint32_t y = 0; y < desc.Height; ++y) {
    uint8_t* pRow = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    for (uint32_t x = 0; x < desc.Width; ++x)
      pRow[size_t(x) * 4 + 3] = 0xFF;
  }
  ss->UnlockRect();
  return true;
}

const char* RenderDevice::Screenshot(const char* pFileName, int32_t nWidth, int32_t nHeight, const Corvel::Box* pBox)
{
  D3DXIMAGE_FILEFORMAT format;
  if (!ImageFileFormatOfName(pFileName, true, format)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Please specify one of *.png, *.tga or *.jpg for screenshot file name\n");
    return "unsupported file name";
  }
  bool bAlphaOnly = Pelgin::Var::vistra::ScreenShotA8;
  // Leaves before MakeOpaque, which a JPEG does not need because it stores no alpha.
  if (format == D3DXIFF_JPG)
    return SaveScreenshotJPG(pFileName, nWidth, nHeight, pBox, bAlphaOnly);
  IDirect3DSurface9* ss = WriteScreenshot(pBox, nullptr, nWidth, nHeight, bAlphaOnly);
  // A surface that could not be made opaque is dropped, so one null test covers this failure and a
  // failed read-back.
  if (ss && !MakeOpaque(ss))
    SafeRelease(ss);
  if (!ss)
    return "Internal screenshot failed";
  if (format == D3DXIFF_TGA) {
    Corvel::ErrorCategory err = SaveSurfaceAsTga(pFileName, ss);
    ss->Release();
    return err;
  }
  std::vector<uint8_t> bytes;
  HRESULT hr = D3DXSaveSurfaceToFileInMemory(&bytes, format, ss);
  // The encoded bytes no longer depend on the surface, so releasing it before the check serves
  // both outcomes.
  ss->Release();
  if (FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "D3DXSaveSurfaceToFileA(pFileName, format, ss, NULL, NULL)");
    return "Save surface to file";
  }
  // The caller logs a failure once, with the file's name.
  return WriteEngineFile(pFileName, bytes);
}

const char* RenderDevice::SaveScreenshotJPG(const char* pFileName, int32_t nWidth, int32_t nHeight,
                                            const Corvel::Box* pBox, bool bAlphaOnly)
{
  // The surface is always newly made, as no reusable one is passed, and it is released right after
  // encoding.
  IDirect3DSurface9* ss = WriteScreenshot(pBox, nullptr, nWidth, nHeight, bAlphaOnly);
  if (!ss)
    return "Internal screenshot failed";
  std::vector<uint8_t> bytes;
  HRESULT hr = D3DXSaveSurfaceToFileInMemory(&bytes, D3DXIFF_JPG, ss);
  ss->Release();
  if (FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, ss, NULL, NULL)");
    return "Save surface to file in memory";
  }
  return WriteEngineFile(pFileName, bytes);
}

void RenderDevice::CaptureScreenshot()
{
  // Zero sizes and no box give the frame at its own size. If the read-back or the lock fails, the
  // previous capture and its size stay as they were.
  IDirect3DSurface9* ss = WriteScreenshot(nullptr, nullptr, 0, 0, false);
  if (!ss)
    return;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  ScreenshotState& s = Shots();
  if (ss->GetDesc(&desc) == S_OK && ss->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    // Any other back-buffer format arrives as 32-bit pixels through its decoder.
    s.nCaptureWidth = int32_t(desc.Width);
    s.nCaptureHeight = int32_t(desc.Height);
    // Sized for tightly packed 32-bit rows: 1920 x 1080 takes 8,294,400 bytes. Readers can step by
    // width * 4 without knowing the surface's pitch.
    s.capture.assign(size_t(desc.Width) * desc.Height * 4, 0);
    // Both formats keep blue, green and red in the same bytes, so rows are copied whole. The
    // fourth byte is taken over as it is, since MakeOpaque is not run on captures.
    bool b32 = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
    for (uint32_t y = 0; y < desc.Height; ++y) {
      const uint8_t* pRow = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
      uint8_t* pOut = &s.capture[size_t(y) * desc.Width * 4];
      if (b32)
        memcpy(pOut, pRow, size_t(desc.Width) * 4);
      else
        ConvertRowTo32(desc.Format, pRow, pOut, desc.Width);
    }
    ss->UnlockRect();
  }
  ss->Release();
}

const std::vector<uint8_t>& RenderDevice::GetLastCapture(int32_t& nWidth, int32_t& nHeight) const
{
  // Gives the returned reference something lasting to point to before any screenshot state exists;
  // the size is then 0 x 0. Otherwise the reference is to the live buffer, which the next capture
  // overwrites.
  static const std::vector<uint8_t> s_None;
  nWidth = m_pShots ? m_pShots->nCaptureWidth : 0;
  nHeight = m_pShots ? m_pShots->nCaptureHeight : 0;
  return m_pShots ? m_pShots->capture : s_None;
}

#undef SHOT_CHECK

} // namespace Vistra
