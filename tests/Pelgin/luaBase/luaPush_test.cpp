// Result pushers.
#include "Pelgin/luaBase/luaPush.h"

#include "Pelgin/luaBase/luaTestState.h"

namespace {

// Floats lose their fraction toward zero, so -2.9 gives -2, not -3. The largest unsigned value
// keeps its bits and reads as -1, and 1e20 stops at the largest 32-bit integer.
TEST_F(LuaStateTest, NumbersAreTruncatedTo32Bits)
{
  Pelgin::LuaPushFloatAsInt(L, 2.9f);
  Pelgin::LuaPushFloatAsInt(L, -2.9f);
  Pelgin::LuaPushUInt(L, 4294967295u);
  Pelgin::LuaPushFloatAsInt(L, 1e20f);
  EXPECT_EQ(lua_tointeger(L, 1), 2);
  EXPECT_EQ(lua_tointeger(L, 2), -2);
  EXPECT_EQ(lua_tointeger(L, 3), -1);
  EXPECT_EQ(lua_tointeger(L, 4), 2147483647);
}

TEST_F(LuaStateTest, ObjectListOfObjectsSkipsNulls)
{
  // The pusher builds its list through the script function objlist.new. Setting __index to the
  // class itself is what lets a list answer userdatatype__.
  Run("objlist = { userdatatype__ = 'objlist' } objlist.__index = objlist\n"
      "function objlist.new(class, t) return setmetatable(t, class) end");
  // The two integers serve only as distinct addresses; nothing reads them as game objects.
  int a = 0, b = 0;
  std::vector<Pelgin::GameObject*> objects = {reinterpret_cast<Pelgin::GameObject*>(&a), nullptr,
                                              reinterpret_cast<Pelgin::GameObject*>(&b)};
  Pelgin::LuaPushObjList(L, objects);
  lua_setglobal(L, "list");
  Pelgin::LuaPushGameObject(L, objects[0]);
  lua_setglobal(L, "A");
  Pelgin::LuaPushGameObject(L, objects[2]);
  lua_setglobal(L, "B");
  // The null leaves no hole, so b takes index 2. Equality with A and B shows that pushing an
  // object again yields the same Lua table, not a second one.
  Run("assert(#list == 2 and list[1] == A and list[2] == B and list.userdatatype__ == 'objlist')");
  // The object's userdata, stored under the key true, is the key that leads back to its table in
  // the global __cobjectToCObject.
  Run("assert(__cobjectToCObject[A[true]] == A)");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStateTest, ObjectListWithoutItsClassPushesNil)
{
  // The 5 is a marker below the result, so the counts show that exactly one value is added each
  // time.
  lua_pushinteger(L, 5);
  Pelgin::LuaPushObjList(L, {});
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_TRUE(lua_isnil(L, -1));
  // An error raised by the class's new does not reach the caller; it gives nil, just as a missing
  // class does.
  Run("objlist = { new = function() error('no') end }");
  Pelgin::LuaPushObjList(L, {});
  EXPECT_EQ(lua_gettop(L), 3);
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaStateTest, NullObjectIsNilAndStringsFillATable)
{
  EXPECT_EQ(Pelgin::LuaPushGameObject(L, nullptr), 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  // The second string has 3 bytes with a zero in the middle and arrives as 'b', since the text
  // ends at its first zero.
  Pelgin::LuaPushStringVector(L, {"a", std::string("b\0c", 3)});
  lua_setglobal(L, "t");
  Run("assert(#t == 2 and t[1] == 'a' and t[2] == 'b')");
}

TEST_F(LuaStateTest, SetConstCreatesTheTableAndKeepsTheStack)
{
  lua_pushinteger(L, 1);
  Pelgin::LuaSetConst(L, "const", "BacktraceDisable", 1);
  // Adds to the table the first call made, and the assertion below finds both keys.
  Pelgin::LuaSetConst(L, "const", "Other", -7);
  EXPECT_EQ(lua_gettop(L), 1);
  Run("assert(const.BacktraceDisable == 1 and const.Other == -7)");
  Run("notatable = 3");
  // When the global is not a table, the call must return without raising an error and leave the
  // stack as it was.
  Pelgin::LuaSetConst(L, "notatable", "x", 1);
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaStateTest, CoroutineMovesToTheMainStack)
{
  lua_State* co = lua_newthread(L); // stays on the stack: keeps it alive
  // lua_pushthread puts a coroutine on its own stack, so the value has to be moved over to L; the
  // 1 is the number of values pushed.
  EXPECT_EQ(Pelgin::LuaPushThreadTo(co, L), 1);
  EXPECT_EQ(lua_tothread(L, -1), co);
}

} // namespace
