// The script world inside a save: the block, engine objects as object
// indexes, built-ins by name, and loads of missing or damaged blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "common/testLuaRun.h"

using namespace Corvel;

namespace {

// Round-trips a Lua world through one in-memory block, using the persist writer and reader. The
// fixture sets up the permanents tables and pluto and defines the global functions a load calls;
// each test that saves defines GetLuaSaveGameData for itself. Save and Load share m_pBlock, so a
// Load reads whatever the last Save or SetBytes left there. Engine objects carry no data here:
// only their identity counts, and it is matched through the object added to the stream on each
// side.
class CObj : public IPersistent
{
public:
  ErrorCategory Persist(IPersistStream*) override { return nullptr; }
  uint32_t GetTag() const override { return MakePersistTag("sgob"); }
};

class SaveGame : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterSaveGamePermanents(L);
    Pelgin::luaopen_pluto(L);
    // Drops whatever the registration calls left, so the tests count stack positions from an empty
    // stack.
    lua_settop(L, 0);
    CreateMemBlock(m_pBlock, 256);
    // The value 'never' tells a load that did not call LuaLoadGameData from one that passed nil.
    // The two permanents tables mirror each other: saving maps a value to its name, loading maps
    // the name back to the value. coroutine.yield is listed by hand, and any other lookup falls
    // through __index to the engine's own tables.
    Run("loaded = 'never' "
        "function GetLuaLoadGamePermanents() "
        "  return setmetatable({ yield = coroutine.yield }, { __index = __indexLoadPermanents }) end "
        "function LuaLoadGameData(root) loaded = root end "
        "function SavePerms() "
        "  return setmetatable({ [coroutine.yield] = 'yield' }, { __index = __indexSavePermanents }) end");
  }
  // A null result means success. pAdded has to be added before the world is written, because its
  // pointer can only become an object index if the stream already knows the object.
  ErrorCategory Save(IPersistent* pAdded = nullptr)
  {
    RCPtr<IPersistStream> ps;
    CreatePersistWriter(ps, m_pBlock);
    if (pAdded) {
      ps->AddObject(pAdded);
    }
    return Pelgin::SaveScriptWorld(ps.Get());
  }
  // The object added here takes the place of the one added in Save, so both sides must add their
  // objects before the script world is handled.
  ErrorCategory Load(IPersistent* pAdded = nullptr)
  {
    RCPtr<IPersistStream> ps;
    CreatePersistReader(ps, m_pBlock);
    if (pAdded) {
      ps->AddObject(pAdded);
    }
    return Pelgin::LoadScriptWorld(ps.Get());
  }
  // The length is passed explicitly because the block contains zero bytes, which would end a plain
  // C string early.
  std::string Bytes()
  {
    return std::string(static_cast<const char*>(m_pBlock->GetMemory()), m_pBlock->GetSize());
  }
  // Sets the size before writing, so that a shorter string leaves no tail of an earlier save
  // behind. The assertions are false checks because a null error means success.
  void SetBytes(const std::string& bytes)
  {
    ASSERT_FALSE(m_pBlock->SetSize(uint32_t(bytes.size())));
    ASSERT_FALSE(m_pBlock->Write(0, bytes.data(), uint32_t(bytes.size())));
  }
  // Evaluates a Lua expression and returns its tostring text, so nil reads as "nil". When the
  // expression yields several values, only the first is shown.
  std::string Global(const char* pExpr) { return Pelgin::Test::LuaRunText(L, std::string("return tostring(") + pExpr + ")"); }
  RCPtr<IBlock> m_pBlock;
};

