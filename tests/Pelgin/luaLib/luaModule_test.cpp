// Script files and modules through the engine file system, and the base,
// table and utf8 extras.
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Pelgin/luaLib/luaModule.h"
#include "luaIoTestState.h"

namespace {

using ModuleTest = IoLibTest;

} // namespace

// Loads scripts through the engine's file system and checks the extras added to the base, table
// and utf8 libraries. Modules come from a pack held in memory and from the disk folder at "t",
// which share one mounted tree. Some misuse raises a script error, while other misuse only writes
// a console line and returns a fallback, so the tests look at either Results or ConsoleText.
// Reading the console also empties it, which makes the order of those checks matter.
TEST_F(ModuleTest, RequireFindsDottedModulesInsideAPack)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  // The pack is built in layers: a growing memory block, a pool over it, and a file system over
  // the pool, mounted beside "t".
  Corvel::CreateMemBlock(file, 256);
  Corvel::RCPtr<Corvel::IPool> pool;
  ASSERT_EQ(Corvel::CreateBlockPool(pool, file), nullptr);
  Corvel::RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
  m_pRoot->Mount(pack, "Pack");
  {
    // The scope drops the block before require opens the module.
    Corvel::RCPtr<Corvel::IBlock> module;
    ASSERT_EQ(Corvel::FS::CreateDirectory("Pack/lib/a"), nullptr);
    Corvel::ErrorCategory e = Corvel::FS::Open(module, "Pack/lib/a/b.lua", 0x0E);
    ASSERT_EQ(e, nullptr) << e;
    const char text[] = "return {name = 'ab', source = debug.getinfo(1, 'S').source}";
    // The size leaves out the literal's closing zero, which would otherwise become part of the
    // script.
    ASSERT_EQ(module->SetSize(sizeof(text) - 1), nullptr);
    ASSERT_EQ(module->Write(0, text, sizeof(text) - 1), nullptr);
  }
  // The dot in 'a.b' becomes a slash. The first template finds nothing, the empty one between the
  // semicolons does no harm, and the third matches. The chunk name comes back in lower case.
  EXPECT_EQ(Results("package.path = 'x/?.lua;;Pack/lib/?.lua' local m = require 'a.b' return m.name, m.source"),
            "ab|@pack/lib/a/b.lua");
  std::string missing = Results("package.path = 't/?.lua' return require 'no.such'");
  EXPECT_NE(missing.find("no file 't/no/such.lua'"), std::string::npos) << missing;
  WriteDisk("bad.lua", "return +");
  EXPECT_NE(Results("package.path = 't/?.lua' return require 'bad'").find("error loading module 'bad' from file 't/bad.lua'"),
            std::string::npos);
  EXPECT_NE(Results("package.path = {} return require 'zz'").find("'package.path' must be a string"), std::string::npos);
}

