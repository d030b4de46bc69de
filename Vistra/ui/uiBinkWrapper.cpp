// Movies drawn inside the UI: opening on the script side, textures,
// decoding, uploads of the changed regions and closing on the render thread.
#include "Vistra/ui/uiBinkWrapper.h"

#include <algorithm>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Every wrapper made; under the UI lock. "Open" wrappers hold a movie.
std::vector<BinkWrapper*>& Wrappers()
{
  // The list is built on first use and owns its wrappers: code that deletes one also takes it out
  // of the list under the same lock.
  static std::vector<BinkWrapper*> s_All;
  return s_All;
}

// The pointer is taken by reference and nulled, so a second release of the same slot does nothing
// and CreateTextures sees the slot as empty.
template <class T> void ReleaseTex(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

} // namespace

BinkWrapper* BinkWrapper::Create()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  BinkWrapper* p = new BinkWrapper();
  // The wrapper joins with m_bScriptHeld already true, so a CollectUnused that runs before the
  // script opens anything leaves it alone.
  Wrappers().push_back(p);
  return p;
}

// Reached from ReleaseFromScript, CloseAll and CollectUnused, which hold the UI lock. A wrapper
// may be deleted without a Close first, as its movie and textures go here.
BinkWrapper::~BinkWrapper()
{
  vmov::Close(m_pMovie);
  ReleaseTextures();
}

// The new movie is opened first and swapped in only if that worked, so a name that does not open
// leaves the current movie as it was. The swap puts the volume back to 100 percent and looping to
// off, so a script sets these after opening; the loop points carry over.
bool BinkWrapper::Open(const char* pName)
{
  if (Pelgin::Var::config::IsSafeMode || !pName)
    return false;
  uint32_t uFlags = vmov::OPEN_OWN_BUFFERS;
  if (!m_Tracks.empty()) {
    vmov::SetSoundTrack(uint32_t(m_Tracks.size()), m_Tracks.data());
    uFlags |= vmov::OPEN_SOUND_TRACKS;
  }
  vmov::Movie* pMovie = vmov::Open(pName, uFlags);
  if (!pMovie) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "movie %s not opened: %s\n", pName, vmov::GetError());
    return false;
  }
  // The file is opened before the lock is taken, so the render thread does not wait for it. The
  // swap itself needs the lock, because the draw pass uses the movie and its planes.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  // The last movie's textures go with it: they have its sizes, and once the
  // flag below is down nothing else would free them before a device reset.
  ReleaseTextures();
  vmov::Close(m_pMovie);
  m_pMovie = pMovie;
  vmov::GetSummary(*pMovie, m_Summary);
  vmov::GetFrameBuffersInfo(*pMovie, m_Buffers);
  // With m_bTextures down, the next EnsureTextures makes planes in the new sizes. Lowering
  // m_bCloseRequested drops a close meant for the previous movie, which would otherwise shut this
  // one.
  m_bTextures = m_bLocked = m_bLooping = m_bCloseRequested = false;
  m_nVolume = 32768;
  m_nFrame = int32_t(pMovie->FrameNum);
  m_uDecoded = 0;
  m_bOpen = true;
  return true;
}

void BinkWrapper::ReleaseFromScript()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  m_bCloseRequested = true;
  m_bScriptHeld = false;
  // Without a UI layer nothing draws or collects: the wrapper goes now.
  if (!UIL::IsInitialised()) {
    // The entry leaves the list before the delete, so no later walk meets a dead pointer. The
    // mutex is not part of the wrapper, so the guard can still unlock it afterwards, but no member
    // may be touched.
    std::vector<BinkWrapper*>& all = Wrappers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    delete this;
  }
}

void BinkWrapper::SetVolume(int32_t nPercent)
{
  // 32768 stands for 100 percent: 50 becomes 16384, and 250 is clamped to 200 and becomes 65536.
  // The value is only stored here; Update passes it to the movie with the next due frame.
  m_nVolume = int32_t(int64_t(std::clamp(nPercent, 0, 200)) * 32768 / 100);
}

void BinkWrapper::Pause(bool bPause)
{
  // The pointer is tested inside the lock, since Close nulls it under the same lock.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  if (m_pMovie)
    vmov::Pause(*m_pMovie, bPause ? 1 : 0);
}

void BinkWrapper::SetLoopPoints(int32_t nStart, int32_t nEnd)
{
  // Advance reads these, and only while looping is on. The default end of 0 matches no frame, as
  // frame numbers start at 1.
  m_nLoopStart = nStart;
  m_nLoopEnd = nEnd;
}

void BinkWrapper::GetLoopPoints(int32_t& nStart, int32_t& nEnd) const
{
  nStart = m_nLoopStart;
  nEnd = m_nLoopEnd;
}

