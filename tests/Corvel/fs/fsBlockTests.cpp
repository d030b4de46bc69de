// Memory blocks, the default Move and block streams.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/core/crError.h"
#include "Corvel/fs/fsBlockStream.h"
#include "Corvel/fs/fsMemBlock.h"

using namespace Corvel;

namespace {

// Checks memory blocks, moves, copies and block streams down to exact sizes and errors: null means
// success, failures are compared with an Err constant, and this helper reads the message the
// thread kept. MakeBlock and Contents write and read whole blocks as strings. Streams live in
// inner scopes, because a write stream grows its block ahead of the data and trims it when
// released, so final sizes can be checked just after the scope. Two fake blocks without real
// storage let sizes near 4 GB be reached.
std::string ErrorText()
{
  const char* p = GetThreadErrorText();
  return p ? p : "";
}

// The size is set first because Write does not grow a block. Empty input works too: it becomes a
// zero-length write at offset 0.
RCPtr<IBlock> MakeBlock(const std::string& bytes)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  EXPECT_EQ(block->SetSize(uint32_t(bytes.size())), nullptr);
  EXPECT_EQ(block->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
  return block;
}

std::string Contents(IBlock* pBlock)
{
  std::string s(pBlock->GetSize(), '\0');
  EXPECT_EQ(pBlock->Read(0, s.data(), uint32_t(s.size())), nullptr);
  return s;
}

} // namespace

TEST(MemBlock, CapacityFollowsGranularityAndShrinkKeepsBytes)
{
  // pRaw gives access to GetCapacity; block owns the object, so pRaw is good as long as block
  // holds it.
  CMemBlock* pRaw = new CMemBlock(256);
  RCPtr<IBlock> block = pRaw;
  ASSERT_EQ(block->SetSize(1), nullptr);
  // Capacity is the size rounded up to a multiple of 256: 1 gives 256, 257 gives 512, and 0 leaves
  // no memory at all.
  EXPECT_EQ(pRaw->GetCapacity(), 256u);
  ASSERT_EQ(block->SetSize(257), nullptr);
  EXPECT_EQ(pRaw->GetCapacity(), 512u);
  ASSERT_EQ(block->Write(0, "abcdef", 6), nullptr);
  ASSERT_EQ(block->SetSize(2), nullptr);
  // Growing back from 2 to 6 must bring back "cdef", so neither step may clear or lose the bytes
  // past the size.
  ASSERT_EQ(block->SetSize(6), nullptr);
  EXPECT_EQ(Contents(block), "abcdef");
  ASSERT_EQ(block->SetSize(0), nullptr);
  EXPECT_EQ(pRaw->GetCapacity(), 0u);
  EXPECT_EQ(block->GetMemory(), nullptr);
}

TEST(MemBlock, BoundsAreChecked)
{
  RCPtr<IBlock> block = MakeBlock("0123456789");
  char c;
  // An empty read is allowed right at the end, offset 10 of 10, but not beyond it: 11 fails even
  // with length 0.
  EXPECT_EQ(block->Read(10, &c, 0), nullptr);
  EXPECT_EQ(block->Read(11, &c, 0), Err::BlockError);
  EXPECT_NE(ErrorText().find("boundary check error"), std::string::npos);
  // 5 + 6 = 11 exceeds the 10 bytes. The write is refused whole; the five bytes that would fit are
  // not stored.
  EXPECT_EQ(block->Write(5, "abcdef", 6), Err::BlockError);
  EXPECT_NE(ErrorText().find("block size is exceeded"), std::string::npos);
  EXPECT_EQ(Contents(block), "0123456789");
}

TEST(MemBlock, StaticKinds)
{
  char data[100] = "static";
  RCPtr<IBlock> fixed;
  CreateStaticMemBlock(fixed, data, 100);
  EXPECT_EQ(fixed->SetSize(100), nullptr);
  // The fixed kind accepts the size it already has and refuses another; the sizeable kind starts
  // at 0 and may go up to its capacity.
  EXPECT_EQ(fixed->SetSize(50), Err::NotSizable);
  EXPECT_EQ(fixed->GetMemory(), data);

  RCPtr<IBlock> sizeable;
  CreateStaticMemBlockSizeable(sizeable, data, 100);
  EXPECT_EQ(sizeable->GetSize(), 0u);
  EXPECT_EQ(sizeable->Write(90, "xyz", 3), nullptr);  // anywhere inside the capacity
  EXPECT_EQ(sizeable->SetSize(100), nullptr);
  EXPECT_EQ(sizeable->SetSize(101), Err::BlockError);
  EXPECT_EQ(sizeable->GetSize(), 100u);
  EXPECT_EQ(memcmp(data + 90, "xyz", 3), 0);
}