TEST_F(ModuleTest, LoadfileAndDofile)
{
  // The three-byte UTF-8 mark before the code must be skipped, or the chunk would not compile.
  WriteDisk("Bom.lua", "\xEF\xBB\xBFreturn 7, debug.getinfo(1, 'S').source");
  EXPECT_EQ(Results("return dofile('t/Bom.lua')"), "7|@t/bom.lua");
  // loadfile hands a failure back as nil and a message, while dofile, at the end of this test,
  // raises it.
  EXPECT_EQ(Results("return loadfile('t/Missing.lua')"), "nil|cannot read t/missing.lua: File Not Found");
  EXPECT_EQ(Results("return type(loadfile('t/Bom.lua'))"), "function");
  EXPECT_EQ(Results("return dofile()"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::LuaDoFile: Invalid number of arguments - 1 expected, got 0"),
            std::string::npos);
  EXPECT_NE(Results("return dofile('t/none.lua')").find("cannot read t/none.lua: File Not Found"), std::string::npos);
}

TEST_F(ModuleTest, AssertAndErrorReportAndGoOn)
{
  // A failed assert is reported and the chunk runs on; the message of an assert that holds is not
  // printed.
  EXPECT_EQ(Results("assert(false) assert(1, 'ne' .. 'ver') return 'after'"), "after");
  // Taken once and kept, since a second call would find the console already emptied.
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Assert failed"), std::string::npos);
  EXPECT_EQ(console.find("never\n"), std::string::npos);
  EXPECT_EQ(Results("error('boom', 2) error(12) return 'still'"), "still");
  console = ConsoleText();
  EXPECT_NE(console.find("boom"), std::string::npos);
  EXPECT_NE(console.find("12"), std::string::npos);
  EXPECT_NE(Results("assert()").find("value expected"), std::string::npos);
}

TEST_F(ModuleTest, ParameterHelpersAndOrder)
{
  // Three calls but two results: a text equal to the prefix leaves an empty string, and a prefix
  // that does not match returns no value at all.
  EXPECT_EQ(Results("return remove_prefix('abc', 'abc'), remove_prefix('abc', 'ab'), remove_prefix('abc', 'x')"), "|c");
  EXPECT_EQ(Results("local t = pack_params(1, nil, 3) return t[1], t[2], t[3], pack_params()"), "1|nil|3");
  EXPECT_EQ(Results("return unpack_params({1, 2, 3}, 2)"), "2|3");
  // An empty table, or a start beyond the end, gives no values rather than nil.
  EXPECT_EQ(Results("return select('#', unpack_params({})), select('#', unpack_params({1, 2, 3}, 3, 2))"), "0|0");
  EXPECT_EQ(Results("return unpack_params({1, 2}, 'x')"), "false");
  // Values of different types can be compared without an error, here a number before a string;
  // equal or missing values give false.
  EXPECT_EQ(Results("return lessthan(false, true), lessthan(1, 'a'), lessthan(nil, nil), lessthan('b', 'a'), "
                    "lessthan(nil)"),
            "true|true|false|false|false");
}

TEST_F(ModuleTest, TableExtras)
{
  EXPECT_EQ(Results("local t = {{k = 3}, {k = 1}, {k = 2}} table.sortby_field(t, 'k') "
                    "local d = {{k = 3}, {k = 1}, {k = 2}} table.sortby_field_descending(d, 'k') "
                    "return t[1].k, t[2].k, t[3].k, d[1].k, d[2].k, d[3].k"),
            "1|2|3|3|2|1");
  EXPECT_EQ(Results("return table.sortby_field({}), table.sortby_field(1, 2), table.sortby_field({}, nil)"),
            "false|false|false");
  // 200 items share 101 possible keys, so many keys occur twice. Only the order of the keys is
  // checked, not that of equal items.
  EXPECT_EQ(Results("local big = {} for i = 1, 200 do big[i] = {k = (i * 37) % 101} end "
                    "table.sortby_field(big, 'k') for i = 2, 200 do if big[i - 1].k > big[i].k then return 'bad' end end "
                    "return 'sorted'"),
            "sorted");
  // The walk ends at the first result that is not nil: 2 gives 20, and 3 is not reached.
  EXPECT_EQ(Results("return table.foreachv({1, 2, 3}, function(v) if v > 1 then return v * 10 end end)"), "20");
  EXPECT_NE(Results("table.foreachv(1, print)").find("table expected"), std::string::npos);
}

TEST_F(ModuleTest, Utf8StaysInsideTheText)
{
  Run("s = 'a\\195\\169b'");  // a, e acute, b
  // Positions count characters, not bytes: the text has four bytes but length 3. utf8.sub counts
  // from 1, utf8.byte from 0, so index 1 is the accented letter's code point, 233.
  EXPECT_EQ(Results("return utf8.len(s), utf8.sub(s, 2, 2) == '\\195\\169', utf8.sub(s, -1), utf8.byte(s, 0), "
                    "utf8.byte(s, 1)"),
            "3|true|b|97|233");
  // Ranges are cut to the text, and an index outside it yields an empty string or 0.
  EXPECT_EQ(Results("return utf8.sub(s, 2, 99) == '\\195\\169b', utf8.sub(s, 5, 9), utf8.sub(s, -9, 1), "
                    "utf8.byte(s, 3), utf8.byte(s, -2)"),
            "true||a|0|0");
  EXPECT_EQ(Results("return utf8.len(), utf8.sub(1), utf8.byte('x')"), "0|0|0");
  EXPECT_NE(ConsoleText().find("Pelgin::utf8_len: "), std::string::npos);
}
