// Map folders: "mapdata.lua", raw and bit grid files, base folders, XOR
// patterns, resampling, refused sizes and height images.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terGridFiles.h"
#include "common/testLogCapture.h"
#include "../luaLib/luaIoTestState.h"
#include "terTestTerrain.h"

namespace {

using Corvel::ErrorCategory;
using Pelgin::Terrain;

class MapFiles : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    Corvel::RegisterPageDecoders();
    std::filesystem::create_directories(m_Dir / "map");
    std::filesystem::create_directories(m_Dir / "base");
  }
  // The decoded bytes of an engine file.
  std::string Decoded(const char* pPath)
  {
    // Opening through the engine undoes the compression of the saved file, so a test can check the
    // bytes that were handed to the save.
    Corvel::RCPtr<Corvel::IBlock> block;
    if (Corvel::FS::Open(block, pPath, 0x11))
      return "<missing>";
    std::string bytes(block->GetSize(), '\0');
    block->Read(0, bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }
  template <class T> void WriteGrid(const char* pPath, const std::vector<T>& grid)
  {
    ASSERT_EQ(Pelgin::SaveRawGridFile(pPath, uint32_t(grid.size() * sizeof(T)), grid.data()), nullptr);
  }
  void MapData(const char* pText) { WriteDisk("map/mapdata.lua", pText); }

  // The position is the meaning: 0 heights, 1 visible heights, 2 water, 3 types, 5 water
  // passability, 8 and 9 the forced grids. The entries that are null name no file.
  const char* m_Paths[Terrain::kMapPathCount] = {
    "t/map/height.grid",   "t/map/height_visible.grid", "t/map/water_height.grid", "t/map/type.grid",
    "t/map/passable_land.grid", "t/map/passable_water.grid", "t/map/passable_gate.grid", "t/map/road.grid",
    "t/map/passable.grid", "t/map/impassable.grid", nullptr, nullptr, nullptr};
};

// A 129-sample map with every grid uneven.
void MakeMap(Terrain& t)
{
  ASSERT_TRUE(t.Init(129, 129));
  Pelgin::Test::ShapeHeights(t, [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 5000; });
  // The visible grid gets a value of its own at row 1, column 71 (129 + 71 = 200), so that mixing
  // up the two height grids shows.
  t.m_pVisHeightMap[200] = 4321;
  for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
    t.m_pWaterMap[i] = uint16_t(i % 5 ? 0 : 600);
  for (int32_t i = 0; i < t.m_nTypeMapWidth * t.m_nTypeMapHeight; ++i)
    t.m_pTypeMap[i] = uint8_t(i % 4);
  t.m_pForceImpassMap->SetRowSpan(true, 20, 100, 30);
  t.m_pForcePassMap->SetBit(7, 8, true);
  t.m_pWaterPassMap->SetRowSpan(false, 0, 511, 2);
}

} // namespace

// Without a usable table both sizes are 513 and XORed is false; once there is a table, XORed
// counts as true unless it says otherwise. A width of 0 or less throws away both sizes, so Height
// 129 is lost too, while a width that is no number, '12ab', defaults alone. '0x81' is a numeric
// string, 129. A script that fails after setting the table counts as having none.
TEST_F(MapFiles, MapDataSizesAndFlags)
{
  struct Case
  {
    const char* pScript;  // null: no file
    int32_t w, h;
    bool bXored;
  } cases[] = {
    {nullptr, 513, 513, false},
    {"mapdata = {Width = 1025}", 1025, 513, true},
    {"mapdata = {Width = 0, Height = 129}", 513, 513, true},
    {"mapdata = {Width = -5, Height = 129, XORed = 1}", 513, 513, true},
    {"mapdata = {Width = '0x81', Height = '129', XORed = 0}", 129, 129, false},
    {"mapdata = {Width = '12ab', Height = 129, XORed = false}", 513, 129, false},
    {"mapdata = {Width = 129, Height = 129, BaseLayer = 'Grass'}", 129, 129, true},
    {"width = 129", 513, 513, false},
    {"mapdata = {Width = 129} local n = nil + 1", 513, 513, false},
  };
  Terrain t;
  // A table left by an earlier map is not taken for this one's.
  Run("mapdata = {Width = 1025, Height = 1025}");
  for (const Case& c : cases) {
    std::filesystem::remove(m_Dir / "map/mapdata.lua");
    if (c.pScript)
      MapData(c.pScript);
    int32_t w = 0, h = 0;
    // Starts as the opposite of the answer, so a value that was never written fails the check.
    bool bXored = !c.bXored;
    t.ReadMapData("t/map/height_visible.grid", w, h, bXored);
    EXPECT_EQ(w, c.w) << (c.pScript ? c.pScript : "no file");
    EXPECT_EQ(h, c.h) << (c.pScript ? c.pScript : "no file");
    EXPECT_EQ(bXored, c.bXored) << (c.pScript ? c.pScript : "no file");
    EXPECT_EQ(t.m_nBaseLayer, 0);
  }
  Console();
}

