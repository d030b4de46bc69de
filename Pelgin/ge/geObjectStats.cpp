// Object statistics per class and the particle debug counter.
#include "Pelgin/ge/geObjectStats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crText.h"

namespace Pelgin {

// Tallies objects by class name and turns the tallies into text, and separately keeps a counter
// that Lua scripts change through three global functions. Count fills two maps, one for objects
// and one for own extension records, and Format passes each to AppendPart. The counter is atomic,
// so it can be read without tearing on another thread.
std::atomic<int32_t> g_nDbgDelayParticlesRC{0};

namespace {

constexpr size_t kTopCount = 5;

void AppendPart(std::string& text, const char* pTitle, const std::map<Corvel::StrID, int32_t>& counts)
{
  std::vector<std::pair<Corvel::StrID, int32_t>> sorted(counts.begin(), counts.end());
  // Equal counts keep the order of their names, so the text is the same every run.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : strcmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  // The total covers all classes, not just the five listed, and is summed in 64 bits so that many
  // 32-bit counts fit.
  int64_t nTotal = 0;
  for (const auto& entry : sorted)
    nTotal += entry.second;
  text += Corvel::Format("\n\n%s: %lld\nTop 5:\n", pTitle, static_cast<long long>(nTotal));
  for (size_t i = 0; i < sorted.size() && i < kTopCount; ++i)
    text += Corvel::Format("%s: %d\n", sorted[i].first.c_str(), sorted[i].second);
}

int l_DbgDelayParticlesIncRC(lua_State*)
{
  ++g_nDbgDelayParticlesRC;
  return 0;
}

int l_DbgDelayParticlesDecRC(lua_State*)
{
  // There is no floor: unbalanced calls take the counter below 0 until a script clears it.
  --g_nDbgDelayParticlesRC;
  return 0;
}

int l_DbgDelayParticlesClearRC(lua_State*)
{
  g_nDbgDelayParticlesRC = 0;
  return 0;
}

} // namespace

void GameObjectStatsGather::Count(Corvel::StrID className, bool bOwnEx)
{
  // A class seen for the first time starts at 0.
  ++m_Objects[className];
  if (bOwnEx)
    ++m_Ex[className];
}

std::string GameObjectStatsGather::Format() const
{
  std::string text;
  AppendPart(text, "GameObject", m_Objects);
  AppendPart(text, "GameObjectEx", m_Ex);
  return text;
}

void RegisterObjectStatsFunctions(lua_State* L)
{
  lua_register(L, "DbgDelayParticlesIncRC", &l_DbgDelayParticlesIncRC);
  lua_register(L, "DbgDelayParticlesDecRC", &l_DbgDelayParticlesDecRC);
  lua_register(L, "DbgDelayParticlesClearRC", &l_DbgDelayParticlesClearRC);
}

} // namespace Pelgin
