// Rotating and mirroring Targa images: the pixel moves of every mode, the
// header of a transposed image, images left alone, and the file replaced
// through the engine file system.
#include "Pelgin/app/appTarga.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace {

// A w x h image of 3-byte pixels whose pixel (r, c) holds (r, c, 7), with
// an ID field of the given length and a trailing byte.
std::string MakeTarga(int nWidth, int nHeight, int nBits = 24, int nIdLength = 2, uint8_t uType = 2)
{
  std::string bytes(18, '\0');
  bytes[0] = char(nIdLength);
  bytes[2] = char(uType);
  // Only the low byte of each 16-bit size is written, so sizes have to stay small enough for one
  // byte.
  bytes[12] = char(nWidth);
  bytes[14] = char(nHeight);
  bytes[16] = char(nBits);
  bytes.append(size_t(nIdLength), 'I');
  int nBpp = nBits / 8;
  for (int r = 0; r < nHeight; ++r) {
    for (int c = 0; c < nWidth; ++c) {
      const char pixel[4] = {char(r), char(c), 7, 9};
      // The pixel is cut to its depth: 24 bits leave out the 9, and 8 bits keep only the row
      // number.
      bytes.append(pixel, size_t(nBpp));
    }
  }
  return bytes + "T";
}

// The (row, column) stored at each pixel, row by row.
std::string Layout(const std::string& bytes)
{
  // The casts to uint8_t keep bytes above 127 from turning negative. At least two bytes a pixel
  // are needed, as both row and column are read.
  int nWidth = uint8_t(bytes[12]), nHeight = uint8_t(bytes[14]), nBpp = uint8_t(bytes[16]) / 8;
  size_t uAt = 18 + uint8_t(bytes[0]);
  std::string out;
  for (int i = 0; i < nWidth * nHeight; ++i, uAt += size_t(nBpp))
    out += std::to_string(int(bytes[uAt])) + std::to_string(int(bytes[uAt + 1])) + (i % nWidth == nWidth - 1 ? "|" : " ");
  return out;
}

TEST(Targa, ModesMoveThePixels)
{
  // 3 wide, 2 high: rows "00 01 02" and "10 11 12".
  const struct
  {
    const char* pMode;
    const char* pLayout;
  } cases[] = {
      {"flipx", "02 01 00|12 11 10|"},   {"flipy", "10 11 12|00 01 02|"},   {"flipxy", "12 11 10|02 01 00|"},
      {"rot180", "12 11 10|02 01 00|"},  {"rot90", "02 12|01 11|00 10|"},   {"rot270", "10 00|11 01|12 02|"},
  };
  // The turns can be checked by index. For rot90 the new pixel (r, c) is the old (c, 2 - r), so
  // (0, 1) takes "12" and the last column becomes the first row. For rot270 it is the old (1 - c,
  // r), so (0, 0) takes "10".
  for (const auto& c : cases) {
    // The transform works in place, so each mode needs a fresh image.
    std::string bytes = MakeTarga(3, 2);
    ASSERT_TRUE(Pelgin::TransformTarga(bytes, c.pMode)) << c.pMode;
    EXPECT_EQ(Layout(bytes), c.pLayout) << c.pMode;
  }
}

TEST(Targa, TransposeSwapsTheSizeAndDropsTheIdField)
{
  std::string bytes = MakeTarga(2, 3);
  ASSERT_TRUE(Pelgin::TransformTarga(bytes, "rot90"));
  // The source has 18 header bytes, 2 ID bytes, 54 pixel bytes and the trailing one, 75 in all.
  // The result has 72, so the trailing byte is dropped along with the ID field.
  EXPECT_EQ(bytes.size(), 18u + 2 * 3 * 3);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[12], 3);
  EXPECT_EQ(bytes[14], 2);
  EXPECT_EQ(bytes[2], 2);
  // Mirroring keeps the ID field and whatever follows the pixels.
  std::string mirrored = MakeTarga(2, 3);
  ASSERT_TRUE(Pelgin::TransformTarga(mirrored, "flipy"));
  EXPECT_EQ(mirrored.substr(18, 2), "II");
  EXPECT_EQ(mirrored.back(), 'T');
}

TEST(Targa, UnsupportedImagesStayAsTheyAre)
{
  // Each row breaks one condition, and the bytes must come back unchanged. Mode names are
  // case-sensitive, which makes "ROT90" unknown. The cut image keeps 30 of its 39 bytes, so only
  // 10 of its 18 pixel bytes remain.
  const struct
  {
    const char* pWhat;
    std::string bytes;
    const char* pMode;
  } cases[] = {
      {"unknown mode", MakeTarga(3, 2), "ROT90"},
      {"1-byte pixels", MakeTarga(3, 2, 8), "rot90"},
      {"run-length encoded", MakeTarga(3, 2, 24, 0, 10), "rot90"},
      {"colour-mapped", MakeTarga(3, 2, 24, 0, 1), "rot90"},
      {"shorter than its header says", MakeTarga(3, 2).substr(0, 30), "rot90"},
      {"shorter than a header", std::string(10, '\0'), "rot90"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    EXPECT_FALSE(Pelgin::TransformTarga(bytes, c.pMode)) << c.pWhat;
    EXPECT_EQ(bytes, c.bytes) << c.pWhat;
  }
}

// Roots the engine file system at a scratch directory, while Write and Read reach the same files
// directly through the standard library, so results are checked independently of the engine.
class TargaFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Dir = std::filesystem::current_path() / "targa_test";
    // Files left by an interrupted run would otherwise still be there, and a stale temporary file
    // could fail the test.
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    // A null result means success here, as it does for RotateTargaFile.
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    // The engine file system is shut down before the directory beneath it is deleted.
    Corvel::FS::Done();
    std::filesystem::remove_all(m_Dir);
  }
  // The temporary stream closes at the end of the statement, so the file is complete when Write
  // returns. Binary mode prevents newline translation of pixel bytes.
  void Write(const char* pName, const std::string& bytes) { std::ofstream(m_Dir / pName, std::ios::binary) << bytes; }
  std::string Read(const char* pName)
  {
    std::ifstream in(m_Dir / pName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path m_Dir;
};

TEST_F(TargaFile, TheFileIsReplacedWhole)
{
  std::string bytes = MakeTarga(2, 3);
  Write("shot.tga", bytes);
  EXPECT_EQ(Pelgin::RotateTargaFile("shot.tga", "rot90"), nullptr);
  // The expected bytes come from the in-memory transform, so this checks the reading and replacing
  // of the file. The pixel moves themselves are covered by the tests above.
  ASSERT_TRUE(Pelgin::TransformTarga(bytes, "rot90"));
  EXPECT_EQ(Read("shot.tga"), bytes);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "shot.tga.tmp"));

  // The 25 bytes hold the header, the ID field and only 5 of 54 pixel bytes. An image that cannot
  // be transformed is no error: the call returns null and the file stays as it was. A missing file
  // does give an error.
  std::string truncated = MakeTarga(2, 3).substr(0, 25);
  Write("cut.tga", truncated);
  EXPECT_EQ(Pelgin::RotateTargaFile("cut.tga", "rot90"), nullptr);
  EXPECT_EQ(Read("cut.tga"), truncated);
  EXPECT_NE(Pelgin::RotateTargaFile("missing.tga", "rot90"), nullptr);
}

} // namespace