Corvel::Point BinkWrapper::Measure() const
{
  if (!m_bOpen)
    return Corvel::Point(0, 0);
  return Corvel::Point(int32_t(m_Summary.uWidth), int32_t(m_Summary.uHeight));
}

Corvel::Point BinkWrapper::GetTextureSize() const
{
  // Close leaves m_Buffers filled, so this still gives the last movie's plane size after a close,
  // while Measure gives (0, 0).
  return Corvel::Point(int32_t(m_Buffers.uYWidth), int32_t(m_Buffers.uYHeight));
}

void BinkWrapper::GetFrameRate(uint32_t& uNum, uint32_t& uDiv) const
{
  // Without a movie the rate is 0/1, so dividing the two gives 0 and not a division by zero.
  uNum = m_bOpen ? m_Summary.uRateNum : 0;
  uDiv = m_bOpen ? m_Summary.uRateDiv : 1;
}

// Does nothing once the textures exist, so it can be called on every pass. A partial set is
// released at once and the flag stays down, so the next call starts again from nothing.
void BinkWrapper::EnsureTextures()
{
  if (m_bTextures || !m_pMovie || Pelgin::Var::config::IsSafeMode)
    return;
  if (CreateTextures())
    m_bTextures = true;
  else
    ReleaseTextures();
}

// Only empty slots are filled, so another call after a partial failure makes just the missing
// textures. A failure does not end the loop; it is reported in the result.
bool BinkWrapper::CreateTextures()
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice)
    return false;
  // Evicting the managed pool frees video memory before the default-pool textures below ask for
  // it.
  if (Pelgin::Var::vistra::EvictManagedAtCreate != 0)
    pDevice->EvictManagedResources();
  const vmov::FrameBuffers::Set& s = m_Buffers.Frames[0];
  const vmov::Plane* planes[4] = {&s.Y, &s.Cr, &s.Cb, &s.A};
  bool bOk = true;
  for (int i = 0; i < 4; ++i) {
    bool bLuma = i == 0 || i == 3;
    UINT w = bLuma ? m_Buffers.uYWidth : m_Buffers.uCWidth, h = bLuma ? m_Buffers.uYHeight : m_Buffers.uCHeight;
    // A system-memory plane is made only where the movie asks for one, but a drawn texture is made
    // for all four. UploadFrame skips a plane that lacks either.
    if (planes[i]->bAllocate && !m_pSystem[i])
      bOk &= SUCCEEDED(pDevice->CreateTexture(w, h, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &m_pSystem[i], nullptr));
    if (!m_pDrawn[i])
      bOk &= SUCCEEDED(pDevice->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, D3DFMT_L8, D3DPOOL_DEFAULT, &m_pDrawn[i],
                                              nullptr));
  }
  // New textures hold nothing: the next step decodes from the key frame.
  m_bResync = true;
  return bOk;
}

// m_bTextures is left alone on purpose: after a device loss it tells OnDeviceRestore which
// wrappers need their textures again. Open and Close lower it themselves.
void BinkWrapper::ReleaseTextures()
{
  for (int i = 0; i < 4; ++i) {
    ReleaseTex(m_pSystem[i]);
    ReleaseTex(m_pDrawn[i]);
  }
  m_bResync = true;
}

bool BinkWrapper::CloseIfRequested()
{
  // The flag stays up after the close, so later passes keep skipping the item until Open lowers
  // it.
  if (!m_bCloseRequested)
    return false;
  Close();
  return true;
}

void BinkWrapper::Close()
{
  // The lock is recursive, so a caller such as CloseAll may already hold it.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  if (m_pMovie) {
    ReleaseTextures();
    vmov::Close(m_pMovie);
  }
  m_pMovie = nullptr;
  m_bTextures = false;
  m_bOpen = false;
}

bool BinkWrapper::Bind(ID3DXEffect* pEffect, const UIL::UILShaderData& params)
{
  // The alpha plane is neither required nor bound here.
  if (!m_bTextures || !m_pMovie || !m_pDrawn[0] || !m_pDrawn[1] || !m_pDrawn[2])
    return false;
  // Decoding and uploading come before the draw, so it samples the frame that is due now.
  Update();
  // D3DX accepts a parameter name in place of a handle, which covers a shader whose handle was not
  // looked up.
  pEffect->SetTexture(params.hTexY ? params.hTexY : "tex_Y", m_pDrawn[0]);
  pEffect->SetTexture(params.hTexCr ? params.hTexCr : "tex_Cr", m_pDrawn[1]);
  pEffect->SetTexture(params.hTexCb ? params.hTexCb : "tex_Cb", m_pDrawn[2]);
  return true;
}

