// The script side of translation ("TranslateText") and of folder change
// notification ("FileSystemChanged").
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/luaLib/luaOsHooks.h"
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
