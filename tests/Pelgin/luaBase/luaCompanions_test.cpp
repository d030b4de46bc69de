// Companions of the bindings: container pushers, the call with one string,
// the display scaling of counts, the script-calling UI renderer and the
// active-download reference.
#include <gtest/gtest.h>

#include <cstring>

#include "Corvel/core/crText.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/web/webDownloader.h"
#include "Corvel/web/webRequest.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaBase/luaUilRenderer.h"
#include "Pelgin/online/luaWeb.h"

namespace {

class Companions : public LuaStateTest
{
protected:
  // The table on top as "k=v" pairs for indices 1..n, then popped.
  std::string Dump(int n)
  {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      // Nil is tested first because a std::string cannot be built from the null that lua_tostring
      // gives for it. Passing the length keeps zero bytes inside a text.
      text += std::to_string(i) + "=" + (lua_isnil(L, -1) ? "nil" : std::string(lua_tostring(L, -1), lua_strlen(L, -1))) +
              ";";
      lua_pop(L, 1);
    }
    // Takes the table off too, so each Dump uses up the result of one pusher.
    lua_pop(L, 1);
    return text;
  }
};

TEST_F(Companions, ArrayPushers)
{
  const char* texts[] = {"a", nullptr, "c"};
  // A null entry leaves a hole and does not move the later ones: "c" stays at index 3.
  EXPECT_EQ(Pelgin::LuaPushCStringArray(L, texts, 3), 1);
  EXPECT_EQ(Dump(3), "1=a;2=nil;3=c;");
  EXPECT_EQ(Pelgin::LuaPushStringArray(L, {std::string("x\0y", 3), "z"}), 1);
  // The length of 10 is given because the expected text holds a zero byte at which a plain literal
  // would end.
  EXPECT_EQ(Dump(2), std::string("1=x\0y;2=z;", 10));
  int32_t values[] = {-1, 2147483647};
  Pelgin::LuaPushIntArray(L, values, 2);
  EXPECT_EQ(Dump(2), "1=-1;2=2147483647;");
  Pelgin::LuaPushIntVector(L, {4, 5});
  EXPECT_EQ(Dump(2), "1=4;2=5;");
  Pelgin::LuaPushPointVector(L, {Corvel::Point(1, 2, 3)});
  lua_rawgeti(L, -1, 1);
  EXPECT_TRUE(lua_isuserdata(L, -1));
  lua_pop(L, 2);
  // The 2 is the number of results for a binding to return. The first value is pushed first, so it
  // lies at -2.
  EXPECT_EQ(Pelgin::LuaReturnIntPair(L, &values[0], &values[1]), 2);
  EXPECT_EQ(lua_tointeger(L, -2), -1);
  lua_pop(L, 2);
}

TEST_F(Companions, EmptyContainersGiveEmptyTables)
{
  int nTop = lua_gettop(L);
  Pelgin::LuaPushPointVector(L, {});
  Pelgin::LuaPushIntVector(L, {});
  Pelgin::LuaPushStringArray(L, {});
  Pelgin::LuaPushCStringArray(L, nullptr, 0);
  // A negative count with a null pointer acts like zero.
  Pelgin::LuaPushIntArray(L, nullptr, -3);
  ASSERT_EQ(lua_gettop(L), nTop + 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(lua_istable(L, -i));
    // The nil key starts the traversal and moves the table from -i to -1 - i. For an empty table
    // lua_next pops the key and pushes nothing, so the stack is level for the next round.
    lua_pushnil(L);
    EXPECT_EQ(lua_next(L, -1 - i), 0);
  }
  lua_settop(L, nTop);
}

TEST_F(Companions, CallWithStringKeepsTheWholeTextAndTheStack)
{
  Run("game = {} function game.SetRealmFolder(s) got = s end");
  int nTop = lua_gettop(L);
  // Six bytes: "Maps", a zero and "X". A call that went by the terminator would pass only four.
  EXPECT_TRUE(Pelgin::LuaCallWithString(L, "game", "SetRealmFolder", std::string("Maps\0X", 6)));
  EXPECT_FALSE(Pelgin::LuaCallWithString(L, nullptr, "NoSuchFunction", "x"));
  EXPECT_EQ(lua_gettop(L), nTop);
  lua_getglobal(L, "got");
  EXPECT_EQ(lua_strlen(L, -1), 6u);
  lua_pop(L, 1);
}

