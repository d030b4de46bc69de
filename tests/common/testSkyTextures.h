// Fake sky texture records for the sky's tests.
#pragma once

#include <map>
#include <set>
#include <string>

#include "Vistra/landscape/trSky.h"

namespace TestSky {

// Records whose reads take a set number of frames; missing files fail at
// once, broken ones complete without a usable texture.
class FakeSkyTextures final : public Vistra::ISkyTextures
{
public:
  int32_t NewRecord(const char*) override { return m_nNext++; }
  const char* Reload(int32_t h, const char* pPath) override
  {
    ++m_nReloads;
    if (m_Missing.count(pPath))
      return "Path Not Found";
    m_Paths[h] = pPath;
    m_Pending[h] = m_nReadFrames;
    return nullptr;
  }
  bool IsReading(int32_t h) override { return m_Pending[h] > 0; }
  // One frame of reading for every record.
  void Tick()
  {
    for (auto& [h, n] : m_Pending)
      n = n > 0 ? n - 1 : 0;
  }
  bool IsLoaded(int32_t h) override { return !m_Broken.count(m_Paths[h]); }

  int32_t m_nNext = 0, m_nReloads = 0, m_nReadFrames = 0;
  std::map<int32_t, std::string> m_Paths;
  std::map<int32_t, int32_t> m_Pending;
  std::set<std::string> m_Missing, m_Broken;
};

} // namespace TestSky