TEST(MemBlock, CopyBlock)
{
  RCPtr<IBlock> dst = MakeBlock("old contents");
  // Copying an empty block must still empty the target, though there are no bytes to move.
  EXPECT_EQ(CopyBlock(MakeBlock(""), dst), nullptr);
  EXPECT_EQ(dst->GetSize(), 0u);
  // Three full 1 MB pieces and a tail of 17 bytes, so the short last piece is covered as well.
  std::string big(3 * 1048576 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = char(i * 7 + i / 4096);
  EXPECT_EQ(CopyBlock(MakeBlock(big), dst), nullptr);
  EXPECT_EQ(Contents(dst), big);
}

TEST(BlockMove, OverlappingRangesMoveIntact)
{
  std::string bytes(200000, '\0');
  // 251 is prime, so the pattern does not line up with power-of-two piece sizes and a misplaced
  // piece shows.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i % 251);
  RCPtr<IBlock> up = MakeBlock(bytes);
  ASSERT_EQ(up->Move(1000, 0, 150000), nullptr);  // destination above the source: walks from the end
  std::string expect = bytes;
  memmove(expect.data() + 1000, bytes.data(), 150000);
  EXPECT_EQ(Contents(up), expect);

  RCPtr<IBlock> down = MakeBlock(bytes);
  // With the destination below the source the walk has to start at the front, or source bytes
  // would be overwritten before they are read.
  ASSERT_EQ(down->Move(0, 1000, 150000), nullptr);
  expect = bytes;
  memmove(expect.data(), bytes.data() + 1000, 150000);
  EXPECT_EQ(Contents(down), expect);

  // Either end may run over: 199990 + 11 = 200001 is one byte past the block, first as the source
  // and then as the destination.
  EXPECT_EQ(down->Move(100, 199990, 11), Err::BlockError);
  EXPECT_EQ(down->Move(199990, 0, 11), Err::BlockError);
}

TEST(BlockStream, WriteGrowsByOneMegabyteAndTrimsOnRelease)
{
  RCPtr<IBlock> block = MakeBlock("");
  {
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
    EXPECT_EQ(block->GetSize(), 1048576u);
    std::string rest(1048576 - 10, 'x');
    ASSERT_EQ(stream->Write(rest.data(), uint32_t(rest.size())), nullptr);
    EXPECT_EQ(block->GetSize(), 1048576u);  // ends exactly at 1 MB: no growth
    ASSERT_EQ(stream->Write("y", 1), nullptr);
    EXPECT_EQ(block->GetSize(), 2097152u);
    ASSERT_EQ(stream->Write("", 0), nullptr);
  }
  // While the stream was open the block had 2 MB; release cuts it to the bytes written, 1048576 +
  // 1.
  EXPECT_EQ(block->GetSize(), 1048577u);

  RCPtr<IBlock> small = MakeBlock("");
  {
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, small);
    ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
  }
  EXPECT_EQ(Contents(small), "0123456789");
}

TEST(BlockStream, ExistingBlocksAndAppend)
{
  std::string hundred(100, 'h');
  RCPtr<IBlock> block = MakeBlock(hundred);
  {
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, block);
    ASSERT_EQ(stream->Write("0123456789", 10), nullptr);
  }
  // Trimming takes back only what the stream itself added: 10 bytes written over 100 leave the
  // other 90 in place.
  EXPECT_EQ(Contents(block), "0123456789" + std::string(90, 'h'));

  RCPtr<IBlock> longer = MakeBlock(hundred);
  {
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, longer);
    std::string data(150, 'w');
    ASSERT_EQ(stream->Write(data.data(), 150), nullptr);
  }
  EXPECT_EQ(longer->GetSize(), 150u);

  RCPtr<IBlock> appended = MakeBlock(hundred);
  {
    RCPtr<IWriteStream> stream;
    CreateAppendBlockStream(stream, appended);
    ASSERT_EQ(stream->Write("A", 1), nullptr);
  }
  EXPECT_EQ(Contents(appended), hundred + "A");

  RCPtr<IBlock> skipped = MakeBlock("");
  {
    RCPtr<IWriteStream> stream;
    CreateWriteBlockStream(stream, skipped);
    // Skipped bytes count as written, so release keeps all 8.
    ASSERT_EQ(stream->Skip(8), nullptr);
  }
  EXPECT_EQ(skipped->GetSize(), 8u);
}