// Points the plane table at locked texture memory. A plane without a texture, or whose lock fails,
// keeps a null pBuffer, and UnlockFrameBuffers goes by that. The addresses can change with each
// lock, so callers register the buffers again every time.
void BinkWrapper::LockFrameBuffers()
{
  vmov::FrameBuffers::Set& s = m_Buffers.Frames[0];
  vmov::Plane* planes[4] = {&s.Y, &s.Cr, &s.Cb, &s.A};
  for (int i = 0; i < 4; ++i) {
    planes[i]->pBuffer = nullptr;
    D3DLOCKED_RECT locked{};
    // Without D3DLOCK_NO_DIRTY_UPDATE the lock would mark the whole texture as changed, and the
    // rects added in UploadFrame would save no copying.
    if (m_pSystem[i] && SUCCEEDED(m_pSystem[i]->LockRect(0, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE))) {
      planes[i]->pBuffer = static_cast<uint8_t*>(locked.pBits);
      planes[i]->uPitch = uint32_t(locked.Pitch);
    }
  }
  m_bLocked = true;
}

void BinkWrapper::UnlockFrameBuffers()
{
  vmov::FrameBuffers::Set& s = m_Buffers.Frames[0];
  vmov::Plane* planes[4] = {&s.Y, &s.Cr, &s.Cb, &s.A};
  for (int i = 0; i < 4; ++i) {
    if (m_pSystem[i] && planes[i]->pBuffer)
      m_pSystem[i]->UnlockRect(0);
    planes[i]->pBuffer = nullptr;
  }
  m_bLocked = false;
}

// Re-decodes from the key frame up to the frame last shown: what the lost
// textures held comes back before the step goes on.
void BinkWrapper::Resync()
{
  m_bResync = false;
  if (m_uDecoded == 0)
    return;
  vmov::Movie& movie = *m_pMovie;
  // True when Update has already moved on from the frame on show. With frame 120 shown and
  // FrameNum at 121, the planes are rebuilt up to 120 and NextFrame then steps on, so 120 is not
  // decoded a second time.
  bool bAdvanced = movie.FrameNum != m_uDecoded;
  LockFrameBuffers();
  vmov::RegisterFrameBuffers(movie, m_Buffers);
  vmov::Goto(movie, vmov::GetKeyFrame(movie, m_uDecoded, 0), 0);
  vmov::Goto(movie, m_uDecoded, 0);
  UnlockFrameBuffers();
  if (bAdvanced)
    vmov::NextFrame(movie);
  // The drawn textures are new and empty, so the changed regions of one frame would not fill them.
  m_bWholeUpload = true;
  UploadFrame();
}

void BinkWrapper::Update()
{
  vmov::Movie& movie = *m_pMovie;
  // Comes before the early returns, so a movie that has ended or is waiting also gets its picture
  // back after a device loss.
  if (m_bResync)
    Resync();
  // Without looping the last frame stays once it has been shown.
  if (!m_bLooping && movie.FrameNum == movie.Frames && m_uDecoded == movie.Frames)
    return;
  // Not due yet: the drawn textures keep the frame they have.
  if (vmov::Wait(movie) != 0)
    return;
  vmov::SetVolume(movie, 0, m_nVolume);
  LockFrameBuffers();
  vmov::RegisterFrameBuffers(movie, m_Buffers);
  vmov::DoFrame(movie);
  // When decoding lags behind, late frames are decoded but not uploaded one by one. The planes
  // stay locked throughout, which Advance sees from m_bLocked. Without looping the catch-up stops
  // at the last frame, so a movie of 100 frames never steps past 100.
  while (vmov::ShouldSkip(movie)) {
    if (!m_bLooping && movie.FrameNum >= movie.Frames)
      break;
    Advance();
    vmov::DoFrame(movie);
  }
  UnlockFrameBuffers();
  // Must follow the unlock, as UpdateTexture cannot copy from a locked texture.
  UploadFrame();
  // Recorded before Advance changes FrameNum, so m_uDecoded names the frame just uploaded; Resync
  // depends on that.
  m_uDecoded = movie.FrameNum;
  m_nFrame = int32_t(movie.FrameNum);
  if (m_bLooping || movie.FrameNum < movie.Frames)
    Advance();
}

// The next frame, or back to the loop start once the loop end was reached.
void BinkWrapper::Advance()
{
  vmov::Movie& movie = *m_pMovie;
  // With loop points 10 and 50, Advance jumps to 10 once frame 50 is done. A start of 0 is raised
  // to 1, the first frame.
  if (m_bLooping && int32_t(movie.FrameNum) == m_nLoopEnd.load()) {
    // In the catch-up loop of Update the planes are already locked, at its end they are not. Only
    // a lock taken here is undone here.
    bool bLock = !m_bLocked;
    if (bLock)
      LockFrameBuffers();
    vmov::RegisterFrameBuffers(movie, m_Buffers);
    vmov::Goto(movie, uint32_t(std::max(1, m_nLoopStart.load())), 0);
    if (bLock)
      UnlockFrameBuffers();
    // The jump rewrote more than the next frame's rects.
    m_bWholeUpload = true;
    return;
  }
  vmov::NextFrame(movie);
}

