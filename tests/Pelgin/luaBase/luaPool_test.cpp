// The script pool and its overflow to the general heap.
#include "Pelgin/luaBase/luaPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lua.hpp"
#include "Pelgin/luaBase/luaState.h"

namespace {

// Fixture over a pool of 64 KB, small enough to overflow quickly. m_Blocks lists the pool blocks
// still in use; a test must take a block out before freeing or moving it, or TearDown would free
// it twice.
class LuaPoolTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(m_Pool.Create(64 << 10)); }
  void TearDown() override
  {
    // A new size of 0 frees the block. All of them go back before the pool itself is destroyed.
    for (void* p : m_Blocks)
      m_Pool.Realloc(p, 0, 0);
    m_Pool.Destroy();
  }

  // Allocates blocks of the size until one comes from the heap; returns it.
  void* FillPool(size_t uSize)
  {
    for (;;) {
      void* p = m_Pool.Realloc(nullptr, 0, uSize);
      // The first block from outside the pool proves that it has no room left for this size. That
      // block is not recorded, so the caller must free it.
      if (!m_Pool.Contains(p))
        return p;
      m_Blocks.push_back(p);
    }
  }

  Pelgin::LuaPool m_Pool;
  std::vector<void*> m_Blocks;
};

TEST_F(LuaPoolTest, BlocksGoBackWhereTheyCameFrom)
{
  void* pHeap = FillPool(1024);
  ASSERT_FALSE(m_Blocks.empty());
  void* pPooled = m_Blocks.back();
  m_Blocks.pop_back();
  EXPECT_EQ(m_Pool.Realloc(pPooled, 1024, 0), nullptr);
  EXPECT_EQ(m_Pool.Realloc(pHeap, 1024, 0), nullptr); // the heap's free: the sanitizer checks it
  void* pAgain = m_Pool.Realloc(nullptr, 0, 1024);
  // Freeing the pooled block made room for 1024 bytes again, so the next request is served from
  // the pool rather than the heap.
  EXPECT_TRUE(m_Pool.Contains(pAgain));
  m_Blocks.push_back(pAgain);
}

TEST_F(LuaPoolTest, GrowingWithoutRoomMovesToTheHeapWithItsContents)
{
  void* pHeap = FillPool(512);
  m_Pool.Realloc(pHeap, 512, 0);
  char* pBlock = static_cast<char*>(m_Blocks.front());
  // Taken off the list first, because growing the block below moves it and ends the life of this
  // address.
  m_Blocks.erase(m_Blocks.begin());
  for (int i = 0; i < 512; ++i)
    pBlock[i] = static_cast<char>(i * 7);
  char* pShrunk = static_cast<char*>(m_Pool.Realloc(pBlock, 512, 100));
  // Shrinking keeps the block in place.
  EXPECT_EQ(pShrunk, pBlock);
  // The pool is full of 512-byte blocks, so 32 KB cannot fit. The block must move, and the 100
  // bytes in use must move with it.
  char* pGrown = static_cast<char*>(m_Pool.Realloc(pShrunk, 100, 32 << 10));
  ASSERT_NE(pGrown, nullptr);
  EXPECT_FALSE(m_Pool.Contains(pGrown));
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(pGrown[i], static_cast<char>(i * 7)) << i;
  // Once on the heap a block stays there.
  char* pRegrown = static_cast<char*>(m_Pool.Realloc(pGrown, 32 << 10, 64));
  EXPECT_FALSE(m_Pool.Contains(pRegrown));
  // Checks one byte within the 64 that remain: 99 % 64 = 35.
  EXPECT_EQ(pRegrown[99 % 64], static_cast<char>((99 % 64) * 7));
  m_Pool.Realloc(pRegrown, 64, 0);
}

TEST(LuaPoolState, ScriptsRunOnInAnOverflowingPool)
{
  // The size applies to states created afterwards, so it is set just before the creation and put
  // back right after it.
  Pelgin::LuaSetPoolSize(64 << 10);
  lua_State* L = Pelgin::LuaCreateState();
  Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
  ASSERT_NE(L, nullptr);
  // 20000 strings and their table need far more than 64 KB. Element 777 checks the contents: 777 %
  // 50 = 27, so it is 27 times 'x' followed by 777.
  ASSERT_EQ(luaL_dostring(L, "local t = {} for i = 1, 20000 do t[i] = string.rep('x', i % 50) .. i end\n"
                             "assert(#t == 20000 and t[777] == string.rep('x', 27) .. 777)"),
            0)
      << lua_tostring(L, -1);
  // LuaCloseState takes no argument and closes the global state, so the new one has to be stored
  // there first.
  Pelgin::g_pLuaState = L;
  Pelgin::LuaCloseState();
}

} // namespace
