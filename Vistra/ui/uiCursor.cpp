// Mouse cursors: hotspot side images, system cursors built from images and
// cached by name, and the renderer's own cursor quad.
#include "Vistra/ui/uiCursor.h"

#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osCursor.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiImages.h"

namespace Vistra {

using namespace vd3d;

// Also the cache key under which InitCursor adopts its probe, so a later request for this name
// needs no new build.
const char* const kDefaultCursorImage = "Common/ui/cursor.tga";

namespace {

// Upper limit for a mask made by CreateAlphaMask: 128x64 takes 16 * 64 = 1024 bytes and just fits,
// while 128x65 is turned down.
constexpr size_t kMaxMaskBytes = 1024;

bool FocusedAndShown()
{
  // The off-screen window never gets focus events; it counts as focused.
  const bool bFocused = Corvel::Terminal::HasFocus() || !Corvel::OS::Cursor::HasSystemCursors();
  return bFocused && !Corvel::Terminal::IsMinimized();
}

// Never null, since SetCursorActivityTest puts FocusedAndShown in place of null; DXCursor::Update
// calls it without a check.
std::atomic<CursorActivityTest> g_ActivityTest{&FocusedAndShown};
// Null before InitCursor and after DoneCursors. In between it points to one of the two static
// cursors, so nobody deletes it.
std::atomic<Cursor*> g_pEngineCursor{nullptr};
std::mutex g_RequestLock;
std::string g_strRequested; // under g_RequestLock: the application's last choice

// The tests run left to right and stop at the first failure, so a null or empty name never reaches
// the file system. True also promises a width and height above zero, which callers rely on.
bool ReadImage(const char* pName, std::vector<uint32_t>& pixels, int32_t& nWidth, int32_t& nHeight)
{
  std::vector<uint8_t> data;
  return pName && *pName && UIL::ReadFile(pName, data) &&
         UIL::DecodeImageArgb(data.data(), data.size(), pixels, nWidth, nHeight) && nWidth > 0 && nHeight > 0;
}

bool EndsWith(const std::string& text, const char* pEnd)
{
  const size_t n = std::strlen(pEnd);
  // The size test comes first, because the subtraction would wrap round for a text shorter than
  // the ending. Case matters.
  return text.size() >= n && text.compare(text.size() - n, n, pEnd) == 0;
}

// The two-colour form for a system without colour cursors: opaque where the
// transparency mask says so, white where the colour bytes average 128 or more.
void* CreateMonochromeCursor(const std::vector<uint32_t>& pixels, int32_t nWidth, int32_t nHeight, uint32_t uHotX,
                             uint32_t uHotY)
{
  std::vector<uint8_t> alpha;
  if (!CreateAlphaMask(pixels.data(), nWidth, nHeight, alpha))
    return nullptr;
  const std::vector<uint8_t> rgb = PackRGB24(pixels.data(), nWidth, nHeight);
  // The two row sizes differ: alpha rows are padded to 16 bits, the output rows to 8. For a width
  // of 20 that is 4 bytes against 3, so each buffer must be indexed with its own.
  const int32_t nAlphaRow = (nWidth + 15) / 16 * 2, nRow = (nWidth + 7) / 8;
  std::vector<uint8_t> data(size_t(nRow) * size_t(nHeight), 0), mask(data.size(), 0);
  for (int32_t y = 0; y < nHeight; ++y) {
    for (int32_t x = 0; x < nWidth; ++x) {
      const uint8_t bit = uint8_t(0x80u >> (x & 7));
      // A set bit in the alpha mask means transparent, the reverse of the mask built here, where a
      // set bit means opaque.
      const bool bClear = alpha[size_t(y * nAlphaRow + x / 8)] & bit;
      const uint8_t* c = &rgb[(size_t(y) * size_t(nWidth) + size_t(x)) * 3];
      // The average does not depend on the order of the colour bytes. A sum of 384 gives 128 and
      // counts as white, 383 gives 127 and counts as black.
      const bool bWhite = (c[0] + c[1] + c[2]) / 3 >= 128;
      if (!bClear)
        mask[size_t(y * nRow + x / 8)] |= bit;
      // A pixel thus ends up in one of three states: both bits clear is transparent, mask alone is
      // white, mask and data together is black.
      if (!bClear && !bWhite)
        data[size_t(y * nRow + x / 8)] |= bit;
    }
  }
  // The width passed is that of the padded row, 24 for an image 20 wide. The extra columns were
  // never set in the mask, so they stay transparent.
  return Corvel::OS::Cursor::CreateMonochrome(data.data(), mask.data(), nRow * 8, nHeight, int32_t(uHotX),
                                              int32_t(uHotY));
}

} // namespace

// "a/b.tga" becomes "a/b.hotspot"; a name with another ending comes back unchanged. Null gives an
// empty name, which ReadImage turns down.
std::string GetHotspotFileName(const char* pImage)
{
  std::string name = pImage ? pImage : "";
  if (EndsWith(name, ".tga") || EndsWith(name, ".dds"))
    name.replace(name.size() - 4, 4, ".hotspot");
  return name;
}

// The hotspot is the average position of the pixels whose colour is not black; alpha is ignored.
// Marks at (4, 6) and (7, 7) give 11 / 2 = 5 and 13 / 2 = 6, rounded down. An image with no marks
// gives (0, 0).
void FindHotspot(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, uint32_t& uX, uint32_t& uY)
{
  uint64_t uSumX = 0, uSumY = 0, uCount = 0;
  for (int32_t y = 0; y < nHeight; ++y)
    for (int32_t x = 0; x < nWidth; ++x)
      if (pArgb[size_t(y) * size_t(nWidth) + size_t(x)] & 0x00FFFFFFu) {
        uSumX += uint64_t(x);
        uSumY += uint64_t(y);
        ++uCount;
      }
  uX = uCount ? uint32_t(uSumX / uCount) : 0;
  uY = uCount ? uint32_t(uSumY / uCount) : 0;
}

void GetCursorHotspot(const char* pImage, uint32_t& uX, uint32_t& uY)
{
  // Set first, so a missing or unreadable side image leaves the hotspot in the top left corner.
  uX = uY = 0;
  std::vector<uint32_t> pixels;
  int32_t nWidth = 0, nHeight = 0;
  if (ReadImage(GetHotspotFileName(pImage).c_str(), pixels, nWidth, nHeight))
    FindHotspot(pixels.data(), nWidth, nHeight, uX, uY);
}

// Writes one bit per pixel, set where alpha is below 128, with the leftmost pixel in the highest
// bit: x = 10 goes to byte 1, bit 0x20. False for an empty image or one over kMaxMaskBytes, and
// the mask is then left untouched.
bool CreateAlphaMask(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, std::vector<uint8_t>& mask)
{
  if (nWidth <= 0 || nHeight <= 0)
    return false;
  // Rows are padded to whole 16-bit words, so a width of 20 takes 4 bytes.
  const size_t uRow = size_t(nWidth + 15) / 16 * 2;
  if (uRow * size_t(nHeight) > kMaxMaskBytes)
    return false;
  mask.assign(uRow * size_t(nHeight), 0);
  for (int32_t y = 0; y < nHeight; ++y)
    for (int32_t x = 0; x < nWidth; ++x)
      if ((pArgb[size_t(y) * size_t(nWidth) + size_t(x)] >> 24) < 128)
        mask[size_t(y) * uRow + size_t(x) / 8] |= uint8_t(0x80u >> (x & 7));
  return true;
}

// The lowest byte of each pixel goes first, so 0xFF102030 is stored as 30 20 10 and the alpha is
// dropped. A size that is not positive gives an empty result.
std::vector<uint8_t> PackRGB24(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight)
{
  const size_t uCount = nWidth > 0 && nHeight > 0 ? size_t(nWidth) * size_t(nHeight) : 0;
  std::vector<uint8_t> out(uCount * 3);
  for (size_t i = 0; i < uCount; ++i) {
    out[i * 3] = uint8_t(pArgb[i]);
    out[i * 3 + 1] = uint8_t(pArgb[i] >> 8);
    out[i * 3 + 2] = uint8_t(pArgb[i] >> 16);
  }
  return out;
}

// Tries the colour form first and falls back to two colours when the system refuses it. The caller
// owns the handle, and null means that the image could not be read or both forms failed.
void* CreateCursorFromImage(const char* pImage)
{
  std::vector<uint32_t> pixels;
  int32_t nWidth = 0, nHeight = 0;
  if (!ReadImage(pImage, pixels, nWidth, nHeight))
    return nullptr;
  uint32_t uHotX = 0, uHotY = 0;
  GetCursorHotspot(pImage, uHotX, uHotY);
  void* pCursor = Corvel::OS::Cursor::CreateColour(pixels.data(), nWidth, nHeight, int32_t(uHotX), int32_t(uHotY));
  return pCursor ? pCursor : CreateMonochromeCursor(pixels, nWidth, nHeight, uHotX, uHotY);
}

// --- the system cursor ---

void WINCursor::SetImage(const char* pName) { m_Pending.store(Corvel::StrID(pName ? pName : "")); }

void WINCursor::Update()
{
  // The exchange takes the request and clears it in one step, so a name set meanwhile is kept for
  // the next call. Of several names set between two calls only the last is used, and an empty one
  // changes nothing.
  const Corvel::StrID pending = m_Pending.exchange(Corvel::StrID());
  if (!pending.IsEmpty()) {
    auto it = m_Cache.find(pending);
    if (it != m_Cache.end()) {
      m_pCurrent = it->second;
    } else {
      // Counts attempts, so failed builds are included but cache hits are not.
      ++m_uBuilds;
      m_pCurrent = CreateCursorFromImage(pending.c_str());
      // A failure is not cached: a later request tries again.
      if (m_pCurrent)
        m_Cache.emplace(pending, m_pCurrent);
    }
  }
  // Set on every call, even when no new image was requested.
  Corvel::OS::Cursor::Set(m_pCurrent);
}

// Takes over the handle in either case: emplace does not replace an existing entry, so when the
// name is already cached the new handle is freed and the cached one stays in use.
void WINCursor::Adopt(Corvel::StrID name, void* pCursor)
{
  if (pCursor && !m_Cache.emplace(name, pCursor).second)
    Corvel::OS::Cursor::Free(pCursor);
}

void WINCursor::Free()
{
  // The system must let go of the cursor before its handle is freed below. A non-null m_pCurrent
  // is always one of the cached handles, so clearing the cache covers it too.
  if (m_pCurrent)
    Corvel::OS::Cursor::Set(nullptr);
  for (auto& entry : m_Cache)
    Corvel::OS::Cursor::Free(entry.second);
  m_Cache.clear();
  m_pCurrent = nullptr;
  m_Pending.store(Corvel::StrID());
}

// --- the renderer cursor ---

void DXCursor::SetImage(const char* pName)
{
  // The name is a string and not a single atomic value, so it needs the lock. Null is stored as
  // empty, which TakePending treats as no request.
  std::lock_guard<std::mutex> guard(m_PendingLock);
  m_strPending = pName ? pName : "";
}

void DXCursor::TakePending(TextureManager& textures)
{
  std::string pending;
  {
    std::lock_guard<std::mutex> guard(m_PendingLock);
    // The swap keeps the lock short: the texture lookup and the reading of the hotspot file happen
    // outside it, so SetImage does not wait for them.
    pending.swap(m_strPending);
  }
  if (pending.empty())
    return;
  m_nTexture = textures.GetTextureHandle(pending.c_str());
  // The hotspot file is read only when the handle differs from the last one, so asking for the
  // same image again costs no file access.
  if (m_nTexture != m_nPrevious) {
    m_nPrevious = m_nTexture;
    GetCursorHotspot(pending.c_str(), m_uHotX, m_uHotY);
    ++m_uHotspotReads;
    CR_PRINT(Corvel::g_chVistra, "cursor: %s drawn by the renderer, hotspot (%u,%u)\n", pending.c_str(),
             unsigned(m_uHotX), unsigned(m_uHotY));
  }
}

void DXCursor::BuildQuad(int32_t nMouseX, int32_t nMouseY, int32_t nWidth, int32_t nHeight, CursorVertex out[6]) const
{
  // Moves the quad so that the hotspot lies on the mouse position. Mouse (100, 50), hotspot (4, 6)
  // and a 32x32 image give corners (96, 44) and (128, 76).
  const float x0 = float(nMouseX - int32_t(m_uHotX)), y0 = float(nMouseY - int32_t(m_uHotY));
  const float x1 = x0 + float(nWidth), y1 = y0 + float(nHeight);
  // Each vertex is x, y, z, the reciprocal w of 1 that screen-space vertices need, then u and v.
  // The triangles a-b-c and a-b-d wind in opposite directions, so Draw has to turn culling off.
  const CursorVertex a{x0, y1, 0, 1, 0, 1}, b{x1, y0, 0, 1, 1, 0}, c{x1, y1, 0, 1, 1, 1}, d{x0, y0, 0, 1, 0, 0};
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = a;
  out[4] = b;
  out[5] = d;
}

void DXCursor::Update()
{
  TextureManager* pTextures = m_pTextures.load();
  // Leaves before TakePending, so an image requested while the window is inactive waits until the
  // cursor is drawn again.
  if (!pTextures || !g_ActivityTest.load()())
    return;
  TakePending(*pTextures);
  if (m_nTexture < 0)
    return;
  int32_t nMouseX = 0, nMouseY = 0, nWidth = 0, nHeight = 0, nLevels = 0;
  if (Corvel::OS::Cursor::HasSystemCursors()) {
    Corvel::Terminal::GetCursorClientPos(nMouseX, nMouseY);
  } else {
    // No pointer to ask: the terminal's own record, which warps and motion events keep.
    const Corvel::Point mouse = Corvel::Terminal::GetMousePos();
    nMouseX = mouse.x;
    nMouseY = mouse.y;
  }
  pTextures->GetTextureSize(m_nTexture, &nWidth, &nHeight, &nLevels);
  CursorVertex quad[6];
  BuildQuad(nMouseX, nMouseY, nWidth, nHeight, quad);
  // Counted before the device is asked for, so it rises even when there is none to draw with.
  ++m_uDraws;
  if (IDirect3DDevice9* pDevice = RenderDevice::GetDevice())
    Draw(pDevice, *pTextures, quad);
}

// Sets every state it depends on, as it runs after other drawing. Afterwards only alpha blending
// and texture 0 are put back, so later code must set the other states for itself.
void DXCursor::Draw(IDirect3DDevice9* pDevice, TextureManager& textures, const CursorVertex quad[6])
{
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  pDevice->SetRenderState(D3DRS_FOGENABLE, 0);
  pDevice->SetRenderState(D3DRS_ZENABLE, 0);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The vertices carry no diffuse colour and Direct3D then uses opaque white, so the modulate
  // leaves the texture's colour unchanged.
  pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  pDevice->SetVertexShader(nullptr);
  pDevice->SetPixelShader(nullptr);
  pDevice->SetTexture(0, textures.GetDeviceTexture(m_nTexture));
  // XYZRHW positions are already in pixels, so the device's transforms do not apply to them.
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(CursorVertex));
  // Unbinding drops the reference the device holds on the texture.
  pDevice->SetTexture(0, nullptr);
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void DXCursor::Reset()
{
  SetImage(nullptr);
  // With both at -1, the first texture found after a reset counts as new and its hotspot is read
  // again.
  m_nTexture = m_nPrevious = -1;
  m_uHotX = m_uHotY = 0;
  m_uHotspotReads = m_uDraws = 0;
}

// --- the choice ---

void SetCursorActivityTest(CursorActivityTest test) { g_ActivityTest.store(test ? test : &FocusedAndShown); }

WINCursor& GetWINCursor()
{
  static WINCursor s_Cursor;
  return s_Cursor;
}

DXCursor& GetDXCursor()
{
  static DXCursor s_Cursor;
  return s_Cursor;
}

void SetGameCursorImage(const char* pName)
{
  // Storing the name and passing it on happen under one lock, which Chosen takes as well. A choice
  // made while the renderer starts is therefore seen by one side or the other and cannot fall in
  // between.
  std::lock_guard<std::mutex> guard(g_RequestLock);
  g_strRequested = pName ? pName : "";
  if (Cursor* pCursor = g_pEngineCursor.load())
    pCursor->SetImage(g_strRequested.c_str());
}

namespace {
// A choice made before the renderer started replaces the default image.
Cursor* Chosen(Cursor& cursor)
{
  std::lock_guard<std::mutex> guard(g_RequestLock);
  g_pEngineCursor.store(&cursor);
  if (!g_strRequested.empty())
    cursor.SetImage(g_strRequested.c_str());
  return &cursor;
}
} // namespace

// The system cursor is used only if the setting allows it, the platform has one and the default
// image can be built as a test. Otherwise the system pointer is hidden and the renderer draws its
// own.
Cursor* InitCursor(TextureManager* pTextures)
{
  GetDXCursor().SetTextureManager(pTextures);
  if (Pelgin::Var::config::UseDXCursor == 0 && Corvel::OS::Cursor::HasSystemCursors()) {
    if (void* pProbe = CreateCursorFromImage(kDefaultCursorImage)) {
      // The test cursor goes into the cache, which now owns it and frees it in WINCursor::Free.
      GetWINCursor().Adopt(Corvel::StrID(kDefaultCursorImage), pProbe);
      return Chosen(GetWINCursor());
    }
  }
  Corvel::Terminal::HideCursor();
  // Must come before Chosen: the last SetImage wins, so an earlier choice by the application
  // replaces this default.
  GetDXCursor().SetImage(kDefaultCursorImage);
  return Chosen(GetDXCursor());
}

Cursor* GetEngineCursor() { return g_pEngineCursor.load(); }


void DoneCursors()
{
  // Cleared first, so SetGameCursorImage stops passing names to a cursor that is being taken down.
  // The last name stays in g_strRequested, and a later InitCursor applies it again.
  g_pEngineCursor.store(nullptr);
  GetWINCursor().Free();
  GetDXCursor().SetTextureManager(nullptr);
  GetDXCursor().Reset();
}

} // namespace Vistra
