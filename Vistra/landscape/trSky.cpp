// The sky's switching protocol and its sprite list.
#include "Vistra/landscape/trSky.h"

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <numbers>

#include "Pelgin/game/gameConsole.h"

namespace Vistra {

namespace {

__attribute__((format(printf, 1, 2))) void SkyConsoleError(const char* pFormat, ...)
{
  char text[1024];
  va_list args;
  va_start(args, pFormat);
  vsnprintf(text, sizeof(text), pFormat, args);
  va_end(args);
  Pelgin::ConsoleError(text);
}

// Sky names are file paths: case does not tell two apart.
bool SameSkyName(const std::string& a, const char* b)
{
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

} // namespace

void SkyCylinder::SetClock(SkyClock clock)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Clock = std::move(clock);
}

// Counts a request for LoadTextures to serve. A null or empty name needs no load, so it counts as
// done at once and SetSkybox can follow without waiting for textures.
void SkyCylinder::Prefetch(const char* pName)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  const char* pSafe = pName ? pName : "";
  m_Next.bEmpty = false;
  if (!*pSafe) {
    // No sky: the next switch shows none.
    m_Next.bEmpty = true;
    ++m_nPrefetchDone;
    return;
  }
  if (SameSkyName(m_Prefetched, pSafe))
    return;
  m_Requested = pSafe;
  // A request that waits unserved will load the new name instead.
  if (m_nPrefetchRequests.load() != 0 && m_nLoading.load() == 0)
    return;
  ++m_nPrefetchRequests;
}

std::string SkyCylinder::GetPrefetchedName() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_nPrefetchDone.load() != 0 ? m_Prefetched : std::string();
}

std::string SkyCylinder::GetName() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Name;
}

bool SkyCylinder::SetSkybox(const char* pName, int32_t nAngle, int32_t nTime, int32_t nAlpha)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // The caller has to ask again until this passes. Refusing while a load runs also keeps a fade
  // from starting on textures that are still being read.
  if (m_nPrefetchDone.load() == 0 || m_nLoading.load() != 0)
    return false;
  --m_nPrefetchDone;
  m_Name = pName ? pName : "";
  // FailLoad leaves both counters set, so a failed prefetch is used up here and answered with
  // true, although m_Name already holds the new name.
  if (m_nReset.load() != 0) {
    // The prefetch failed: the sky on screen stays.
    m_Fade = Fade{};
    --m_nReset;
    return true;
  }
  m_Next.fAngle = float(double(nAngle) * std::numbers::pi / 180.0);
  if (nTime == 0 && nAlpha == 255) {
    m_Fade = Fade{};
    SwapStates();
    // The swap moved this sky out of m_Next; with its name left here, Prefetch would skip loading
    // it there again.
    m_Prefetched.clear();
    return true;
  }
  // An nStart of 0 means no fade, hence at least 1. The end is added unsigned, so a clock near its
  // top wraps instead of overflowing.
  m_Fade.nStart = std::max(Now(), 1);
  m_Fade.nEnd = int32_t(uint32_t(m_Fade.nStart) + uint32_t(nTime));
  m_Fade.nFrom = 0;
  m_Fade.nTo = nAlpha;
  return true;
}

void SkyCylinder::ResetFade()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Fade = Fade{};
}

void SkyCylinder::SwapStates()
{
  // The texture handles move with the states, so the next load goes into the records of the sky
  // just replaced. Callers hold m_Lock.
  std::swap(m_Current, m_Next);
}

SkyCylinder::Fade SkyCylinder::GetFade() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Fade;
}

SkyCylinder::State SkyCylinder::GetCurrent() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Current;
}

SkyCylinder::State SkyCylinder::GetNext() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Next;
}

// The four records are made once; both states load into their own pair.
bool SkyCylinder::InitRecords(const std::string& side, const std::string& top)
{
  // Only handles still at -1 are filled, so a retry after a partial failure keeps the records
  // already made.
  for (int32_t* pHandle : {&m_Current.nSide, &m_Next.nSide})
    if (*pHandle == -1)
      *pHandle = m_pTextures->NewRecord(side.c_str());
  for (int32_t* pHandle : {&m_Current.nTop, &m_Next.nTop})
    if (*pHandle == -1)
      *pHandle = m_pTextures->NewRecord(top.c_str());
  m_bTexturesInitialised = m_Current.nSide != -1 && m_Next.nSide != -1 && m_Current.nTop != -1 && m_Next.nTop != -1;
  return m_bTexturesInitialised;
}

// False after the error was posted; the top is not tried after a failed side.
bool SkyCylinder::StartReads(const std::string& side, const std::string& top)
{
  // Counted before anything can fail, since FailLoad takes one off again. m_Loading keeps the name
  // being read, because Prefetch may change m_Requested meanwhile.
  ++m_nLoading;
  m_Loading = m_Requested;
  if (const char* pWhy = m_pTextures->Reload(m_Next.nSide, side.c_str())) {
    SkyConsoleError("Failed to load skybox texture %s: %s", side.c_str(), pWhy);
    return false;
  }
  if (const char* pWhy = m_pTextures->Reload(m_Next.nTop, top.c_str())) {
    SkyConsoleError("Failed to load skybox texture %s: %s", top.c_str(), pWhy);
    return false;
  }
  return true;
}