// The refusal comes before the terrain is rebuilt: LoadMap leaves the 129 samples it had. A
// missing Height counts as 513, so the first script asks for 100 x 513.
TEST_F(MapFiles, SizesTheTerrainCannotHoldRefuseTheMap)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  for (const char* pScript : {"mapdata = {Width = 100}", "mapdata = {Width = 1041, Height = 1041}",
                              "mapdata = {Width = 2, Height = 2}"}) {
    MapData(pScript);
    EXPECT_EQ(t.LoadMap(m_Paths), Pelgin::Err::Size) << pScript;
    EXPECT_EQ(t.m_nHeightMapWidth, 129);
  }
}

TEST_F(MapFiles, SavedFolderLoadsBackWhole)
{
  Terrain world;
  MakeMap(world);
  // XORed is left out and so counts as true, which matches the pattern saved for the visible
  // heights below.
  MapData("mapdata = {Width = 129, Height = 129}");
  ASSERT_EQ(world.SaveHeightGrid(m_Paths[0], false, nullptr), nullptr);
  ASSERT_EQ(world.SaveHeightGrid(m_Paths[1], true, nullptr), nullptr);
  ASSERT_EQ(world.SaveWaterGrid(m_Paths[2], nullptr), nullptr);
  ASSERT_EQ(world.SaveTypeGrid(m_Paths[3]), nullptr);
  ASSERT_EQ(Terrain::SaveBitGridFile(m_Paths[5], world.m_pWaterPassMap), nullptr);
  ASSERT_EQ(world.SaveForcePassGrid(m_Paths[8]), nullptr);
  ASSERT_EQ(world.SaveForceImpassGrid(m_Paths[9]), nullptr);
  EXPECT_EQ(ReadDisk("map/height.grid").substr(0, 4), "ZLIB");
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "map/height.grid.tmp"));
  // The visible file holds the XOR pattern over the height map.
  std::string pattern = Decoded(m_Paths[1]);
  ASSERT_EQ(pattern.size(), 129u * 129 * 2);
  // Sample 200 is bytes 400 and 401, low byte first.
  EXPECT_EQ(uint16_t(uint8_t(pattern[400]) | uint8_t(pattern[401]) << 8), 4321 ^ world.m_pHeightMap[200]);

  Terrain loaded;
  ASSERT_EQ(loaded.LoadMap(m_Paths), nullptr);
  ASSERT_EQ(loaded.m_nHeightMapWidth, 129);
  auto same = [](const auto* a, const auto* b, int32_t n) { return std::memcmp(a, b, size_t(n) * sizeof(*a)) == 0; };
  EXPECT_TRUE(same(loaded.m_pHeightMap, world.m_pHeightMap, 129 * 129));
  EXPECT_TRUE(same(loaded.m_pVisHeightMap, world.m_pVisHeightMap, 129 * 129));
  EXPECT_TRUE(same(loaded.m_pWaterMap, world.m_pWaterMap, 33 * 33));
  // MakeMap fills only the plain type grid, and loading puts the file's types into the visible
  // grid as well, so the loaded visible grid is compared with the plain one.
  EXPECT_TRUE(same(loaded.m_pVisTypeMap, world.m_pTypeMap, 128 * 128));
  EXPECT_EQ(loaded.m_pForceImpassMap->Hash(), world.m_pForceImpassMap->Hash());
  EXPECT_TRUE(loaded.m_pForcePassMap->GetBit(7, 8));
  EXPECT_FALSE(loaded.m_pWaterPassMap->GetBit(9, 2));
  // No land, gate or road file was saved; the load still succeeds and the land grid is open where
  // the water grid is closed.
  EXPECT_TRUE(loaded.m_pLandPassMap->GetBit(9, 2));
  EXPECT_EQ(loaded.m_bResampled, 0);

  // Without XOR the visible file is read as heights.
  MapData("mapdata = {Width = 129, Height = 129, XORed = 0}");
  ASSERT_EQ(loaded.LoadMap(m_Paths), nullptr);
  EXPECT_EQ(loaded.m_pVisHeightMap[200], 4321 ^ world.m_pHeightMap[200]);
}

