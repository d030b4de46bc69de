// The terrain in save games: byte-identical round trips and the forged saves
// that must leave the terrain as it was.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "terTestTerrain.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Corvel::ErrorCategory;
using Corvel::RCPtr;
using Pelgin::Terrain;

// Sends a whole terrain through its save format in memory and checks what comes back. Save and
// Load call the same Persist method, once on a writer and once on a reader, so the two directions
// can be compared byte for byte. MakeWorld supplies a varied terrain, and Append and PutWord turn
// its good save into forged ones. A refused save must return an error and leave the target terrain
// with its old sizes, heights, grids and serial.
Bytes Save(Terrain& t)
{
  RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 65536);
  {
    // The inner scope releases the writer before the block's size is read, so that nothing it
    // still holds is lost from the result.
    RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, block);
    EXPECT_EQ(t.Persist(stream), nullptr);
  }
  Bytes bytes(block->GetSize());
  block->Read(0, bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

// Hands back Persist's error instead of checking it, since most callers here expect a refusal.
ErrorCategory Load(Terrain& t, const Bytes& bytes)
{
  RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 65536);
  block->SetSize(uint32_t(bytes.size()));
  block->Write(0, bytes.data(), uint32_t(bytes.size()));
  RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistReader(stream, block);
  return t.Persist(stream);
}

void Append(Bytes& bytes, std::initializer_list<uint32_t> words)
{
  // Words are stored lowest byte first, so 0x01020304 becomes 04 03 02 01.
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(uint8_t(w >> (8 * i)));
}

void PutWord(Bytes& bytes, size_t uWord, uint32_t uValue)
{
  // The position counts 32-bit words, not bytes: word 6 starts at byte 24. The word must already
  // exist, as the buffer is not grown.
  std::memcpy(bytes.data() + 4 * uWord, &uValue, 4);
}

// A 129-sample terrain with uneven grids and a few pass bits.
void MakeWorld(Terrain& t)
{
  ASSERT_TRUE(t.Init(129, 129));
  std::mt19937 rng(7);
  Pelgin::Test::ShapeHeights(t, [&](int32_t, int32_t) { return rng() % 4000; });
  for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
    t.m_pWaterMap[i] = uint16_t(i % 7 ? 0 : 500);
  for (int32_t i = 0; i < t.m_nTypeMapWidth * t.m_nTypeMapHeight; ++i)
    t.m_pTypeMap[i] = t.m_pVisTypeMap[i] = uint8_t(i % 3);
  t.m_pVisHeightMap[5] = 1;
  // The span covers columns 10 to 300 of row 40 with both ends included; the round trip test
  // checks that 300 is set and 301 is not.
  t.m_pForceImpassMap->SetRowSpan(true, 10, 300, 40);
  t.m_pLandPassMap->SetBit(3, 3, false);
  t.m_pOceanWaterMap->SetBit(1, 1, true);
}

// Bytes before the pass grids of a 129-sample terrain.
constexpr size_t kGridsOffset = 40 + 2 * 129 * 129 * 2 + 33 * 33 * 2 + 2 * 128 * 128;
const uint32_t kTrgr = Corvel::MakePersistTag("trgr");

} // namespace

TEST(TerrainSave, SaveLoadSaveIsByteIdentical)
{
  Terrain world;
  MakeWorld(world);
  Bytes first = Save(world);
  ASSERT_GT(first.size(), kGridsOffset);
  uint32_t uTag;
  std::memcpy(&uTag, first.data() + kGridsOffset, 4);
  // Confirms that kGridsOffset really is where the first pass grid starts; the forged saves below
  // are cut at that point.
  EXPECT_EQ(uTag, kTrgr);

  // This terrain is never given a size, so the load has to set up the grids from the save alone.
  Terrain loaded;
  int32_t nSerial = loaded.m_nSerial;
  ASSERT_EQ(Load(loaded, first), nullptr);
  // A load has to change the serial, so that anyone who remembered the old one can tell the
  // terrain is different.
  EXPECT_NE(loaded.m_nSerial, nSerial);
  EXPECT_EQ(loaded.m_nWaterMapWidth, 33);
  EXPECT_EQ(loaded.m_pVisHeightMap[5], 1);
  EXPECT_TRUE(loaded.m_pForceImpassMap->GetBit(300, 40));
  EXPECT_FALSE(loaded.m_pForceImpassMap->GetBit(301, 40));
  EXPECT_FALSE(loaded.m_pLandPassMap->GetBit(3, 3));
  EXPECT_TRUE(loaded.m_pOceanWaterMap->GetBit(1, 1));
  EXPECT_EQ(Save(loaded), first);
}

