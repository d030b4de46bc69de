// The inert platform functions: the catalogues, the fixed answers, and the
// one function that checks its arguments.
#include "Pelgin/online/luaInertPlatform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Pelgin/online/luaOnlineTestState.h"

namespace {

// Provides a script state with the console, distribution and streaming functions registered, for
// checking platform calls that give fixed answers. The catalogue test reads the C++ tables
// directly and needs no script state; the others call the functions from Lua and compare the
// results as text. The base SetUp has to come first because the registrations use the state L.
// SaveDeviceUI is the exception among the functions, since it checks its argument count, and it
// has a test of its own.
class InertPlatformLua : public OnlineLuaTest
{
protected:
  void SetUp() override
  {
    OnlineLuaTest::SetUp();
    Pelgin::RegisterConsolePlatformLua(L);
    Pelgin::RegisterDistributionClientLua(L);
    Pelgin::RegisterStreamingServiceLua(L);
  }
};

TEST(InertPlatformCatalogue, GroupsAndNames)
{
  EXPECT_EQ(Pelgin::GetInertPlayerFunctions().size(), 57u);
  EXPECT_EQ(Pelgin::GetInertSessionFunctions().size(), 21u);
  EXPECT_EQ(Pelgin::GetInertSearchFunctions().size(), 9u);
  EXPECT_EQ(Pelgin::GetInertConsoleFunctions().size(), 17u);
  EXPECT_EQ(Pelgin::GetInertDistributionFunctions().size(), 2u);
  EXPECT_EQ(Pelgin::GetInertStreamingFunctions().size(), 15u);
  EXPECT_EQ(Pelgin::GetXlastConstants().size(), 52u);
  // One set serves all six groups, so a name shared by two groups fails just like one repeated
  // within a group.
  std::set<std::string> names;
  for (auto group : {Pelgin::GetInertPlayerFunctions(), Pelgin::GetInertSessionFunctions(),
                     Pelgin::GetInertSearchFunctions(), Pelgin::GetInertConsoleFunctions(),
                     Pelgin::GetInertDistributionFunctions(), Pelgin::GetInertStreamingFunctions()})
    for (const Pelgin::InertFunction& f : group)
      EXPECT_TRUE(names.insert(f.pName).second) << f.pName;
  std::set<std::string> keys;
  int nMaps = 0;
  for (const Pelgin::XlastConstant& c : Pelgin::GetXlastConstants()) {
    EXPECT_TRUE(keys.insert(c.pName).second) << c.pName;
    std::string name = c.pName;
    // rfind with position 0 is a test for the prefix. The default entry is left out because it has
    // the value 0 itself and would upset the numbering.
    if (name.rfind("Context_MAP_NAME_", 0) == 0 && name != "Context_MAP_NAME_default") {
      // Map constants must be numbered from 0 without gaps in table order, so the 18 maps run from
      // 0 to 17. The macro evaluates its argument once, which makes the increment here count
      // correctly.
      EXPECT_EQ(c.nValue, nMaps++) << name;
    }
  }
  EXPECT_EQ(nMaps, 18);
}

TEST_F(InertPlatformLua, FixedAnswers)
{
  // Adding up select('#', ...) tells a function that returns nothing from one that returns nil:
  // three functions without results give 0, while a single nil would give 1. The xlast key with
  // spaces in it needs the bracket form.
  CheckBodies({
      {"XPlayerDebugDeviceName(1)", "pc HDD"},
      {"XPlayerGetActive(), XPartyNumUsers()", "0, 0"},
      {"XPlayerIsSigned(), XPlayerHasLive('x'), XPlayerIsOwnContent()", "true, true, true"},
      {"XPlayerMultiplayerIsForbidden(), XPlayerGetAchievements(), Xbox360IsUIOpen()", "false, false, false"},
      {"XPlayerIsContentDeleted(1, 2)", "true, 0"},
      {"XPlayerContentMount(), XPlayerContentDelete(), XSessionGetError()", "0, 0, 0"},
      {"XSessionState()", "Deleted"},
      {"IsSteamAvailable(), IsSteamLoggedIn()", "false, false"},
      {"OnLiveIsUserBound(), OnLiveRequestTextInput()", "false, false"},
      {"select('#', XSessionNew()) + select('#', XSearchNew()) + select('#', OnLiveLog('x'))", "0"},
      {"xlast.Query_Friends, xlast['Context_AVATAR_INFORMATION_Holding a speech']", "-1, 7"},
      {"xlast.Context_GAME_MODE, xlast.Property_ScoreChallenge, xlast.Context_MAP_NAME_default", "32779, 536870915, 0"},
  });
}

TEST_F(InertPlatformLua, EveryFunctionTakesAnyArguments)
{
  for (auto group : {Pelgin::GetInertPlayerFunctions(), Pelgin::GetInertSessionFunctions(),
                     Pelgin::GetInertSearchFunctions(), Pelgin::GetInertConsoleFunctions(),
                     Pelgin::GetInertDistributionFunctions(), Pelgin::GetInertStreamingFunctions()})
    for (const Pelgin::InertFunction& f : group) {
      // This kind complains about a wrong argument count, and the five arguments below would also
      // break the empty console check.
      if (f.eResult == Pelgin::InertResult::SaveDeviceUI)
        continue;
      // The parentheses around pcall keep only its first result, so the text is "true" whatever
      // the function itself returns.
      EXPECT_EQ(Eval("(pcall(" + std::string(f.pName) + ", nil, 1, 'x', {}, true))"), "true") << f.pName;
    }
  EXPECT_TRUE(Console().empty());
}

TEST_F(InertPlatformLua, SaveDeviceFunctionChecksItsArguments)
{
  // Three arguments are accepted and give no result at all; two give nil and a console message.
  CheckBodies({
      {"select('#', Xbox360ShowSaveDeviceUI(0, 1024, true))", "0"},
      {"Xbox360ShowSaveDeviceUI(0, 1024)", "nil"},
  });
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Pelgin::l_Xbox360ShowSaveDeviceUI: Invalid number of arguments - 3 expected, got 2");
}

} // namespace
