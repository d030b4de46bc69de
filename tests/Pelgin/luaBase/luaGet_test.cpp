// Typed value readers: accepted kinds, failure texts, containers, objects,
// entity states and spots.
#include "Pelgin/luaBase/luaGet.h"

#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaTestState.h"

namespace {

// Fixture whose tests address values by stack index: each Push adds exactly one value, so the
// index of a value follows from the pushes before it.
class LuaGetTest : public LuaStateTest
{
protected:
  // Pushes the value of one script expression.
  void Push(const char* pExpr)
  {
    // The expression becomes a chunk of its own, so "5" runs as "return 5". Asking for one result
    // keeps the stack count right even for nil.
    std::string chunk = std::string("return ") + pExpr;
    // A failed ASSERT leaves only this helper, not the test that called it, so the readers that
    // follow would then see a missing value.
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  }
};

TEST_F(LuaGetTest, ScalarReadersConvertNothing)
{
  // One row gives a value and the error expected from each reader; null means that the reader must
  // accept it. EXPECT_STREQ takes two null pointers as equal, so success and failure share one
  // check.
  struct Case
  {
    const char* pValue;
    const char* pInt;
    const char* pBool;
    const char* pString;
  };
  const Case cases[] = {
      {"5", nullptr, "\narg 1 - 'boolean' expected, got 'number'.", "\narg 1 - 'string' expected, got 'number'."},
      {"'5'", "\narg 1 - 'number' expected, got 'string'.", "\narg 1 - 'boolean' expected, got 'string'.", nullptr},
      {"nil", "\narg 1 - 'number' expected, got 'nil'.", "\narg 1 - 'boolean' expected, got 'nil'.",
       "\narg 1 - 'string' expected, got 'nil'."},
      {"false", "\narg 1 - 'number' expected, got 'boolean'.", nullptr, "\narg 1 - 'string' expected, got 'boolean'."},
  };
  for (const Case& c : cases) {
    lua_settop(L, 0);
    Push(c.pValue);
    int32_t n = 0;
    bool b = true;
    const char* s = nullptr;
    // Each text is compared before the next reader runs, so the test does not depend on a text
    // outliving a later call.
    const char* pErr = Pelgin::LuaGetInt(L, 1, &n);
    EXPECT_STREQ(pErr, c.pInt) << c.pValue;
    pErr = Pelgin::LuaGetBool(L, 1, &b);
    EXPECT_STREQ(pErr, c.pBool) << c.pValue;
    pErr = Pelgin::LuaGetString(L, 1, &s);
    EXPECT_STREQ(pErr, c.pString) << c.pValue;
  }
  lua_settop(L, 0);
  int32_t n = 0;
  // An index above the top of the stack is reported as 'no value', which differs from an argument
  // that is present but nil.
  EXPECT_STREQ(Pelgin::LuaGetInt(L, 2, &n), "\narg 2 - 'number' expected, got 'no value'.");
}

TEST_F(LuaGetTest, NumbersKeepTheir32Bits)
{
  lua_pushinteger(L, -1);
  uint32_t u = 0;
  float f = 0;
  EXPECT_EQ(Pelgin::LuaGetUInt(L, 1, &u), nullptr);
  // The 32 bits of -1 are reinterpreted, neither refused nor clamped, so the unsigned result is
  // 0xFFFFFFFF.
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_EQ(Pelgin::LuaGetFloat(L, 1, &f), nullptr);
  EXPECT_EQ(f, -1.0f);
}

TEST_F(LuaGetTest, GameObjectsAndFalse)
{
  int object = 0;
  // A game object in script form is a table that holds its C++ pointer as userdata under the key
  // true.
  lua_newtable(L);
  lua_pushboolean(L, 1);
  lua_pushlightuserdata(L, &object);
  lua_rawset(L, -3);
  Pelgin::GameObject* p = nullptr;
  EXPECT_EQ(Pelgin::LuaGetGameObject(L, 1, &p), nullptr);
  EXPECT_EQ(static_cast<void*>(p), &object);
  lua_pushboolean(L, 0);
  // False is the script's way to pass no object: it succeeds and overwrites the earlier pointer
  // with null. Nil, in contrast, is an error below.
  EXPECT_EQ(Pelgin::LuaGetGameObject(L, 2, &p), nullptr);
  EXPECT_EQ(p, nullptr);
  for (const char* pBad : {"nil", "true", "{}", "{ [true] = 5 }"}) {
    Push(pBad);
    // The value must stay on top until the text is compared, since luaL_typename reads its type
    // from there. The index appears in the message as it was passed, here -1.
    EXPECT_STREQ(Pelgin::LuaGetGameObject(L, -1, &p),
                 (std::string("\narg -1 - 'luaGameObject' expected, got '") + luaL_typename(L, -1) + "'.").c_str());
    lua_pop(L, 1);
  }
}

TEST_F(LuaGetTest, ObjectListSkipsElementsWithoutObjects)
{
  // The list is recognized by userdatatype__, which is found through the metatable's __index. Each
  // newproxy() makes a distinct userdata to stand for an object.
  Run("local mt = { __index = { userdatatype__ = 'objlist' } }\n"
      "list = setmetatable({ { [true] = newproxy() }, {}, 7, { [true] = newproxy() } }, mt)");
  lua_getglobal(L, "list");
  std::vector<Pelgin::GameObject*> objects;
  EXPECT_EQ(Pelgin::LuaGetObjList(L, -1, &objects), nullptr);
  // The empty table and the 7 hold no object and are skipped, so four elements give two objects.
  ASSERT_EQ(objects.size(), 2u);
  // Fetches list[1][true] by hand, to compare the raw userdata address with the pointer the reader
  // returned.
  lua_rawgeti(L, -1, 1);
  lua_pushboolean(L, 1);
  lua_rawget(L, -2);
  EXPECT_EQ(static_cast<void*>(objects[0]), lua_touserdata(L, -1));
  lua_settop(L, 0);
  Push("{ 1, 2 }");
  // Without the class marker a plain table is refused as a whole, where unsuitable elements of a
  // real list are merely skipped.
  EXPECT_STREQ(Pelgin::LuaGetObjList(L, 1, &objects), "\narg 1 - 'objlist' expected, got 'table'.");
}

TEST_F(LuaGetTest, ContainersAndMaps)
{
  Push("{ 3, '4', 'x', true }");
  std::vector<int> numbers;
  EXPECT_EQ(Pelgin::LuaGetNumberVector(L, 1, &numbers), nullptr);
  // Elements that are not numbers become 0 and keep their place, unlike in point and object lists,
  // where they are left out.
  EXPECT_EQ(numbers, (std::vector<int>{3, 4, 0, 0}));

  Push("{ [1] = 'a', x = 2 }");
  std::map<std::string, std::string> texts;
  EXPECT_EQ(Pelgin::LuaGetStringMap(L, 2, &texts), nullptr);
  // Keys and values are both turned into text: the integer key 1 becomes "1" and the value 2
  // becomes "2".
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"1", "a"}, {"x", "2"}}));

  Push("{ [1] = 10, ['2'] = '20' }");
  std::map<int, int> ints;
  EXPECT_EQ(Pelgin::LuaGetIntMap(L, 3, &ints), nullptr);
  // Texts that hold numbers convert on both sides, so ['2'] = '20' is read as 2 to 20.
  EXPECT_EQ(ints, (std::map<int, int>{{1, 10}, {2, 20}}));

  Push("{ a = {} }");
  // One value that cannot become text, here a table, fails the whole map.
  EXPECT_STREQ(Pelgin::LuaGetStringMap(L, 4, &texts), "\narg 4 - 'map<string, string>' expected, got 'table'.");
  std::map<std::string, int> named;
  // This reader signals failure by returning false and gives no error text.
  EXPECT_FALSE(Pelgin::LuaReadStringIntMap(L, 4, &named));
  lua_pop(L, 1);
  EXPECT_TRUE(Pelgin::LuaReadStringIntMap(L, 3, &named));
  EXPECT_EQ(named, (std::map<std::string, int>{{"1", 10}, {"2", 20}}));
  // Three of the four pushed tables remain after the one pop, so none of the readers left anything
  // on the stack.
  EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(LuaGetTest, StatesAndSpotsByNumberOrName)
{
  // Names are looked up in these global tables, which map each name to its index.
  Run("EntityStates = { idle = 0, walk = 3 } EntitySpots = { Origin = 2 }");
  Push("'walk'");
  Push("'fly'");
  Push("12");
  Pelgin::EntityStateIdx state;
  EXPECT_EQ(Pelgin::LuaGetEntityState(L, 1, &state), nullptr);
  EXPECT_EQ(state.nIndex, 3);
  EXPECT_STREQ(Pelgin::LuaGetEntityState(L, 2, &state), "\narg 2 - Invalid state \"fly\"");
  EXPECT_EQ(Pelgin::LuaGetEntityState(L, 3, &state), nullptr);
  // A number is taken as it is, even though no entry of EntityStates has the value 12.
  EXPECT_EQ(state.nIndex, 12);
  Pelgin::EntityStateIdxUnchecked unchecked;
  // The unchecked kind accepts an unknown name and marks it with index -1 instead of failing.
  EXPECT_EQ(Pelgin::LuaGetEntityStateUnchecked(L, 2, &unchecked), nullptr);
  EXPECT_EQ(unchecked.nIndex, -1);

  Pelgin::EntitySpotIdx spot;
  EXPECT_STREQ(Pelgin::LuaGetEntitySpot(L, 2, &spot), "\narg 2 - Invalid spot \"fly\"");
  // The flag is an input set by the caller. It turns an unknown name from an error into a success
  // with bValid = 0, so callers that set it must look at bValid.
  spot.bAllowMissing = 1;
  EXPECT_EQ(Pelgin::LuaGetEntitySpot(L, 2, &spot), nullptr);
  EXPECT_EQ(spot.bValid, 0);
  Push("'Origin'");
  EXPECT_EQ(Pelgin::LuaGetEntitySpot(L, 4, &spot), nullptr);
  EXPECT_EQ(spot.nIndex, 2);
  EXPECT_EQ(spot.bValid, 1);
  Push("{}");
  // The flag excuses only unknown names; a value of the wrong kind still fails, and bValid drops
  // from 1 back to 0.
  EXPECT_STREQ(Pelgin::LuaGetEntitySpot(L, 5, &spot), "\narg 5 - 'string or number' expected, got 'table'.");
  EXPECT_EQ(spot.bValid, 0);
}