// Marks the changed regions on the system-memory planes (halved for chroma)
// and copies them to the drawn textures.
void BinkWrapper::UploadFrame()
{
  // Without a device nothing is copied, and m_bWholeUpload stays set for the next call.
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice)
    return;
  int32_t n = m_bWholeUpload ? 1 : vmov::GetRects(*m_pMovie, 0);
  for (int32_t r = 0; r < n; ++r) {
    vmov::Rect rect = m_bWholeUpload ? vmov::Rect{0, 0, int32_t(m_Summary.uWidth), int32_t(m_Summary.uHeight)}
                                     : m_pMovie->FrameRects[r];
    RECT luma{rect.nLeft, rect.nTop, rect.nLeft + rect.nWidth, rect.nTop + rect.nHeight};
    // Chroma planes have half the size each way: a luma rect (16, 32, 48, 64) becomes (8, 16, 24,
    // 32).
    RECT chroma{luma.left >> 1, luma.top >> 1, luma.right >> 1, luma.bottom >> 1};
    for (int i = 0; i < 4; ++i)
      if (m_pSystem[i])
        m_pSystem[i]->AddDirtyRect(i == 0 || i == 3 ? &luma : &chroma);
  }
  m_bWholeUpload = false;
  // One call per plane copies all the regions marked above from system memory to the drawn
  // texture.
  for (int i = 0; i < 4; ++i)
    if (m_pSystem[i] && m_pDrawn[i])
      pDevice->UpdateTexture(m_pSystem[i], m_pDrawn[i]);
}

void BinkWrapper::OnDeviceLost()
{
  // Whatever is alive goes, whether or not it is to come back after the reset.
  ReleaseTextures();
}

bool BinkWrapper::OnDeviceRestore()
{
  return !m_bTextures || CreateTextures();
}

void BinkWrapper::CloseAll()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  std::vector<BinkWrapper*>& all = Wrappers();
  for (BinkWrapper* p : all)
    p->Close();
  // What scripts still hold stays (closed, empty) until their objects go.
  auto unused = std::stable_partition(all.begin(), all.end(), [](BinkWrapper* p) { return p->m_bScriptHeld.load(); });
  // stable_partition keeps the unused pointers whole behind the split. std::remove_if would leave
  // that tail unspecified, and the deletes need it.
  for (auto it = unused; it != all.end(); ++it)
    delete *it;
  all.erase(unused, all.end());
}

void BinkWrapper::AllDeviceLost()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  for (BinkWrapper* p : Wrappers())
    p->OnDeviceLost();
}

bool BinkWrapper::AllDeviceRestore()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  // The &= below does not short-circuit, so one failed wrapper does not keep the rest from being
  // restored.
  bool bOk = true;
  for (BinkWrapper* p : Wrappers())
    bOk &= p->OnDeviceRestore();
  return bOk;
}

// Draw commands hold bare pointers, so a wrapper its script has dropped must live on while the
// list still names it. The destructor closes the movie if that has not happened yet.
void BinkWrapper::CollectUnused(const std::vector<UIL::Command>& commands)
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  std::vector<BinkWrapper*>& all = Wrappers();
  auto used = [&](BinkWrapper* p) {
    if (p->m_bScriptHeld)
      return true;
    for (const UIL::Command& c : commands)
      if (c.m_nKind == UIL::kMovie && c.m_pObject == p)
        return true;
    return false;
  };
  auto unused = std::stable_partition(all.begin(), all.end(), used);
  for (auto it = unused; it != all.end(); ++it)
    delete *it;
  all.erase(unused, all.end());
}

size_t BinkWrapper::GetLiveCount()
{
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  return Wrappers().size();
}

namespace UIL {

// pMovie must not be null, as its plane size becomes the source box. The command keeps the bare
// pointer, which CollectUnused looks for.
void AddMovieFrame(const Corvel::Box& dest, BinkWrapper* pMovie, uint32_t uColor, uint8_t nDesat)
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  Command c = MakeStateCommand(kMovie, uColor, nDesat);
  c.m_nBlend = 1;
  c.m_pObject = pMovie;
  c.m_dest = dest;
  Corvel::Point size = pMovie->GetTextureSize();
  c.m_src = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(size.x, size.y));
  AppendCommand(c);
  // The lock is still held, so the last command is the one just appended. ClearSecond is called
  // whether or not a second texture was named.
  if (d.state.secondName[0])
    d.commands.back().m_nSecondTex = ResolveSecond(c.m_src);
  ClearSecond();
}

} // namespace UIL

} // namespace Vistra