TEST_F(MapFiles, BaseFolderDifferences)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  std::vector<uint16_t> base(129 * 129, 200);
  base[1] = 39950;
  WriteGrid("t/base/height.grid", base);
  Pelgin::Test::FlatHeights(t, 100);
  // The file stores height minus base in 16 bits: 100 - 200 wraps to 65536 - 100 = 65436.
  ASSERT_EQ(t.SaveHeightGrid("t/map/height.grid", false, "t/base/height.grid"), nullptr);
  std::string diff = Decoded("t/map/height.grid");
  EXPECT_EQ(uint16_t(uint8_t(diff[0]) | uint8_t(diff[1]) << 8), 65436);

  t.m_pHeightMap[0] = 7;
  t.m_pHeightMap[1] = 60;  // 60 - 39950 + 39950 wraps back: 60
  ASSERT_EQ(t.SaveHeightGrid("t/map/height.grid", false, "t/base/height.grid"), nullptr);
  // Clears the heights so that the values checked next can come only from the file and its base.
  Pelgin::Test::FlatHeights(t, 0);
  ASSERT_EQ(t.LoadHeightGrid("t/map/height.grid", false, false, "t/base/height.grid"), nullptr);
  EXPECT_EQ(t.m_pHeightMap[0], 7);
  EXPECT_EQ(t.m_pHeightMap[1], 60);
  EXPECT_EQ(t.m_pHeightMap[2], 100);
  // A sum above 40000 is an underflow and reads 0.
  std::vector<uint16_t> high(129 * 129, 100);
  WriteGrid("t/map/height.grid", high);
  ASSERT_EQ(t.LoadHeightGrid("t/map/height.grid", false, false, "t/base/height.grid"), nullptr);
  // 100 + 39950 = 40050, just over the limit.
  EXPECT_EQ(t.m_pHeightMap[1], 0);
  // No difference file: the base heights; no base either: 2000 everywhere.
  ASSERT_EQ(t.LoadHeightGrid("t/map/none.grid", false, false, "t/base/height.grid"), nullptr);
  EXPECT_EQ(t.m_pHeightMap[0], 200);
  EXPECT_NE(t.LoadHeightGrid("t/map/none.grid", false, false, "t/base/none.grid"), nullptr);
  EXPECT_EQ(t.m_pHeightMap[0], 2000);
  // Without its base a difference can't be formed: nothing is written.
  EXPECT_NE(t.SaveHeightGrid("t/map/height.grid", false, "t/base/none.grid"), nullptr);
  EXPECT_EQ(Decoded("t/map/height.grid").size(), high.size() * 2);
  EXPECT_EQ(uint8_t(Decoded("t/map/height.grid")[0]), 100);
}

TEST_F(MapFiles, WrongSizesAndResampling)
{
  Terrain t;
  ASSERT_TRUE(t.Init(513, 513));
  // A 65 x 65 water file on a 129 x 129 water map: resampled by the maximum.
  std::vector<uint16_t> coarse(65 * 65, 0);
  // The side is taken from the file's size, 4225 samples for 65 x 65, half the steps of the
  // 129-sample map. Coarse sample 10 therefore lies at fine sample 20; its neighbours 19 and 21
  // lie between it and zeros and take the larger value, while 24 is coarse sample 12 and stays
  // dry.
  coarse[10 * 65 + 10] = 900;
  WriteGrid("t/map/water_height.grid", coarse);
  ASSERT_EQ(t.LoadWaterGrid("t/map/water_height.grid", nullptr), nullptr);
  EXPECT_EQ(t.m_bResampled, 1);
  EXPECT_EQ(t.m_pWaterMap[20 * 129 + 20], 900);
  EXPECT_EQ(t.m_pWaterMap[19 * 129 + 21], 900);
  EXPECT_EQ(t.m_pWaterMap[24 * 129 + 24], 0);
  // Too few samples to make a grid: refused, no water.
  WriteGrid("t/map/water_height.grid", std::vector<uint16_t>(3, 700));
  EXPECT_EQ(t.LoadWaterGrid("t/map/water_height.grid", nullptr), Pelgin::Err::Size);
  // The refused file also clears the water loaded before, so no old level stays behind.
  EXPECT_EQ(t.m_pWaterMap[20 * 129 + 20], 0);
  // Heights are never resampled.
  WriteGrid("t/map/height.grid", std::vector<uint16_t>(257 * 257, 5));
  EXPECT_EQ(t.LoadHeightGrid("t/map/height.grid", false, false, nullptr), Pelgin::Err::Size);
  EXPECT_EQ(t.m_pHeightMap[1000], 2000);
  EXPECT_EQ(t.LoadHeightGrid(nullptr, false, false, nullptr), Pelgin::Err::File);
  // Content shorter than the "LZIS" probe, and content that begins with it.
  WriteDisk("map/short.grid", "ab");
  EXPECT_EQ(t.LoadTypeGrid("t/map/short.grid"), Pelgin::Err::Size);
  WriteDisk("map/lzis.grid", "LZIS and then nothing a decoder would take");
  EXPECT_EQ(t.LoadTypeGrid("t/map/lzis.grid"), Corvel::Err::InvalidFormat);
  EXPECT_EQ(t.m_pVisTypeMap[5], 0);
}

