// The TGA writers: header fields, bottom-up rows, refused images and files.
#include "Corvel/fs/fsTga.h"

#include "common/testBlocks.h"
#include "common/testDisk.h"
#include "ioDiskRoot.h"

namespace {

using Corvel::RCPtr;
using Corvel::Test::Bytes;

} // namespace

TEST(TgaWriter, RowsFollowTheHeaderBottomRowFirst)
{
  // The block starts with 100 bytes, more than the 30 the image needs, so the size check below
  // shows that saving also shrinks it.
  RCPtr<Corvel::IBlock> block = Corvel::Test::MemOf(std::vector<uint8_t>(100, 0xEE));
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, 24 bits
  ASSERT_EQ(Corvel::SaveToFile(pixels, block, 2, 2, 24), nullptr);
  std::vector<uint8_t> bytes = Bytes(block.Get());
  ASSERT_EQ(bytes.size(), 18u + 12u) << "the block holds the image alone";
  // Type 2 is uncompressed true colour. Width and height are 16-bit fields at bytes 12 and 14, low
  // byte first, and byte 16 holds the bits per pixel.
  const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18), header);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()),
            (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));

  ASSERT_EQ(Corvel::SaveToFile(pixels, block, 3, 0, 32), nullptr);
  EXPECT_EQ(Bytes(block.Get()).size(), 18u) << "an image without rows is its header";
  EXPECT_EQ(Corvel::SaveToFile(pixels, block, 1, 1, 16), Corvel::Err::InvalidFormat);
  // 70000 does not fit a 16-bit field. The refusal must also come before the pixels are read,
  // because the array holds just 12 bytes.
  EXPECT_EQ(Corvel::SaveToFile(pixels, block, 70000, 1, 32), Corvel::Err::InvalidFormat);

  RCPtr<Corvel::IBlock> shot = Corvel::Test::MemOf(std::vector<uint8_t>(30, 0xEE));
  ASSERT_EQ(Corvel::WriteTgaHeader(shot, 640, 480), nullptr);
  bytes = Bytes(shot.Get());
  EXPECT_EQ(bytes.size(), 30u) << "the header alone leaves what follows";
  // 640 is 0x0280, stored as 80 02; the shift binds tighter than the or.
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 640);
  EXPECT_EQ(bytes[14] | bytes[15] << 8, 480);
  EXPECT_EQ(bytes[16], 24);
  EXPECT_EQ(bytes[18], 0xEE);
}

class TgaFile : public DiskRootTest
{
};

TEST_F(TgaFile, ReplacesTheFileOrLeavesItAlone)
{
  // The old file is longer than the new image, so leftover bytes would show in the size.
  WriteDisk("old.tga", std::string(1000, 'x'));
  const uint32_t pixels[2] = {0x11223344u, 0xFFFFFFFFu};
  ASSERT_EQ(Corvel::SaveTgaFile("t/old.tga", pixels, 1, 2), nullptr);
  std::string file = Corvel::Test::ReadDisk(m_Dir / "old.tga");
  ASSERT_EQ(file.size(), 18u + 8u);
  // The second pixel comes first because it is the bottom row. 0x11223344 appears as 44 33 22 11,
  // low byte first.
  EXPECT_EQ(file.substr(18), std::string("\xff\xff\xff\xff\x44\x33\x22\x11", 8));
  EXPECT_EQ(file[16], 32);

  EXPECT_NE(Corvel::SaveTgaFile("t/missing/new.tga", pixels, 1, 2), nullptr);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "missing"));
  // 0x10000 is one more than the height field can hold. The file keeps the 26 bytes of the earlier
  // save.
  EXPECT_EQ(Corvel::SaveTgaFile("t/old.tga", pixels, 1, 0x10000), Corvel::Err::InvalidFormat);
  EXPECT_EQ(std::filesystem::file_size(m_Dir / "old.tga"), 26u) << "a refused image touches no file";
}
