// DDS level reads into locked textures: which file levels land in which
// texture levels, what polls answer along the way, and which files are refused.
#include "Vistra/texture/txDDSReader.h"

#include <gtest/gtest.h>

#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdTestDevice.h"
#include "common/testFakeFileReader.h"
#include "common/testImageFiles.h"

namespace Vistra {
namespace {

using namespace vd3d;
using TestImages::DdsSpec;

// Two fake file readers share one map of files: one serves the level reader, the other the header
// table. The first is also kept as a raw pointer so that a test can finish held reads by hand; the
// fixture deletes neither.
struct DDSReaderTest : public ::testing::Test
{
  DDSReaderTest()
      : m_Device(vd3d::Test::MakeNull()), m_pReaderFiles(new TestImages::FakeFileReader(m_Files)),
        m_Headers(new TestImages::FakeFileReader(m_Files)), m_Reader(m_pReaderFiles, &m_Headers, m_Device.pDevice)
  {
  }
  ~DDSReaderTest() override
  {
    // Releasing in the destructor body keeps the device and the reader alive until the textures
    // are gone.
    for (IDirect3DTexture9* p : m_Textures)
      p->Release();
  }

  // Puts the file where the readers find it and, with bKnown, its head in the table.
  void AddFile(const std::string& path, const DdsSpec& spec, bool bKnown = true)
  {
    m_Files.files[path] = TestImages::MakeDds(spec);
    // Without the header in the table, the reader has to fetch it from the file before it can
    // check anything, which is a separate path through StartRead and Poll.
    if (bKnown)
      m_Headers.AddHeader(path.c_str(), m_Files.files[path].data());
  }
  // A height of 0 means a square texture. The fixture holds the reference and releases it.
  IDirect3DTexture9* Texture(UINT uSide, UINT uLevels, D3DFORMAT format, UINT uHeight = 0)
  {
    IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(m_Device->CreateTexture(uSide, uHeight ? uHeight : uSide, uLevels, 0, format, D3DPOOL_MANAGED, &p,
                                      nullptr),
              S_OK);
    m_Textures.push_back(p);
    return p;
  }
  // The level's bytes, or nothing when it is still locked.
  static std::vector<uint8_t> Bytes(IDirect3DTexture9* p, UINT uLevel)
  {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC d;
    p->GetLevelDesc(uLevel, &d);
    // Locking a level that is already locked fails, and the tests use this to see whether the
    // reader still holds it. An empty result therefore means locked, not an empty level.
    if (p->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY) != S_OK)
      return {};
    auto* pBits = static_cast<uint8_t*>(locked.pBits);
    // PitchRows gives the number of pitches for the format, rows of blocks for DXT and rows of
    // texels otherwise, so the helper serves both kinds.
    std::vector<uint8_t> out(pBits, pBits + size_t(locked.Pitch) * PitchRows(d.Format, d.Height));
    p->UnlockRect(uLevel);
    return out;
  }

  // Members are built in this order: the file map comes before the readers over it, and the header
  // table before the level reader that receives its address.
  TestImages::FakeFileReader::Shared m_Files;
  vd3d::Test::DevicePtr m_Device;
  TestImages::FakeFileReader* m_pReaderFiles;
  CDDSHeaderManager m_Headers;
  CAsyncDDSReader m_Reader;
  std::vector<IDirect3DTexture9*> m_Textures;
};

TEST_F(DDSReaderTest, LargerFileFillsASmallerTargetFromTheFirstLevelThatFits)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 1024;
  // The file has levels from 1024 down to 1, eleven in all; skipping 1024 and 512 leaves the nine
  // that the 256 target needs.
  spec.uLevels = 11;
  spec.uFourCC = TestImages::kFourDxt5;
  AddFile("big.dds", spec);
  IDirect3DTexture9* pTarget = Texture(256, 9, D3DFMT_DXT5);
  int32_t nRead = m_Reader.StartRead("big.dds", pTarget, true);
  ASSERT_GE(nRead, 0);
  // Poll answers 2 when the read is complete, 1 while it is running, -1 when it failed and 0 for a
  // handle it does not know.
  EXPECT_EQ(m_Reader.Poll(nRead), 2);
  for (UINT j = 0; j < 9; ++j) {
    std::vector<uint8_t> bytes = Bytes(pTarget, j);
    ASSERT_FALSE(bytes.empty()) << "level " << j << " left locked";
    // The test file fills its level i with the byte i + 1. Target level j comes from file level j
    // + 2, hence j + 3: level 0 must hold 3.
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), uint8_t(j + 3))) << "level " << j;
  }
  EXPECT_EQ(m_Reader.Poll(nRead), 0) << "a finished handle is unknown";
}