// A damaged compressed grid leaves the defined grid behind, and its error
// names the file: the decoder under it knows no path. The height and type
// loaders put it into the log, where a player whose map opens flat sees why.
TEST_F(MapFiles, DamagedGridsNameTheirFile)
{
  // Has to exist before the loads, as their messages are counted from it at the end.
  Corvel::Test::ScopedLogCapture log;
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  MakeMap(t);
  WriteGrid("t/map/height.grid", std::vector<uint16_t>(129 * 129, 1234));
  WriteGrid("t/map/type.grid", std::vector<uint8_t>(128 * 128, 3));
  ASSERT_EQ(t.SaveForcePassGrid("t/map/passable.grid"), nullptr);
  // XOR with a value other than zero changes each byte it hits, so the damage is certain. The step
  // picks how many are hit: for the type grid 1000000 passes the end of the file at once and only
  // byte 11 changes.
  auto damage = [this](const char* pName, size_t uFrom, size_t uStep) {
    std::string bytes = ReadDisk(pName);
    for (size_t i = uFrom; i < bytes.size(); i += uStep)
      bytes[i] = char(bytes[i] ^ 0x5a);
    WriteDisk(pName, bytes);
  };
  struct Case
  {
    const char* pName;
    size_t uFrom, uStep;  // the stream past the page table, or the table itself
    std::function<ErrorCategory()> load;
  };
  const Case cases[] = {
      {"map/height.grid", 40, 97, [&] { return t.LoadHeightGrid("t/map/height.grid", false, false, nullptr); }},
      {"map/type.grid", 11, 1000000, [&] { return t.LoadTypeGrid("t/map/type.grid"); }},
      {"map/passable.grid", 40, 31, [&] { return t.LoadForcePassGrid("t/map/passable.grid"); }},
  };
  for (const Case& c : cases) {
    damage(c.pName, c.uFrom, c.uStep);
    EXPECT_NE(c.load(), nullptr) << c.pName;
    // The text is the thread's, not part of the returned error, so it is read before the next load
    // runs.
    EXPECT_NE(std::string(Corvel::GetThreadErrorText()).find(std::string("t/") + c.pName), std::string::npos)
        << Corvel::GetThreadErrorText();
  }
  // Heights and types fall back to 2000 and 0 when their file fails; a bit grid keeps what it had,
  // here the bit set by MakeMap.
  EXPECT_EQ(t.m_pHeightMap[500], 2000);
  EXPECT_EQ(t.m_pVisTypeMap[500], 0);
  EXPECT_TRUE(t.m_pForcePassMap->GetBit(7, 8)) << "the grid it had stays";
  for (const char* pName : {"t/map/height.grid", "t/map/type.grid"})
    EXPECT_EQ(log.Count(std::string("map grid not read: ") + "Invalid Format -> " + pName), 1u) << log.Text();
}

TEST_F(MapFiles, TypesOffReadNoFile)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  WriteGrid("t/map/type.grid", std::vector<uint8_t>(128 * 128, 3));
  // The grid is filled with 3 first, so the zeros below show that the switch clears old types
  // rather than leaving them.
  ASSERT_EQ(t.LoadTypeGrid("t/map/type.grid"), nullptr);
  EXPECT_EQ(t.m_pVisTypeMap[77], 3);
  Pelgin::Var::config::NoTerrainTypes.Set(1);
  EXPECT_EQ(t.LoadTypeGrid("t/map/type.grid"), nullptr);
  // The variable is global to the program; it goes back before the checks so that later tests read
  // types again.
  Pelgin::Var::config::NoTerrainTypes.Set(0);
  EXPECT_EQ(t.m_pTypeMap[77], 0);
  EXPECT_EQ(t.m_pVisTypeMap[77], 0);
}