TEST_F(SaveGame, NilWorldIsTheHeaderAndTheNilRecord)
{
  Run("function GetLuaSaveGameData() return {}, nil end");
  EXPECT_EQ(Save(), nullptr);
  // Four tag bytes and twelve zero bytes make 16. The explicit length keeps the zeros in the
  // expected string.
  EXPECT_EQ(Bytes(), std::string("LUA\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(Load(), nullptr);
  // "nil" instead of "never" shows that LuaLoadGameData did run and was given nil.
  EXPECT_EQ(Global("loaded"), "nil");
}

TEST_F(SaveGame, EngineObjectsTravelAsObjectIndexes)
{
  // saved and restored have different addresses, so finding &restored after the load proves the
  // pointer was translated and not copied as a number.
  CObj saved, other, restored;
  lua_pushlightuserdata(L, &saved);
  lua_setglobal(L, "obj");
  lua_pushlightuserdata(L, &other);
  lua_setglobal(L, "unsaved");
  Run("function GetLuaSaveGameData() return SavePerms(), { obj = obj, unsaved = unsaved, n = 5 } end");
  // Only saved is added to the stream; other stays unknown to it, although the world refers to
  // both.
  EXPECT_EQ(Save(&saved), nullptr);
  EXPECT_EQ(Load(&restored), nullptr);
  lua_getglobal(L, "loaded");
  lua_getfield(L, -1, "obj");
  EXPECT_EQ(lua_touserdata(L, -1), &restored);
  // The loaded table is now at -2, below the obj value pushed just before.
  lua_getfield(L, -2, "unsaved");
  // An object the stream does not know comes back as a light userdata holding null, not as nil, so
  // the type and the pointer are checked separately.
  EXPECT_TRUE(lua_islightuserdata(L, -1));
  EXPECT_EQ(lua_touserdata(L, -1), nullptr);
  lua_settop(L, 0);
  EXPECT_EQ(Global("loaded.n"), "5");
}

TEST_F(SaveGame, BuiltinIteratorsOnACoroutineStackComeBackLive)
{
  // The coroutine stops at the first yield, 10, inside both loops. Its stack then holds next and
  // the iterator of ipairs, which are C functions that SavePerms does not list itself and must
  // find through __indexSavePermanents. After the load, one resume gives 20 and the next runs both
  // loops out, which leaves the coroutine dead.
  Run("function GetLuaSaveGameData() "
      "  local co = coroutine.create(function() "
      "    for k in next, { a = 1 } do for _, v in ipairs({ 10, 20 }) do coroutine.yield(v) end end end) "
      "  coroutine.resume(co) return SavePerms(), co end");
  EXPECT_EQ(Save(), nullptr);
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(Global("select(2, coroutine.resume(loaded))"), "20");
  EXPECT_EQ(Global("coroutine.resume(loaded) and coroutine.status(loaded)"), "dead");
}

// Every byte of a save is defined: one world built twice, the second time
// over memory that held other data, saves to the same bytes.
TEST_F(SaveGame, SameWorldSavesTheSameBytes)
{
  // MakeWorld parks coroutine i at value i + 1 of i + 2, next to one never started and one
  // finished. Churn fills memory with strings of 64 to 153 bytes and with used coroutines, then
  // frees them, so later allocations can land on old data.
  Run("local function walk(n) for i = 1, n do coroutine.yield(i, { i }) end return 'done' end "
      "function MakeWorld() "
      "  world = { fresh = coroutine.create(walk), dead = coroutine.create(function() end) } "
      "  for i = 1, 6 do local co = coroutine.create(walk) coroutine.resume(co, i + 2) "
      "    for j = 1, i do coroutine.resume(co) end world[i] = co end "
      "  coroutine.resume(world.dead) "
      "end "
      "function Churn(seed) local junk = {} "
      "  for i = 1, 3000 do junk[i] = string.rep(string.char((i * seed) % 251 + 1), 64 + i % 90) end "
      "  for i = 1, 300 do junk[i] = coroutine.create(walk) coroutine.resume(junk[i], i) end "
      "  junk = nil collectgarbage() end "
      "function GetLuaSaveGameData() return SavePerms(), world end");
  Run("Churn(7) MakeWorld()");
  ASSERT_EQ(Save(), nullptr);
  std::string first = Bytes();
  // The first world is released before the churn, so the second is built anew; the other seed
  // leaves different contents in the freed memory.
  Run("world = nil collectgarbage() Churn(13) MakeWorld()");
  ASSERT_EQ(Save(), nullptr);
  EXPECT_EQ(Bytes(), first);
  ASSERT_EQ(Load(), nullptr);
  // Coroutine 3 runs walk(5): the first resume gave 1 and three more reached 4, so the restored
  // one goes on with 5.
  EXPECT_EQ(Global("select(2, coroutine.resume(loaded[3]))"), "5");
}

// The reference table is sized from the state's live values; numbers take
// references too, so a world of many numbers and few objects outgrows it.
// Neither that nor a state full of other objects changes a byte.
TEST_F(SaveGame, TheBytesDoNotDependOnHowManyOtherValuesTheStateHolds)
{
  // The same table sits in slots 1 and 2, so its identity has to survive the save. The numbers
  // fill slots 3 to 20002, the last being 20000 * 3 + 1 = 60001.
  Run("shared = { 'shared' } "
      "world = { shared, shared } "
      "for i = 1, 20000 do world[i + 2] = i * 3 + 1 end "
      "function GetLuaSaveGameData() return SavePerms(), world end");
  ASSERT_EQ(Save(), nullptr);
  std::string lean = Bytes();
  // These 30000 tables raise the number of live values, but the saved world does not reach them.
  Run("crowd = {} for i = 1, 30000 do crowd[i] = { i } end");
  ASSERT_EQ(Save(), nullptr);
  EXPECT_EQ(Bytes(), lean);
  Run("crowd = nil world = nil shared = nil collectgarbage()");
  ASSERT_EQ(Load(), nullptr);
  // Gives "shared" only if both slots hold one and the same table; two equal copies would give
  // "false".
  EXPECT_EQ(Global("loaded[1] == loaded[2] and loaded[2][1]"), "shared");
  EXPECT_EQ(Global("#loaded"), "20002");
  EXPECT_EQ(Global("loaded[20002]"), "60001");
}

TEST_F(SaveGame, StreamWithoutTheBlockLoadsWithoutScripts)
{
  // The third letter differs from the "LUA" tag, so the stream counts as having no script block.
  // That is not an error, and the load function is not called.
  SetBytes(std::string("LUB\0rest", 8));
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(Global("loaded"), "never");
}

TEST_F(SaveGame, FailuresAreErrorsNotSuccess)
{
  Run("function GetLuaSaveGameData() return SavePerms(), { f = function() return 1 end, t = { 1, 2, 3 } } end");
  ASSERT_EQ(Save(), nullptr);
  std::string good = Bytes();
  // Cuts of the block fail the load (and never call the scripts).
  for (size_t n = 8; n < good.size(); n += good.size() / 8) {
    // The shortest cut is 8 bytes, which keeps the whole "LUA" tag, so the data cannot pass for a
    // stream without the block. The loop stops below the full size, so the intact save is not
    // among the cuts.
    SetBytes(good.substr(0, n));
    EXPECT_NE(Load(), nullptr) << n;
  }
  EXPECT_EQ(Global("loaded"), "never");
  // With the whole block back in place, the next failure can only come from the script that raises
  // an error.
  SetBytes(good);
  Run("function GetLuaLoadGamePermanents() error('no permanents') end");
  EXPECT_NE(Load(), nullptr);
  // A metatable with __persist = false makes pluto refuse the table, and its message has to reach
  // the thread's error text.
  Run("function GetLuaSaveGameData() return {}, setmetatable({}, { __persist = false }) end");
  EXPECT_NE(Save(), nullptr);
  EXPECT_NE(std::string(GetThreadErrorText()).find("Metatable forbade persistence"), std::string::npos);
  // An error raised by the script comes back as Save's result and does not leave the call as a Lua
  // error.
  Run("function GetLuaSaveGameData() error('scripts broke') end");
  EXPECT_NE(Save(), nullptr);
}

TEST_F(SaveGame, StreamErrorStopsTheWrite)
{
  // Twelve bytes are fewer than the 16 that even a nil world needs, so the write must run out of
  // room.
  char aSmall[12];
  RCPtr<IBlock> pSmall;
  CreateStaticMemBlockSizeable(pSmall, aSmall, sizeof(aSmall));
  RCPtr<IPersistStream> ps;
  CreatePersistWriter(ps, pSmall);
  Run("function GetLuaSaveGameData() return {}, { 1, 2, 3 } end");
  EXPECT_NE(Pelgin::SaveScriptWorld(ps.Get()), nullptr);
}

} // namespace
