// The sky's state and its sprites.
#include "Vistra/landscape/trSky.h"

#include <algorithm>

namespace Vistra {

bool SkyCylinder::SetSkybox(const char* pName, int32_t nAngle, int32_t nFadeMs, int32_t nOpacity, int32_t nNow)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Prefetched.empty() || !m_bPrefetchDone)
    return false;
  bool bAtOnce = nFadeMs == 0 && nOpacity == 255;
  m_Fade.previous = bAtOnce ? std::string() : m_Name;
  m_Fade.nStartTime = nNow;
  m_Fade.nDuration = bAtOnce ? 0 : nFadeMs;
  m_Fade.nOpacity = nOpacity;
  m_Fade.nAngle = nAngle;
  m_Name = pName ? pName : "";
  return true;
}

void SkyCylinder::Prefetch(const char* pName)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Prefetched = pName ? pName : "";
  m_bPrefetchDone = false;
  if (m_Prefetched.empty())
    m_Fade = Fade{};
}

void SkyCylinder::CompletePrefetch()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bPrefetchDone = !m_Prefetched.empty();
}

bool SkyCylinder::IsPrefetchDone() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_bPrefetchDone;
}

std::string SkyCylinder::GetPrefetchedName() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Prefetched;
}

std::string SkyCylinder::GetName() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Name;
}

SkyCylinder::Fade SkyCylinder::GetFade() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Fade;
}

void SkyCylinder::Reset()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Fade = Fade{};
}

int32_t SkySprites::Add(const Sprite& sprite)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Sprites.push_back(sprite);
  m_Sprites.back().nID = m_nNextID++;
  return m_Sprites.back().nID;
}

void SkySprites::Remove(int32_t nID)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = std::find_if(m_Sprites.begin(), m_Sprites.end(), [nID](const Sprite& s) { return s.nID == nID; });
  if (it != m_Sprites.end())
    m_Sprites.erase(it);
}

void SkySprites::Clear()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Sprites.clear();
}

std::vector<SkySprites::Sprite> SkySprites::GetSprites() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Sprites;
}

} // namespace Vistra
