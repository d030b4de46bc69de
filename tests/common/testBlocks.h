// Shared test helpers: memory blocks made from and read back into byte
// vectors, and little-endian words inside such vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Corvel/fs/fsMemBlock.h"

namespace Corvel::Test {

inline RCPtr<IBlock> NewMem()
{
  RCPtr<IBlock> p;
  CreateMemBlock(p, 256);
  return p;
}

inline RCPtr<IBlock> MemOf(const std::vector<uint8_t>& bytes)
{
  RCPtr<IBlock> p = NewMem();
  EXPECT_EQ(p->SetSize(uint32_t(bytes.size())), nullptr);
  if (!bytes.empty()) {
    EXPECT_EQ(p->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
  }
  return p;
}

inline std::vector<uint8_t> Bytes(IBlock* p)
{
  std::vector<uint8_t> v(p->GetSize());
  if (!v.empty()) {
    EXPECT_EQ(p->Read(0, v.data(), uint32_t(v.size())), nullptr);
  }
  return v;
}

inline uint32_t U32(const std::vector<uint8_t>& v, size_t at)
{
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

inline void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    v[at + i] = uint8_t(x >> (8 * i));
}

} // namespace Corvel::Test
