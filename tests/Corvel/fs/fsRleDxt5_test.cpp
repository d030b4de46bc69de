// The RLE-DXT5 row decoder: run order, empty flags, the read position, and
// rows whose data announces too much or ends early.
#include "Corvel/fs/fsRleDxt5.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kB = Corvel::RleDxt5Reader::kBlockBytes;

// Stores the low byte first, so 0x00000102 becomes the bytes 02 01 00 00. The reader applies the
// high byte of the word first, which means the first run of a word is the last of its four stored
// bytes.
void PutWord(std::vector<uint8_t>& data, uint32_t uWord)
{
  for (int i = 0; i < 4; ++i)
    data.push_back(uint8_t(uWord >> (8 * i)));
}

void PutBlock(std::vector<uint8_t>& data, uint8_t uFill)
{
  data.insert(data.end(), kB, uFill);
}

// A row buffer with guard bytes after the blocks and the flags.
struct Row
{
  // Both buffers start as 0xCD, so a block cleared to 0 can be told from one the decoder never
  // touched. The members are initialised in declaration order, blocks and flags before n, which is
  // why the sizes come from uBlocks and not from n.
  explicit Row(uint32_t uBlocks) : blocks(uBlocks * kB + kGuard, 0xCD), flags(uBlocks + kGuard, 0xCD), n(uBlocks) {}
  static constexpr size_t kGuard = 64;
  bool GuardsIntact() const
  {
    for (size_t i = 0; i < kGuard; ++i)
      if (blocks[n * kB + i] != 0xCD || flags[n + i] != 0xCD)
        return false;
    return true;
  }
  // The first byte can stand for the whole block because PutBlock fills a block with a single
  // value.
  uint8_t BlockByte(uint32_t uBlock) const { return blocks[uBlock * kB]; }
  std::vector<uint8_t> blocks, flags;
  uint32_t n;
};

} // namespace