TEST(TerrainSave, NullGridReferencesKeepFreshGrids)
{
  Terrain world;
  MakeWorld(world);
  Bytes bytes = Save(world);
  // Drops the saved pass grids and puts one null reference in place of each.
  bytes.resize(kGridsOffset);
  for (int i = 0; i < Terrain::kPassGridCount; ++i)
    Append(bytes, {Corvel::PersistTagNull});
  Terrain loaded;
  ASSERT_EQ(Load(loaded, bytes), nullptr);
  // MakeWorld cleared bit (3, 3) of the land grid, so the leading true proves a fresh grid and not
  // the saved one.
  const bool fills[] = {true, false, false, true, true, true, false, false, false};
  for (int i = 0; i < Terrain::kPassGridCount; ++i)
    EXPECT_EQ(loaded.GetPassGrid(i)->GetBit(3, 3), fills[i]) << i;
}

TEST(TerrainSave, ForgedSavesLeaveTheTerrainAsItWas)
{
  Terrain world;
  MakeWorld(world);
  const Bytes good = Save(world);
  // Land grid of the right size, all set: the start of a valid grid section.
  Bytes landGrid(good.begin(), good.begin() + kGridsOffset);
  // After the tag come the size in entries, the size in blocks and the block count: 512 / 64 = 8
  // blocks a side, 8 * 8 = 64 in total.
  Append(landGrid, {kTrgr, 512, 512, 8, 8, 64});
  for (int i = 0; i < 64; ++i)
    Append(landGrid, {1});

  struct Case
  {
    const char* pWhat;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto patched = [&](size_t uWord, uint32_t uValue) {
    Bytes b = good;
    PutWord(b, uWord, uValue);
    return b;
  };
  cases.push_back({"1026 samples", patched(0, 1026)});
  cases.push_back({"H - 1 not a multiple of 16", patched(1, 130)});
  // A 129-sample terrain needs 512. 576 is still a whole number of 64-entry blocks, so only the
  // comparison with the height samples can catch it.
  cases.push_back({"pass width off the formula", patched(6, 576)});
  cases.push_back({"water height off the formula", patched(5, 34)});
  Bytes small(good.begin(), good.begin() + kGridsOffset);
  // This record agrees with itself, 64 x 64 in one block, and is refused only because the terrain
  // needs 512 x 512.
  Append(small, {kTrgr, 64, 64, 1, 1, 64, 1});
  cases.push_back({"pass grid of another size", small});
  Bytes counts(good.begin(), good.begin() + kGridsOffset);
  Append(counts, {kTrgr, 512, 512, 9, 8, 64});
  cases.push_back({"grid whose block counts disagree", counts});
  Bytes backRef = landGrid;
  // The second field refers back to the first grid; each field needs a grid of its own.
  Append(backRef, {Corvel::PersistTagBackRef, 0});
  cases.push_back({"one grid in two fields", backRef});
  Bytes otherSide(good.begin(), good.begin() + kGridsOffset);
  Append(otherSide, {Corvel::MakePersistTag("tbgr"), 64, 32, 2, 1, 32, 0, 0});
  cases.push_back({"blocked-vertex grid", otherSide});
  // The cuts fall in the header, in the last type grid, inside the first pass grid and one byte
  // before the end.
  for (size_t uCut : {size_t(12), kGridsOffset - 3, kGridsOffset + 30, good.size() - 1})
    cases.push_back({"cut short", Bytes(good.begin(), good.begin() + std::ptrdiff_t(uCut))});

  for (const Case& c : cases) {
    Terrain t;
    // 145 is a valid size other than the save's 129, so a half-applied load would show in the
    // width.
    ASSERT_TRUE(t.Init(145, 145));
    Pelgin::Test::FlatHeights(t, 777);
    int32_t nSerial = t.m_nSerial;
    Pelgin::PassGrid* pLand = t.m_pLandPassMap;
    EXPECT_NE(Load(t, c.bytes), nullptr) << c.pWhat;
    EXPECT_EQ(t.m_nHeightMapWidth, 145) << c.pWhat;
    EXPECT_EQ(t.m_pHeightMap[144], 777) << c.pWhat;
    // Compares the pointer itself: the grid must be the same object, not an equal copy built anew.
    EXPECT_EQ(t.m_pLandPassMap, pLand) << c.pWhat;
    EXPECT_EQ(t.m_nSerial, nSerial) << c.pWhat;
  }
}

// Saves the fuzzer found faults with: each must be refused cleanly.
TEST(TerrainSave, FuzzFixturesAreRefused)
{
  std::filesystem::path dir = std::filesystem::path(VERDANO_SOURCE_DIR) / "tests/Pelgin/terrain/fixtures";
  int nFixtures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // rfind with position 0 matches only at the start of the name, so this skips files without the
    // prefix.
    if (entry.path().filename().string().rfind("terrain-", 0) != 0)
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Terrain t;
    EXPECT_NE(Load(t, bytes), nullptr) << entry.path();
    ++nFixtures;
  }
  // Keeps the test from passing when no fixture matched the prefix and the loop checked nothing.
  EXPECT_GT(nFixtures, 0);
}