TEST_F(LuaGetTest, EntityByNameOrObject)
{
  // Static, because lambdas stored as plain function pointers cannot capture; only the addresses
  // matter.
  static int s_Entity = 0;
  static int s_Object = 0;
  auto& links = Pelgin::GetLuaLinks();
  links.pfnFindEntityByName = [](const char* pName) {
    return std::string(pName) == "House" ? reinterpret_cast<Pelgin::Entity*>(&s_Entity) : nullptr;
  };
  links.pfnGetObjectEntity = [](Pelgin::GameObject* p) {
    return static_cast<void*>(p) == &s_Object ? reinterpret_cast<Pelgin::Entity*>(&s_Entity) : nullptr;
  };
  Pelgin::Entity* pEntity = nullptr;
  struct Case
  {
    const char* pArg;
    const char* pError;
  };
  // The object goes into a global so that the case expressions can name it, and so that it
  // survives the lua_settop in the loop.
  lua_pushlightuserdata(L, &s_Object);
  lua_setglobal(L, "known");
  const Case cases[] = {
      {"'House'", nullptr},
      {"{ [true] = known }", nullptr},
      {"'Shed'", "\narg 1 - no such entity \"Shed\""},
      {"''", "\narg 1 - no such entity \"\""},
      {"{ [true] = newproxy() }", "\narg 1 - the object given has no entity."},
      {"false", "\narg 1 - 'string or object' expected, got 'boolean'."},
  };
  for (const Case& c : cases) {
    // LuaGetEntity takes no index and reads argument 1, so the stack is emptied before each push.
    lua_settop(L, 0);
    Push(c.pArg);
    EXPECT_STREQ(Pelgin::LuaGetEntity(L, &pEntity), c.pError) << c.pArg;
    // The first two cases leave pEntity set, so the failing ones show that the reader resets it to
    // null.
    EXPECT_EQ(static_cast<void*>(pEntity), c.pError ? nullptr : &s_Entity) << c.pArg;
  }
  // The links are shared by the whole process; clearing them keeps these lambdas from answering in
  // later tests.
  links.pfnFindEntityByName = nullptr;
  links.pfnGetObjectEntity = nullptr;
}

