// Table readers: paths, the entries each kind stops at, number texts, and
// the stack left as it was found.
#include "luaTestState.h"

#include "Pelgin/luaBase/luaTableEnum.h"

using namespace Pelgin;

namespace {

// Fixture for the enumerators, which keep their position on the Lua stack while they are open.
// Each must be reset before the stack is checked or used for something else.
class TableEnumTest : public LuaStateTest
{
protected:
  // The keys an enumerator visits, joined by ",".
  template <class Enum> static std::string Keys(Corvel::RCPtr<Enum>& e)
  {
    std::string keys, key;
    // Walks the enumerator to its end, so it cannot be used for a second pass.
    for (; e->IsValid(); e->Next()) {
      e->GetKeyString(key);
      keys += (keys.empty() ? "" : ",") + key;
    }
    return keys;
  }
};

} // namespace

TEST_F(TableEnumTest, PathsReadGlobalsRawThenIntegerOrTextKeys)
{
  // The first segment is looked up among the globals as text, which is why _G has the key '3'.
  // Later segments that begin with digits become integers: "a.3x" reads a[3] and yields "x", not
  // the entry stored under '3x'.
  Run("a = { [3] = { x = 1 }, ['3x'] = { y = 2 }, b = { c = { 'leaf' } } }  _G['3'] = { a = { z = 3 } }");
  int nTop = lua_gettop(L);
  const struct
  {
    const char* pPath;
    const char* pKeys; // null: the path must fail
  } cases[] = {
      {"a.3", "x"}, {"a.3x", "x"}, {"3.a", "z"}, {"a.b.c", "1"}, {"a.b.c.1", nullptr}, {"a.missing", nullptr},
      {"nothing", nullptr},
  };
  for (const auto& c : cases) {
    Corvel::RCPtr<CValueEnum> e;
    // Null means success. The path is a printf format, so a path held in a variable goes through
    // "%s".
    Corvel::ErrorCategory err = CValueEnum::Open(e, "%s", c.pPath);
    if (!c.pKeys) {
      EXPECT_EQ(err, Err::TableReader) << c.pPath;
      EXPECT_EQ(e.Get(), nullptr);
    } else {
      ASSERT_EQ(err, nullptr) << c.pPath;
      EXPECT_EQ(Keys(e), c.pKeys) << c.pPath;
    }
    // Resetting puts the stack back, so it comes before the comparison; a failed open must leave
    // nothing behind either.
    e.Reset();
    EXPECT_EQ(lua_gettop(L), nTop) << c.pPath;
  }
}

namespace {

// A path of 126 segments (254 characters, about the longest) opened from a
// C function, which is promised only LUA_MINSTACK free slots: the walk must
// fit them.
int OpenDeepPath(lua_State* L)
{
  std::string path = "deep";
  // "deep" has 4 characters and each ".a" adds 2, so the path is 4 + 250 = 254 long.
  for (int i = 0; i < 125; ++i)
    path += ".a";
  int nTop = lua_gettop(L);
  Corvel::RCPtr<CTableEnum> e;
  std::string key = "none";
  if (!CTableEnum::Open(e, "%s", path.c_str()) && e->IsValid())
    e->GetKeyString(key);
  // Measured while the enumerator is still open, as that is when its slots are in use.
  int nUsed = lua_gettop(L) - nTop;
  e.Reset(); // before any error: the enumerator puts the stack back
  if (nUsed > LUA_MINSTACK)
    return luaL_error(L, "%d slots used", nUsed);
  lua_pushstring(L, key.c_str());
  return 1;
}

} // namespace

TEST_F(TableEnumTest, DeepPathsStayWithinTheStackOfACFunction)
{
  // The table contains itself, so every ".a" leads back to it and a path of any depth ends at a
  // table whose only key is "a".
  Run("deep = {}  deep.a = deep");
  lua_pushcfunction(L, &OpenDeepPath);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "a");
  lua_pop(L, 1);
}

TEST_F(TableEnumTest, ValueAndTableEnumeratorsStopAtTheirKinds)
{
  Run("list = { 5, 'text', {}, true }  empty = {}");
  Corvel::RCPtr<CValueEnum> values;
  Corvel::RCPtr<CTableEnum> tables;
  ASSERT_EQ(CValueEnum::Open(values, "list"), nullptr);
  // Only the number and the text count as values here; neither the table nor the boolean is
  // visited.
  EXPECT_EQ(Keys(values), "1,2");
  values.Reset();
  ASSERT_EQ(CTableEnum::Open(tables, "list"), nullptr);
  // The table enumerator passes over the two leading values and finds element 3.
  EXPECT_EQ(Keys(tables), "3");
  tables.Reset();
  ASSERT_EQ(CValueEnum::Open(values, "empty"), nullptr);
  // An empty table opens without error and is at its end at once, unlike a missing path, which
  // fails to open.
  EXPECT_FALSE(values->IsValid());
  values.Reset();
  EXPECT_EQ(lua_gettop(L), 0);
  std::string longPath(300, 'a');
  EXPECT_EQ(CValueEnum::Open(values, "%s", longPath.c_str()), Err::TableReader);
}

TEST_F(TableEnumTest, NestedTablesAndValueTexts)
{
  Run("moments = { [2] = { time = '0x1F', sound = 'door' } }");
  Corvel::RCPtr<CTableEnum> outer;
  ASSERT_EQ(CTableEnum::Open(outer, "moments"), nullptr);
  ASSERT_TRUE(outer->IsValid());
  // While outer is open its current inner table is on top of the stack, where OpenTop finds it.
  int nBefore = lua_gettop(L);
  {
    // The inner enumerator lives in its own block so that it is gone, and its slots with it,
    // before outer moves on.
    Corvel::RCPtr<CValueEnum> fields;
    ASSERT_EQ(CValueEnum::OpenTop(fields), nullptr);
    std::string key, text;
    for (; fields->IsValid(); fields->Next()) {
      fields->GetKeyString(key);
      // The current value is on top, so its index is the stack top. The text comes back as
      // written: '0x1F' is not converted.
      fields->GetValueString(text, lua_gettop(L));
      EXPECT_EQ(text, key == "time" ? "0x1F" : "door");
    }
  }
  EXPECT_EQ(lua_gettop(L), nBefore) << "the inner table stays for the outer walk";
  outer->Next();
  EXPECT_FALSE(outer->IsValid());
}

// Texts are read as far as they form a number, so '12abc' gives 12, and a 0x prefix means
// hexadecimal: 0x1F is 16 + 15 = 31.
TEST_F(TableEnumTest, NumbersFromNumbersAndTexts)
{
  const struct
  {
    const char* pValue;
    int32_t nExpected;
    bool bOk;
  } cases[] = {
      {"42", 42, true},   {"'0x1F'", 31, true}, {"'0X10'", 16, true}, {"'  -7'", -7, true},
      {"'12abc'", 12, true}, {"'abc'", 0, false}, {"true", 0, false},  {"{}", 0, false},
  };
  for (const auto& c : cases) {
    Run((std::string("value = ") + c.pValue).c_str());
    lua_getglobal(L, "value");
    // Starting from -1 shows that a failed read still writes the default, 0, to n.
    int32_t n = -1;
    EXPECT_EQ(TableReadNumber(L, n, 0) == nullptr, c.bOk) << c.pValue;
    EXPECT_EQ(n, c.nExpected) << c.pValue;
    // The reader takes the value off the stack whether it succeeds or fails.
    EXPECT_EQ(lua_gettop(L), 0);
  }
}