TEST(BlockStream, ReadStopsAtTheEnd)
{
  RCPtr<IReadStream> stream;
  // The block is a temporary, so the test relies on the stream keeping its own reference to it.
  CreateReadBlockStream(stream, MakeBlock("abcdef"));
  char buf[8] = {};
  ASSERT_EQ(stream->Skip(2), nullptr);
  ASSERT_EQ(stream->Read(buf, 4), nullptr);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  // 2 + 4 = 6 has reached the end: an empty read still succeeds there, a single byte does not.
  EXPECT_EQ(stream->Read(buf, 0), nullptr);
  EXPECT_EQ(stream->Read(buf, 1), Err::BlockError);
  EXPECT_NE(ErrorText().find("boundary check error"), std::string::npos);
  EXPECT_EQ(stream->Skip(1), Err::BlockError);
}

// A block that only pretends to hold its bytes, so a stream can reach 4 GB.
class CSizeOnlyBlock : public IBlock, public CRefCounted
{
public:
  // Succeeds without touching the buffer, so code run over this block can be checked for sizes and
  // positions but not for contents.
  ErrorCategory Read(uint32_t, void*, uint32_t) override { return nullptr; }
  ErrorCategory Write(uint32_t, const void*, uint32_t) override { return nullptr; }
  uint32_t GetSize() override { return m_uSize; }
  ErrorCategory SetSize(uint32_t uSize) override
  {
    m_uSize = uSize;
    return nullptr;
  }
  ErrorCategory Flush() override { return nullptr; }
  uint32_t m_uSize = 0;
};

TEST(BlockStream, WritePastFourGigabytesIsRefused)
{
  CSizeOnlyBlock* pBlock = new CSizeOnlyBlock;
  RCPtr<IBlock> block = pBlock;
  RCPtr<IWriteStream> stream;
  CreateWriteBlockStream(stream, block);
  ASSERT_EQ(stream->Skip(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(pBlock->m_uSize, 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 16 is 2^32, one more than a 32-bit size can hold. The refusal must leave the
  // position alone, as the 15 bytes written next fit exactly up to 0xFFFFFFFF.
  EXPECT_EQ(stream->Write("0123456789abcdef", 16), Err::BlockError);
  EXPECT_NE(ErrorText().find("block size is restricted to uint32!"), std::string::npos);
  ASSERT_EQ(stream->Write("0123456789abcde", 15), nullptr);
  EXPECT_EQ(pBlock->m_uSize, 0xFFFFFFFFu);  // the 1 MB step would overflow: grows to the end only
}

// Counts the pieces a copy reads; gives up long after a finished copy would.
class CCountingBlock : public CSizeOnlyBlock
{
public:
  ErrorCategory Read(uint32_t, void*, uint32_t) override
  {
    // Turns an endless copy into a failed test instead of a hang.
    return ++m_uReads > 5000 ? SetError(Err::BlockError, "copy does not end") : nullptr;
  }
  uint32_t m_uReads = 0;
};

TEST(MemBlock, CopyBlockEndsNearFourGigabytes)
{
  CCountingBlock* pSource = new CCountingBlock;
  pSource->m_uSize = 0xFFFFFFFFu;  // the last 1 MB piece ends past a 32-bit count
  RCPtr<IBlock> source = pSource;
  RCPtr<IBlock> target = new CSizeOnlyBlock;
  EXPECT_EQ(CopyBlock(source, target), nullptr);
  // 4095 full pieces reach 0xFFF00000 and a last one has 1048575 bytes. Adding a full 1 MB there
  // wraps a 32-bit offset to 0, which would start the copy over.
  EXPECT_EQ(pSource->m_uReads, 4096u);
  EXPECT_EQ(target->GetSize(), 0xFFFFFFFFu);
}
