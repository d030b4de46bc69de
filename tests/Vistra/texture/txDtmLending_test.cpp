// Streaming's memory lending over a block the test supplies: the yield and
// reclaim protocol with its events, the pool's bounds, a reclaim refused
// while blocks are in use, and the script allocation hook on a real state.
#include "Vistra/texture/txDtmLending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua.hpp"

namespace Vistra {
namespace {

constexpr uint32_t kBlock = 4u << 20;

struct DtmLendingTest : public ::testing::Test
{
  // The block is only borrowed by the lending object. It is declared first in the fixture and so
  // outlives it.
  void SetUp() override { lending.SetLentBlock(block.data(), kBlock); }
  // One render-thread step; records what it did.
  void Step()
  {
    // The three callbacks are the flush before memory is lent, the reset after it is taken back,
    // and the script event; counting them shows which part of a step ran.
    lending.FrameStep([this] { ++nFlushes; }, [this] { ++nResets; },
                      [this](const char* pName) { events.push_back(pName); });
  }

  // 64-bit elements give the block 8-byte alignment; the count is divided by 8 to keep kBlock in
  // bytes.
  std::vector<uint64_t> block = std::vector<uint64_t>(kBlock / 8);
  DtmLending lending;
  int nFlushes = 0, nResets = 0;
  std::vector<std::string> events;
};

TEST_F(DtmLendingTest, YieldAndReclaimRunOnTheRenderStepAndAnswerRepeatsAtOnce)
{
  // True means the request is settled at once; false means it waits for the next render step.
  EXPECT_TRUE(lending.RequestMemoryYield(int32_t(kBlock) + 1)) << "more than the block: answered at once";
  EXPECT_FALSE(lending.RequestMemoryYield(0)) << "the whole block, for the render thread";
  EXPECT_FALSE(lending.MemoryYielded());
  Step();
  EXPECT_EQ(nFlushes, 1);
  EXPECT_TRUE(lending.MemoryYielded());
  EXPECT_EQ(events, std::vector<std::string>{"OnDtmYield"});
  EXPECT_TRUE(lending.RequestMemoryYield(0)) << "already yielded";

  void* p = lending.AllocLent(1u << 20);
  ASSERT_NE(p, nullptr);
  int nOutside = 0;
  // False tells the caller that the pointer is not from the pool and has to be freed elsewhere.
  EXPECT_FALSE(lending.FreeLent(&nOutside));
  // The pool must be empty again before the reclaim below, which would otherwise be refused.
  EXPECT_TRUE(lending.FreeLent(p));

  EXPECT_FALSE(lending.RequestMemoryReclaim());
  EXPECT_TRUE(lending.RequestMemoryReclaim()) << "a reclaim is already pending";
  Step();
  // Two requests were made but only one reset follows.
  EXPECT_EQ(nResets, 1);
  EXPECT_FALSE(lending.MemoryYielded());
  EXPECT_EQ(events.back(), "OnDtmReclaim");
  EXPECT_EQ(lending.AllocLent(16), nullptr);
  EXPECT_TRUE(lending.RequestMemoryReclaim()) << "nothing lent any more";
}

TEST_F(DtmLendingTest, ANegativeYieldLeavesThatMuchOutAndAUsedPoolIsNotDropped)
{
  // Three of the four megabytes are left out, so the pool gets one: the 2 MB request fails and the
  // 256 KB one fits.
  EXPECT_FALSE(lending.RequestMemoryYield(-int32_t(3u << 20)));
  Step();
  ASSERT_TRUE(lending.MemoryYielded());
  EXPECT_EQ(lending.AllocLent(2u << 20), nullptr) << "the pool covers one megabyte";
  void* p = lending.AllocLent(256u << 10);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(lending.RequestMemoryReclaim());
  Step();
  EXPECT_TRUE(lending.MemoryYielded()) << "a block is still in use";
  EXPECT_EQ(nResets, 0);
  // The event is sent even though the block was not taken back, so it does not prove that the
  // reclaim succeeded.
  EXPECT_EQ(events.back(), "OnDtmReclaim");
  EXPECT_TRUE(lending.FreeLent(p));
  // The refused reclaim was used up by its step; it is not retried, and a new request is needed
  // once the block is free.
  EXPECT_FALSE(lending.RequestMemoryReclaim());
  Step();
  EXPECT_FALSE(lending.MemoryYielded());
  EXPECT_EQ(nResets, 1);
}

TEST(DtmLendingNoBlock, EveryRequestIsAnsweredAtOnceExceptAnEmptyYield)
{
  DtmLending lending;
  EXPECT_FALSE(lending.RequestMemoryYield(0));
  EXPECT_TRUE(lending.RequestMemoryYield(4096));
  EXPECT_TRUE(lending.RequestMemoryReclaim());
  std::vector<std::string> events;
  lending.FrameStep([] {}, [] {}, [&](const char* p) { events.push_back(p); });
  // The empty yield answered false as if it were waiting, yet the step has nothing to lend and
  // sends no event.
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(lending.MemoryYielded());
  EXPECT_EQ(lending.AllocLent(16), nullptr);
}

// A table of 70,000 integers grown past the threshold by resizes; the
// script counts the entries that still hold their own index.
const char* const kBigTable = "t = {} for i = 1, 70000 do t[i] = i end "
                              "local n = 0 for i = 1, #t do if t[i] == i then n = n + 1 end end return n";

TEST_F(DtmLendingTest, TheScriptHookPlacesLargeBlocksInThePoolAndKeepsTheirContent)
{
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  // A large block made before the hook goes back through the state's own allocator.
  ASSERT_EQ(luaL_dostring(L, "early = {} for i = 1, 70000 do early[i] = i end"), 0);
  EXPECT_FALSE(lending.RequestMemoryYield(0));
  Step();
  ASSERT_TRUE(lending.MemoryYielded());
  EXPECT_TRUE(lending.UseAsLuaAllocator(L, true));
  EXPECT_FALSE(lending.UseAsLuaAllocator(L, true)) << "installed once";
  ASSERT_EQ(luaL_dostring(L, kBigTable), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tointeger(L, -1), 70000) << "resized blocks keep their content";
  lua_pop(L, 1);
  EXPECT_GT(lending.LentBytes(), 0);
  // Taking the hook out now would leave pool blocks to be freed by an allocator that did not make
  // them.
  EXPECT_FALSE(lending.UseAsLuaAllocator(L, false)) << "refused while script blocks are lent";
  ASSERT_EQ(luaL_dostring(L, "t = nil early = nil"), 0);
  // Clearing the variables only makes the tables unreachable; the full collection is what returns
  // their blocks. For "early" that means the state's own allocator, as it was made before the
  // hook.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lending.LentBytes(), 0);
  EXPECT_TRUE(lending.UseAsLuaAllocator(L, false));
  EXPECT_FALSE(lending.UseAsLuaAllocator(L, false));
  lua_close(L);
}

TEST(DtmLendingNoBlock, TheHookWithoutAPoolPassesEveryBlockThrough)
{
  DtmLending lending;
  lua_State* L = luaL_newstate();
  ASSERT_TRUE(lending.UseAsLuaAllocator(L, true));
  ASSERT_EQ(luaL_dostring(L, kBigTable), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tointeger(L, -1), 70000);
  EXPECT_EQ(lending.LentBytes(), 0);
  // The hook is still installed, so closing the state frees its memory through the lending object,
  // which must live until then.
  lua_close(L);
}

} // namespace
} // namespace Vistra
