// The script side of translation ("TranslateText") and of folder change
// notification ("FileSystemChanged").
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/luaLib/luaOsHooks.h"
#include "common/testLuaStandIns.h"
#include "luaIoTestState.h"

namespace {

using HooksTest = IoLibTest;

} // namespace

TEST_F(HooksTest, TranslationCallsTheScripts)
{
  Run("function TranslateText(s) if s == '[[N][n][c]]' then return 42 end return 'T:' .. s end");
  std::string out;
  ASSERT_TRUE(Pelgin::LuaTranslateText("[[A][a][c]]", out));
  EXPECT_EQ(out, "T:[[A][a][c]]");
  ASSERT_TRUE(Pelgin::LuaTranslateText("[[N][n][c]]", out));
  EXPECT_EQ(out, "42");
  Corvel::Loc::CreateTranslationTable();
  EXPECT_EQ(Corvel::Loc::Format("[[F][%d1 items][c]]", 3), "T:[[F][3 items][c]]");
  Run("function TranslateText(s) error('broken') end");
  EXPECT_EQ(Corvel::Loc::Translate("[[B][b][c]]"), "[[B][b][c]]");
  Corvel::Loc::DestroyTranslationTable();
  Run("function TranslateText(s) return {} end");
  EXPECT_FALSE(Pelgin::LuaTranslateText("[[A][a][c]]", out));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HooksTest, ChangesReachFileSystemChanged)
{
  Run("seen = {} function FileSystemChanged(t) for i, c in ipairs(t) do seen[#seen + 1] = c.filename .. '=' .. c.change end end");
  Pelgin::CLuaChangeNotificationsMonitor monitor;
  monitor.OnChanges({{"t/a.lua", Corvel::FS::CHANGE_CREATED},
                     {"t/sub\\b.lua", Corvel::FS::CHANGE_MODIFIED},
                     {"t/c.lua", Corvel::FS::CHANGE_DELETED},
                     {"t/d.lua", Corvel::FS::ChangeKind(7)}});
  EXPECT_EQ(Results("return unpack(seen)"), "t/a.lua=Created|t/sub\\b.lua=Modified|t/c.lua=Deleted|t/d.lua=Unknown");
  Run("FileSystemChanged = nil");
  Console();
  monitor.OnChanges({{"t/a.lua", Corvel::FS::CHANGE_CREATED}});
  bool bFound = false;
  for (const Pelgin::ConsoleLine& line : Console())
    bFound |= line.bError && line.text.find("Error while calling LUA function: FileSystemChanged") == 0;
  EXPECT_TRUE(bFound);
  EXPECT_EQ(lua_gettop(L), 0);
}

// The demo has no language tables: the engine's texts (a fatal error's box,
// dates) show as their defaults, not as bracketed codes.
TEST_F(HooksTest, TheDemoShowsEachTextAsItsDefault)
{
  ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, "translate", "translate"), "");
  Corvel::Loc::CreateTranslationTable();
  EXPECT_EQ(Corvel::Loc::Translate("[[PELGIN_CRITICAL_ERROR][Critical Error][Error Message]]"), "Critical Error");
  EXPECT_EQ(Corvel::Loc::Format("[[E][Unspecified error occurred (code %s1).][Error Message]]", "[[EMPTY][0A:1][]]"),
            "Unspecified error occurred (code 0A:1).");
  // A default text may hold brackets of its own; an empty one stays empty.
  EXPECT_EQ(Corvel::Loc::Translate("[[X][a [b] ][c] d][ctx]]"), "a [b] ][c] d");
  EXPECT_EQ(Corvel::Loc::Translate("[[X][][ctx]]"), "");
  // Dates: the texts of the day and the month go through it as well.
  EXPECT_EQ(Corvel::Loc::Format("[[CORVEL_1647][%s1-%s2][datetime_format]]", "[[CORVEL_1545][07][datetime_day]]",
                                "[[CORVEL_1572][Mar][datetime_month]]"),
            "07-Mar");
  EXPECT_EQ(Results("return TranslateText('plain'), TranslateText('[[only][two]]')"), "plain|[[only][two]]");
  Corvel::Loc::DestroyTranslationTable();
  EXPECT_TRUE(Console().empty()) << "no script errors";
}