TEST_F(DDSReaderTest, SmallDxt1LevelsReadWholeBlocks)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 4;
  spec.uFourCC = TestImages::kFourDxt1;
  AddFile("small.dds", spec);
  IDirect3DTexture9* pTarget = Texture(8, 4, D3DFMT_DXT1);
  int32_t nRead = m_Reader.StartRead("small.dds", pTarget, true);
  ASSERT_EQ(m_Reader.Poll(nRead), 2);
  EXPECT_EQ(Bytes(pTarget, 2), std::vector<uint8_t>(8, 3)); // 2x2: 8 bytes at 128 + 32 + 8
  // A 1x1 level still takes one whole 8-byte block.
  EXPECT_EQ(Bytes(pTarget, 3), std::vector<uint8_t>(8, 4));
}

TEST_F(DDSReaderTest, UnknownHeaderIsReadFirstThenTheLevels)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uLevels = 2;
  spec.uFourCC = TestImages::kFourDxt1;
  AddFile("late.dds", spec, false);
  // Held reads stay running until Finish is called, which lets the test look at each stage
  // separately.
  m_Files.bHold = true;
  IDirect3DTexture9* pTarget = Texture(16, 2, D3DFMT_DXT1);
  int32_t nRead = m_Reader.StartRead("late.dds", pTarget, true);
  ASSERT_GE(nRead, 0);
  EXPECT_EQ(m_Reader.Poll(nRead), 1);
  m_pReaderFiles->Finish();
  // The first Finish completed only the header read. This poll takes the header in and starts the
  // level reads, so the answer is still 1.
  EXPECT_EQ(m_Reader.Poll(nRead), 1);
  const TextureHeader* pHeader = nullptr;
  // The lookup ignores case: the file was added as "late.dds".
  EXPECT_TRUE(m_Headers.FindHeaderByName("LATE.dds", &pHeader));
  EXPECT_TRUE(Bytes(pTarget, 0).empty()) << "levels stay locked while their reads run";
  m_pReaderFiles->Finish();
  EXPECT_EQ(m_Reader.Poll(nRead), 2);
  // Level 1 is 8x8, four blocks of 8 bytes.
  EXPECT_EQ(Bytes(pTarget, 1), std::vector<uint8_t>(8 * 4, 2));
}

TEST_F(DDSReaderTest, FormatMismatchFailsAtStartOrWhenTheHeaderArrives)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uFourCC = TestImages::kFourDxt5;
  AddFile("known.dds", spec);
  AddFile("unknown.dds", spec, false);
  IDirect3DTexture9* pTarget = Texture(16, 1, D3DFMT_DXT1);
  // With the header in the table, the DXT5 file is refused against the DXT1 target before a handle
  // is given out.
  EXPECT_EQ(m_Reader.StartRead("known.dds", pTarget, true), -1);
  int32_t nRead = m_Reader.StartRead("unknown.dds", pTarget, true);
  ASSERT_GE(nRead, 0);
  // Here the format is known only once the header has been read, so the start succeeds and the
  // mismatch shows up in the poll.
  EXPECT_EQ(m_Reader.Poll(nRead), -1);
  EXPECT_FALSE(Bytes(pTarget, 0).empty());
}