TEST_F(LuaGetTest, TypedUserdataAndTableFields)
{
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, Pelgin::kLuaPointMetaKey);
  // The check goes by the metatable, so the contents of the block are left unset.
  void* p = lua_newuserdata(L, 12);
  lua_rawgeti(L, LUA_REGISTRYINDEX, Pelgin::kLuaPointMetaKey);
  lua_setmetatable(L, -2);
  EXPECT_EQ(Pelgin::LuaCheckTypedUserdata(1, L, Pelgin::kLuaPointMetaKey), p);
  EXPECT_EQ(Pelgin::LuaCheckTypedUserdata(1, L, Pelgin::kLuaBoxMetaKey), nullptr);
  EXPECT_EQ(lua_gettop(L), 1);

  Run("const = { Answer = 42 }");
  // The return value is the stack top from before the push, and handing it to lua_settop drops the
  // field again.
  int nTop = Pelgin::LuaGetTableField(L, "const", "Answer");
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_settop(L, nTop);
  nTop = Pelgin::LuaGetTableField(L, "missing", "Answer");
  // A missing table still pushes exactly one value, nil, so callers can restore the stack the same
  // way in both cases.
  EXPECT_EQ(lua_gettop(L), nTop + 1);
  EXPECT_TRUE(lua_isnil(L, -1));
}

} // namespace
