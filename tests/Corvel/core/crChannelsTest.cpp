// The channel catalogue: list order, flags and lookup.
#include "Corvel/core/crChannels.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

TEST(ChannelCatalogue, ListIsTheCatalogueNewestFirst)
{
  auto catalogue = GetChannelCatalogue();
  ASSERT_EQ(catalogue.size(), 35u);
  EXPECT_STREQ(catalogue.front()->GetName(), "Assert");
  EXPECT_STREQ(catalogue.back()->GetName(), "Construction");

  // Walk from the catalogue's last entry: every later link is the one declared before it.
  const DebugChannel* p = DebugChannel::GetFirst();
  while (p && p != catalogue.back())
    p = p->GetNext();
  ASSERT_EQ(p, catalogue.back());
  for (size_t i = catalogue.size(); i-- > 0; p = p->GetNext())
  {
    ASSERT_EQ(p, catalogue[i]);
    EXPECT_TRUE(p->IsEnabled()) << p->GetName();
  }
  EXPECT_EQ(p, nullptr);
}

TEST(ChannelCatalogue, NamesAreUniqueAndFlagsAsDeclared)
{
  std::set<std::string> names;
  for (DebugChannel* p : GetChannelCatalogue())
    EXPECT_TRUE(names.insert(p->GetName()).second) << p->GetName();

  struct { DebugChannel* pChannel; const char* pName; uint32_t uFlags; } cases[] = {
    {&g_chDebug, "Debug", 5},        {&g_chSnd, "snd", 0x0FFFFFFF}, {&g_chCore, "Core", 1},
    {&g_chDbgDTMCat, "dbgDTMCat", 2}, {&g_chLuaGO, "LuaGO", 3},      {&g_chConsole, "Console", 5},
  };
  for (auto& c : cases)
  {
    EXPECT_STREQ(c.pChannel->GetName(), c.pName);
    EXPECT_EQ(c.pChannel->GetFlags(), c.uFlags) << c.pName;
    EXPECT_EQ(DebugChannel::Find(c.pName), c.pChannel);
  }
  EXPECT_EQ(&Debug::g_chDebug, &g_chDebug);
  EXPECT_EQ(DebugChannel::Find("debug"), nullptr);
}

// A channel built at run time goes on top of the list and stays findable.
TEST(ChannelCatalogue, RuntimeChannelLinksOnTop)
{
  static DebugChannel s_chLate("TestLateChannel", 0);
  EXPECT_EQ(DebugChannel::GetFirst(), &s_chLate);
  EXPECT_EQ(DebugChannel::Find("TestLateChannel"), &s_chLate);
  EXPECT_EQ(DebugChannel::Find("Construction"), &g_chConstruction);
}

} // namespace
} // namespace Corvel