TEST_F(Companions, RendererCallsItsFunctionAndReportsFailures)
{
  Run("frames = 0 function RenderUIL() frames = frames + 1 end");
  Pelgin::CUilLuaRenderer good(L, "RenderUIL");
  good.Render();
  good.Render();
  Pelgin::CUilLuaRenderer missing(L, "NoRenderer");
  // Drops earlier lines so that the count below covers this one Render.
  Console();
  missing.Render();
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("attempt to call"), std::string::npos) << lines[0].text;
  // The same renderer object picks up the new function, so it goes by the name at each Render and
  // keeps no function. The new body does not count, so frames stays at 2.
  Run("function RenderUIL() error({}) end");
  good.Render();
  lines = Console();
  ASSERT_EQ(lines.size(), 1u);
  // An error value that is no text must still give a readable line.
  EXPECT_FALSE(lines[0].text.empty());
  lua_getglobal(L, "frames");
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_pop(L, 1);
}

// Counts its living instances in the caller's variable, which must outlive it; the download
// methods do nothing.
struct CountedDownloader final : Corvel::IDownloader, Corvel::CRefCounted
{
  explicit CountedDownloader(int& nAlive) : m_nAlive(nAlive) { ++m_nAlive; }
  ~CountedDownloader() override { --m_nAlive; }
  void Start() override {}
  void Stop() override {}
  uint32_t GetReceivedSize() override { return 0; }
  bool IsRunning() override { return false; }
  bool IsFailed() override { return false; }
  void GetBlock(Corvel::RCPtr<Corvel::IBlock>& out) override { out = nullptr; }
  int& m_nAlive;
};

TEST(ActiveDownloader, SettingTheSameOneKeepsItAlive)
{
  int nAlive = 0;
  auto* pFirst = new CountedDownloader(nAlive);
  Corvel::RCPtr<Corvel::IDownloader>& slot = Pelgin::SetActiveDownloader(pFirst);
  // The slot holds the only reference. Releasing the old pointer before adding a reference to the
  // new one would delete the object here, as both are the same.
  Pelgin::SetActiveDownloader(slot.Get());
  EXPECT_EQ(nAlive, 1);
  EXPECT_EQ(slot.Get(), pFirst);
  // Clearing the slot also matters for the test itself: the destructor writes to nAlive, which
  // ends with this function.
  Pelgin::SetActiveDownloader(nullptr);
  EXPECT_EQ(nAlive, 0);
}

TEST(PostFilePart, CopiesShareTheBlock)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Pelgin::PostFilePart part{"file", "a.txt", "text/plain", block};
  {
    std::vector<Pelgin::PostFilePart> parts(2, part);
    // One reference each for block, part and the two copies in the vector. Overwriting parts[0]
    // gives one back, and the end of the vector another, which leaves 2.
    EXPECT_EQ(block->GetRefCount(), 4);
    Pelgin::PostFilePart none;
    parts[0] = none;
    EXPECT_EQ(block->GetRefCount(), 3);
  }
  EXPECT_EQ(block->GetRefCount(), 2);
}

TEST(ByteSize, ScalesCountsForDisplay)
{
  const struct
  {
    uint32_t uCount, uValue;
    const char* pUnit;
  } cases[] = {{0, 0, ""}, {1023, 1023, ""}, {1024, 1, "K"}, {1048575, 1023, "K"}, {1048576, 1, "M"},
               {0xFFFFFFFFu, 4095, "M"}};
  for (const auto& c : cases) {
    // The scaling cuts and does not round: 1048575 / 1024 gives 1023 K, and 0xFFFFFFFF / 1048576
    // gives 4095 M.
    EXPECT_EQ(Corvel::ByteSizeValue(c.uCount), c.uValue) << c.uCount;
    EXPECT_STREQ(Corvel::ByteSizeUnit(c.uCount), c.pUnit) << c.uCount;
  }
  char buffer[4096];
  Corvel::StrFormat4096(buffer, "%s", std::string(5000, 'x').c_str());
  // The 4096 bytes include the terminator, so 4095 of the 5000 characters remain.
  EXPECT_EQ(strlen(buffer), 4095u);
}

} // namespace