TEST_F(DDSReaderTest, PitchFlagMustMatchTheFormat)
{
  struct Case
  {
    uint32_t uFourCC;
    bool bPitch, bReads;
    // Uncompressed files, those with FourCC 0, must carry the pitch flag and DXT5 files must not;
    // each of the two mixed-up cases is refused.
    D3DFORMAT format;
  } cases[] = {{0, true, true, D3DFMT_A8R8G8B8},
               {0, false, false, D3DFMT_A8R8G8B8},
               {TestImages::kFourDxt5, false, true, D3DFMT_DXT5},
               {TestImages::kFourDxt5, true, false, D3DFMT_DXT5}};
  int nCase = 0;
  for (const Case& c : cases) {
    DdsSpec spec;
    spec.uWidth = spec.uHeight = 8;
    spec.uFourCC = c.uFourCC;
    spec.bPitchFlag = c.bPitch;
    std::string path = "pitch" + std::to_string(nCase++) + ".dds";
    AddFile(path, spec);
    int32_t nRead = m_Reader.StartRead(path.c_str(), Texture(8, 1, c.format), true);
    // A refusal may come from the start or from the poll. The && keeps a refused handle of -1 from
    // being polled.
    EXPECT_EQ(nRead >= 0 && m_Reader.Poll(nRead) == 2, c.bReads) << path;
  }
}

TEST_F(DDSReaderTest, FilesThatDoNotFitTheirLevelsAreRefused)
{
  DdsSpec tall;
  tall.uWidth = 256;
  // The width matches the 256x256 slot but the height does not, so comparing widths alone would
  // let the file through.
  tall.uHeight = 512;
  tall.uFourCC = TestImages::kFourDxt1;
  AddFile("tall.dds", tall);
  IDirect3DTexture9* pSlot = Texture(256, 1, D3DFMT_DXT1);
  EXPECT_EQ(m_Reader.StartRead("tall.dds", pSlot, true), -1);
  EXPECT_FALSE(Bytes(pSlot, 0).empty()) << "a refused read leaves nothing locked";

  DdsSpec lying; // a linear size twice the level's
  lying.uWidth = lying.uHeight = 8;
  lying.uFourCC = TestImages::kFourDxt1;
  // An 8x8 DXT1 level is four blocks of 8 bytes, 32 in all.
  lying.uPitchOrSize = 64;
  AddFile("lying.dds", lying);
  EXPECT_EQ(m_Reader.StartRead("lying.dds", Texture(8, 1, D3DFMT_DXT1), true), -1);
}

TEST_F(DDSReaderTest, FailedReadsUnlockAndLaterPollsAnswerZero)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  spec.uFourCC = TestImages::kFourDxt1;
  AddFile("gone.dds", spec);
  m_Files.bHold = true;
  IDirect3DTexture9* pTarget = Texture(8, 2, D3DFMT_DXT1);
  int32_t nRead = m_Reader.StartRead("gone.dds", pTarget, true);
  ASSERT_GE(nRead, 0);
  // The failure is switched on after the start, so both levels are already locked when their reads
  // fail.
  m_Files.failing.insert("gone.dds");
  m_pReaderFiles->Finish();
  EXPECT_EQ(m_Reader.Poll(nRead), -1);
  EXPECT_FALSE(Bytes(pTarget, 0).empty());
  EXPECT_FALSE(Bytes(pTarget, 1).empty());
  // The failed poll has already given the handle up, so the failure is reported once.
  EXPECT_EQ(m_Reader.Poll(nRead), 0);

  m_Files.failing.clear();
  nRead = m_Reader.StartRead("gone.dds", pTarget, true);
  // Reads are still being held, so both levels have one running. They must be cancelled before the
  // unlock, since a read that finished later would write into memory no longer locked.
  m_Reader.Cancel(nRead);
  EXPECT_EQ(m_Files.nCancels, 2) << "both running reads are cancelled before the unlock";
  EXPECT_FALSE(Bytes(pTarget, 0).empty());
  EXPECT_EQ(m_Reader.Poll(nRead), 0);
}

TEST_F(DDSReaderTest, StagingCopiesEveryRowOfUncompressedLevels)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  spec.bPitchFlag = true;
  AddFile("argb.dds", spec);
  IDirect3DTexture9* pTarget = Texture(8, 2, D3DFMT_A8R8G8B8);
  // The last argument is false here, unlike in the other reads of this fixture, and takes the path
  // that copies through staging.
  int32_t nRead = m_Reader.StartRead("argb.dds", pTarget, false);
  ASSERT_EQ(m_Reader.Poll(nRead), 2);
  // All 8 rows of 32 bytes must arrive. Counting rows as if for 4x4 blocks would copy only 2 of
  // them.
  EXPECT_EQ(Bytes(pTarget, 0), std::vector<uint8_t>(8 * 8 * 4, 1));
  EXPECT_EQ(Bytes(pTarget, 1), std::vector<uint8_t>(4 * 4 * 4, 2));
}

} // namespace
} // namespace Vistra