TEST_F(MapFiles, BitGridFiles)
{
  Terrain t;
  ASSERT_TRUE(t.Init(513, 513));
  ASSERT_EQ(t.SaveForcePassGrid("t/map/passable.grid"), nullptr);
  std::string bytes = Decoded("t/map/passable.grid");
  // 513 samples make 512 * 4 = 2048 cells a side, or 32 x 32 = 1024 blocks of 64 x 64. In this
  // grid, with its cells all alike, a block takes 4 bytes, after the 4-byte tag and 20 bytes more.
  EXPECT_EQ(bytes.size(), 4u + 20 + 1024 * 4);
  EXPECT_EQ(bytes.substr(0, 4), "rgrt");

  // A grid of another size is refused and the terrain keeps its own.
  Pelgin::PassGrid small(512, 512, true);
  ASSERT_EQ(Terrain::SaveBitGridFile("t/map/small.grid", &small), nullptr);
  Pelgin::PassGrid* pOwn = t.m_pForcePassMap;
  EXPECT_EQ(t.LoadForcePassGrid("t/map/small.grid"), Pelgin::Err::Size);
  // Comparing the pointer shows that the refused grid never replaced the terrain's own.
  EXPECT_EQ(t.m_pForcePassMap, pOwn);
  EXPECT_NE(t.LoadForceImpassGrid("t/map/none.grid"), nullptr);
  // Anything but a 64-cell-block grid is not a bit grid file.
  Corvel::HierarchicalBitGrid<32> vertices(64, 64);
  Corvel::RCPtr<Corvel::IBlock> memory;
  Corvel::CreateMemBlock(memory, 4096);
  {
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, memory);
    Corvel::IPersistent* pObject = &vertices;
    ASSERT_EQ(stream->PersistObject(pObject), nullptr);
  }
  ASSERT_EQ(Pelgin::SaveRawGridFile("t/map/other.grid", memory->GetSize(), memory->GetMemory()), nullptr);
  EXPECT_EQ(t.LoadDeepWaterGrid("t/map/other.grid"), Corvel::Err::InvalidFormat);
  WriteDisk("map/junk.grid", std::string(5000, 'x'));
  EXPECT_NE(t.LoadDeepWaterGrid("t/map/junk.grid"), nullptr);

  t.m_pDeepWaterPassMap->SetBit(100, 100, false);
  ASSERT_EQ(t.SaveDeepWaterGrid("t/map/deep.grid"), nullptr);
  // Opens the cells again, so the closed bit at 100,100 has to come from the file.
  t.ResetPassGrids();
  ASSERT_EQ(t.LoadDeepWaterGrid("t/map/deep.grid"), nullptr);
  EXPECT_FALSE(t.m_pDeepWaterPassMap->GetBit(100, 100));
  EXPECT_TRUE(t.m_pDeepWaterPassMap->GetBit(101, 100));
}

TEST_F(MapFiles, HeightImages)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  // An image has one pixel for each of the 128 cells a side, one fewer than the samples. The range
  // is spread over the byte: 0 becomes 100 and 255 becomes 1100.
  std::string image(128 * 128, '\0');
  image[127] = char(255);
  image[127 * 128 + 5] = char(255);
  WriteDisk("map/image.raw", image);
  ASSERT_EQ(t.ImportHeightMap("t/map/image.raw", 100, 1100), nullptr);
  EXPECT_EQ(t.m_pHeightMap[0], 100);
  EXPECT_EQ(t.m_pHeightMap[127], 1100);
  EXPECT_EQ(t.m_pHeightMap[128], 1100);  // the last column repeats its neighbour
  EXPECT_EQ(t.m_pVisHeightMap[128 * 129 + 5], 1100);  // and the last row
  // Twice the bytes means two for each pixel, found from the size alone: FF FF at pixel 1 is 65535
  // and becomes the upper bound 60000.
  std::string wide(128 * 128 * 2, '\0');
  wide[2] = char(0xFF);
  wide[3] = char(0xFF);
  WriteDisk("map/wide.raw", wide);
  ASSERT_EQ(t.ImportHeightMap("t/map/wide.raw", 0, 60000), nullptr);
  EXPECT_EQ(t.m_pHeightMap[1], 60000);
  WriteDisk("map/odd.raw", std::string(1000, '\0'));
  // 1000 bytes match neither 16384 nor 32768, the two sizes taken above for a 129-sample map.
  EXPECT_EQ(t.ImportHeightMap("t/map/odd.raw", 0, 100), Corvel::Err::InvalidFormat);
}