// Works by repeated calls: one starts the reads and later ones poll until neither texture is
// reading. The request count is tested before the lock, so an idle call does not wait for it.
void SkyCylinder::LoadTextures()
{
  if (m_nPrefetchRequests.load() == 0 || !m_pTextures)
    return;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // Loads wait for a running fade, unless the game stands still.
  if (m_Fade.nStart != 0 && !Paused())
    return;
  const std::string side = m_Requested + ".dds", top = m_Requested + ".top.dds";
  if (!m_bTexturesInitialised && !InitRecords(side, top)) {
    SkyConsoleError("Failed to initialize skybox textures for %s", side.c_str());
    ++m_nLoading;
    return FailLoad();
  }
  // A load started in an earlier frame is only checked, never started again.
  if (m_nLoading.load() == 0 && !StartReads(side, top))
    return FailLoad();
  if (m_pTextures->IsReading(m_Next.nSide) || m_pTextures->IsReading(m_Next.nTop))
    return;
  FinishLoad(m_pTextures->IsLoaded(m_Next.nSide) && m_pTextures->IsLoaded(m_Next.nTop));
}

void SkyCylinder::FinishLoad(bool bOk)
{
  --m_nLoading;
  // If B was asked for while A loaded, the names differ: the requests go from 2 to 1,
  // m_nPrefetchDone is not raised and the next LoadTextures can start on B.
  const bool bCurrent = m_Loading == m_Requested;
  if (bOk && bCurrent && m_nPrefetchDone.load() == 0)
    m_nPrefetchDone = 1;
  // An overtaken load is kept but not offered: the remaining request loads the newer name.
  if (bOk)
    m_Prefetched = m_Loading;
  --m_nPrefetchRequests;
  m_Loading.clear();
}

// Marks the prefetch done although it failed, or SetSkybox would go on returning false; m_nReset
// tells it to keep the old sky. The caller must have raised m_nLoading first.
void SkyCylinder::FailLoad()
{
  ++m_nReset;
  --m_nPrefetchRequests;
  if (m_nPrefetchDone.load() == 0)
    m_nPrefetchDone = 1;
  --m_nLoading;
  m_Loading.clear();
}

SkyCylinder::Frame SkyCylinder::BeginFrame()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  const int32_t nNow = Now();
  // Strictly later than nEnd, so a frame at nEnd itself still shows the full nTo before the states
  // swap.
  if (m_Fade.nStart != 0 && nNow > m_Fade.nEnd) {
    m_Fade.nStart = 0;
    // A full fade leaves the new sky alone; a partial one keeps the mix.
    if (m_Fade.nTo == 255)
      m_Fade.nFrom = m_Fade.nTo = 0;
    else
      m_Fade.nFrom = m_Fade.nTo;
    m_Prefetched.clear();
    SwapStates();
  }
  int32_t nOpacity = m_Fade.nFrom;
  // A fade from 0 to 200 over the times 1000 to 3000 gives 200 * 500 / 2000 = 50 at 1500. Equal
  // start and end would divide by zero, so nFrom is used then; 64 bits keep the product from
  // overflowing.
  if (m_Fade.nStart != 0 && m_Fade.nEnd != m_Fade.nStart)
    nOpacity = int32_t(m_Fade.nFrom + int64_t(m_Fade.nTo - m_Fade.nFrom) * (int64_t(nNow) - m_Fade.nStart) /
                                          (int64_t(m_Fade.nEnd) - m_Fade.nStart));
  return Frame{m_Current, m_Next, std::clamp(nOpacity, 0, 255)};
}

int32_t SkySprites::Add(const Sprite& sprite)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Sprites.push_back(sprite);
  // An id in the passed sprite is replaced. Clear does not reset the counter, so an id from before
  // it does not match a newer sprite.
  m_Sprites.back().nID = m_nNextID++;
  return m_Sprites.back().nID;
}

void SkySprites::Remove(int32_t nID)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  auto it = std::find_if(m_Sprites.begin(), m_Sprites.end(), [nID](const Sprite& s) { return s.nID == nID; });
  if (it != m_Sprites.end())
    m_Sprites.erase(it);
}

void SkySprites::Clear()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Sprites.clear();
}

std::vector<SkySprites::Sprite> SkySprites::GetSprites() const
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // Returns a copy, so the caller can walk the list without the lock.
  return m_Sprites;
}

SkySprites::Placed SkySprites::Place(const Sprite& s, int32_t nTime)
{
  Placed placed;
  const bool bMoving = s.nEnd > s.nStart;
  // Outside its time span a moving sprite rests at its first or last place; one whose end is not
  // after its start stays at from. With 1000 to 3000, time 1500 gives nDone = 500 of 2000, a
  // quarter of the way.
  const int32_t nNow = bMoving ? std::clamp(nTime, s.nStart, s.nEnd) : s.nStart;
  const int32_t nSpan = bMoving ? int32_t(int64_t(s.nEnd) - s.nStart) : 0;
  const int32_t nDone = int32_t(int64_t(nNow) - s.nStart);
  placed.min = nSpan ? Corvel::Point::Interpolate(s.from.min, s.to.min, nDone, nSpan) : s.from.min;
  placed.max = nSpan ? Corvel::Point::Interpolate(s.from.max, s.to.max, nDone, nSpan) : s.from.max;
  const float t = nSpan ? float(nDone) / float(nSpan) : 0.0f;
  for (int32_t i = 0; i < 4; ++i) {
    // Red, green, blue, alpha: bits 16, 8, 0, 24.
    const int32_t nShift = i == 3 ? 24 : 16 - 8 * i;
    const float a = float((s.uColorFrom >> nShift) & 0xFF), b = float((s.uColorTo >> nShift) & 0xFF);
    // A channel going from 0 to 200 at t = 0.25 gives 50 / 255, about 0.196.
    placed.color[i] = (a + (b - a) * t) / 255.0f;
  }
  return placed;
}

} // namespace Vistra