namespace Vistra {
namespace {

// The helper fills face f's level i with i + 1 + 16 f.
uint8_t FaceByte(IDirect3DCubeTexture9* pCube, uint32_t uFace, uint32_t uLevel, size_t uAt)
{
  D3DLOCKED_RECT locked;
  // 0xEE cannot be mistaken for file data: the largest byte the two-level cube holds is 2 + 16 * 5
  // = 82.
  if (pCube->LockRect(D3DCUBEMAP_FACES(uFace), uLevel, &locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return 0xEE; // still locked
  uint8_t u = static_cast<uint8_t*>(locked.pBits)[uAt];
  pCube->UnlockRect(D3DCUBEMAP_FACES(uFace), uLevel);
  return u;
}

TEST_F(DDSReaderTest, CubeReadFillsEveryFaceAndLevelInFileOrder)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  spec.uFourCC = TestImages::kFourDxt5;
  spec.bCube = true;
  AddFile("sky.cube.dds", spec);
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(m_Device->CreateCubeTexture(8, 2, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  m_Files.bHold = true;
  int32_t nRead = m_Reader.StartCubeRead("sky.cube.dds", pCube);
  ASSERT_GE(nRead, 0);
  EXPECT_EQ(m_Reader.Poll(nRead), 1);
  // Face 3 is looked at because it is neither the first nor the last, so locking just the start of
  // the cube would not pass.
  EXPECT_EQ(FaceByte(pCube, 3, 1, 0), 0xEE) << "faces stay locked while their reads run";
  m_pReaderFiles->Finish();
  EXPECT_EQ(m_Reader.Poll(nRead), 2);
  for (uint32_t f = 0; f < 6; ++f) {
    // Byte 63 is the last of the 64 in an 8x8 DXT5 level, so the whole level must have arrived.
    // Each face and level has its own value, for example 50 for face 3, level 1, so swapped data
    // shows.
    EXPECT_EQ(FaceByte(pCube, f, 0, 63), 1 + 16 * f) << "face " << f;
    EXPECT_EQ(FaceByte(pCube, f, 1, 0), 2 + 16 * f) << "face " << f;
  }
  // Cube textures are not in the fixture's list, so each test releases its own.
  pCube->Release();
}

TEST_F(DDSReaderTest, CubeReadNeedsAKnownMatchingHeader)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uFourCC = TestImages::kFourDxt1;
  spec.bCube = true;
  AddFile("known.cube.dds", spec);
  AddFile("unknown.cube.dds", spec, false);
  IDirect3DCubeTexture9 *pDxt5 = nullptr, *pSmall = nullptr;
  ASSERT_EQ(m_Device->CreateCubeTexture(8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pDxt5, nullptr), S_OK);
  ASSERT_EQ(m_Device->CreateCubeTexture(4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pSmall, nullptr), S_OK);
  // The four refusals are a wrong format, a wrong size, a header not in the table and a null
  // target.
  EXPECT_EQ(m_Reader.StartCubeRead("known.cube.dds", pDxt5), -1);
  EXPECT_EQ(m_Reader.StartCubeRead("known.cube.dds", pSmall), -1);
  // StartRead would fetch a missing header itself; a cube read does not and fails at once.
  EXPECT_EQ(m_Reader.StartCubeRead("unknown.cube.dds", pSmall), -1);
  EXPECT_EQ(m_Reader.StartCubeRead("known.cube.dds", nullptr), -1);
  // Zero means both unlocked and unwritten, as a locked face would give 0xEE.
  EXPECT_EQ(FaceByte(pSmall, 5, 0, 0), 0) << "a refused read leaves nothing locked";
  pDxt5->Release();
  pSmall->Release();
}

} // namespace
} // namespace Vistra