TEST(RleDxt5Rows, RunsApplyHighByteFirstAndAdvanceThePosition)
{
  // 0x00000102: 0 empty, 0 literal, 1 empty, 2 literal.
  std::vector<uint8_t> data;
  PutWord(data, 0x00000102);
  PutBlock(data, 0xA1);
  PutBlock(data, 0xA2);
  // Next row: 2 empty, 1 literal, then 0 empty, 0 literal.
  PutWord(data, 0x02010000);
  PutBlock(data, 0xB1);
  Corvel::RleDxt5Reader reader(data.data(), data.size(), 3, 2);
  Row row(3);
  ASSERT_TRUE(reader.DecodeRow(row.blocks.data(), row.flags.data()));
  // A flag of 1 marks an empty block and 0 a literal one.
  EXPECT_EQ((std::vector<uint8_t>(row.flags.begin(), row.flags.begin() + 3)), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(row.BlockByte(0), 0);
  EXPECT_EQ(row.BlockByte(1), 0xA1);
  EXPECT_EQ(row.BlockByte(2), 0xA2);
  // One word and the two literal blocks are used up; empty blocks take no data.
  EXPECT_EQ(reader.GetReadOffset(), 4u + 2 * kB);

  // The same buffers go in again without a refill, so the flag of block 1 has to change from 0 to
  // 1 in this call.
  ASSERT_TRUE(reader.DecodeRow(row.blocks.data(), row.flags.data()));
  EXPECT_EQ((std::vector<uint8_t>(row.flags.begin(), row.flags.begin() + 3)), (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(row.BlockByte(0), 0) << "the first row's bytes are cleared";
  EXPECT_EQ(row.BlockByte(2), 0xB1);
  EXPECT_EQ(reader.GetReadOffset(), data.size());
  EXPECT_TRUE(row.GuardsIntact());
}

TEST(RleDxt5Rows, AnEmptyRunFlagsEveryBlock)
{
  std::vector<uint8_t> data;
  // The high byte alone announces 2 empty blocks, which fills the row, so the data can end right
  // after the word.
  PutWord(data, 0x02000000);
  Corvel::RleDxt5Reader reader(data.data(), data.size(), 2, 1);
  Row row(2);
  ASSERT_TRUE(reader.DecodeRow(row.blocks.data(), row.flags.data()));
  EXPECT_EQ(row.flags[0], 1);
  EXPECT_EQ(row.flags[1], 1);
  EXPECT_EQ(row.BlockByte(0), 0);
  EXPECT_EQ(row.BlockByte(1), 0);
}

TEST(RleDxt5Rows, RunsPastTheRowNeverWritePastIt)
{
  struct Case
  {
    const char* pWhat;
    uint32_t uWord;
    uint32_t uLiterals; // blocks stored after the word
  };
  // The third case leaves room for one literal after its 2 empty blocks although 4 are announced
  // and stored. The last one announces 4 x 255 = 1020 blocks with no block data behind the word.
  const Case cases[] = {
      {"5 literal blocks in a row of 3", 0x00050000, 5},
      {"5 empty blocks in a row of 3", 0x05000000, 0},
      {"2 empty then 4 literal", 0x02040000, 4},
      {"all four runs at 255", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    PutWord(data, c.uWord);
    for (uint32_t i = 0; i < c.uLiterals; ++i)
      PutBlock(data, uint8_t(0x10 + i));
    Corvel::RleDxt5Reader reader(data.data(), data.size(), 3, 1);
    Row row(3);
    // The result is left unchecked on purpose of the bounds: these cases pin where the decoder may
    // write and how far it may read, not whether such a row counts as decoded.
    reader.DecodeRow(row.blocks.data(), row.flags.data());
    EXPECT_TRUE(row.GuardsIntact()) << c.pWhat;
    EXPECT_LE(reader.GetReadOffset(), data.size()) << c.pWhat;
  }
}

TEST(RleDxt5Rows, DataThatEndsEarlyStopsTheRow)
{
  std::vector<uint8_t> data;
  PutWord(data, 0x00000003); // 3 literal blocks announced, 1 and a half stored
  PutBlock(data, 0x21);
  data.insert(data.end(), kB / 2, 0x22);
  Corvel::RleDxt5Reader reader(data.data(), data.size(), 3, 1);
  Row row(3);
  EXPECT_FALSE(reader.DecodeRow(row.blocks.data(), row.flags.data()));
  EXPECT_EQ(row.BlockByte(0), 0x21);
  // The third block has no data at all, yet it reads 0 and not the 0xCD fill, so the decoder
  // clears blocks it cannot supply.
  EXPECT_EQ(row.BlockByte(2), 0);
  // The half block counts as consumed. The position ends exactly at the end of the data, and the
  // next call finds nothing to read.
  EXPECT_EQ(reader.GetReadOffset(), data.size());
  EXPECT_FALSE(reader.DecodeRow(row.blocks.data(), row.flags.data())) << "nothing left to read";
  EXPECT_TRUE(row.GuardsIntact());

  std::vector<uint8_t> zeros(8, 0); // words that announce nothing
  Corvel::RleDxt5Reader idle(zeros.data(), zeros.size(), 3, 1);
  // A zero word places no block, so two of them cannot fill a row of 3. The call has to end with
  // false instead of waiting for progress.
  EXPECT_FALSE(idle.DecodeRow(row.blocks.data(), row.flags.data()));
}

TEST(RleDxt5Header, HeadsAreCheckedBeforeAReaderIsMade)
{
  struct Case
  {
    const char* pWhat;
    uint32_t uMagic, uFlags, uWidth, uHeight;
    uint32_t uWantWidth, uBlocksPerRow, uBlockRows; // 0 rows: no reader
  };
  // Two stages are told apart here. Check returns width 0 for a wrong magic or nonzero flags but
  // still reports the width of a head with unusable sizes, such as 8 x 0; CreateReader is what
  // turns those down. Blocks per row are the width divided by 4, so 16 gives 4 and 16384, the
  // largest side accepted, gives 4096.
  const Case cases[] = {
      {"4x4", 0x52445835, 0, 4, 4, 4, 1, 1},
      {"16x8", 0x52445835, 0, 16, 8, 16, 4, 2},
      {"flags 1", 0x52445835, 1, 4, 4, 0, 0, 0},
      {"wrong magic", 0x35584452, 0, 4, 4, 0, 0, 0},
      {"no height", 0x52445835, 0, 8, 0, 8, 0, 0},
      {"under a block", 0x52445835, 0, 2, 8, 2, 0, 0},
      {"largest side", 0x52445835, 0, 16384, 4, 16384, 4096, 1},
      {"too wide", 0x52445835, 0, 16388, 4, 16388, 0, 0},
      {"too tall (a negative int)", 0x52445835, 0, 4, 0x80000000, 4, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    for (uint32_t u : {c.uMagic, c.uFlags, c.uWidth, c.uHeight})
      PutWord(data, u);
    EXPECT_EQ(Corvel::RleDxt5Header::Check(data.data(), data.size()).uWidth, c.uWantWidth) << c.pWhat;
    std::unique_ptr<Corvel::RleDxt5Reader> pReader = Corvel::RleDxt5Header::CreateReader(data.data(), data.size());
    ASSERT_EQ(pReader != nullptr, c.uBlockRows != 0) << c.pWhat;
    if (pReader) {
      EXPECT_EQ(pReader->GetBlocksPerRow(), c.uBlocksPerRow) << c.pWhat;
      EXPECT_EQ(pReader->GetBlockRows(), c.uBlockRows) << c.pWhat;
    }
  }
  // These are the four magic bytes as PutWord would store them, so the head is refused for its
  // length and not for its magic.
  EXPECT_EQ(Corvel::RleDxt5Header::Check("5XDR", 4).uWidth, 0u) << "a head cut short";
}
