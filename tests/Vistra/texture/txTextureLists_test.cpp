// Start-up data of the texture code: texture lists, DDS header files and
// atlas index files, including damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testAtlasFiles.h"
#include "common/testLogCapture.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

// Tests write lists, header tables and atlas indexes into the in-memory files, let the manager
// load them, and then ask its store or its atlas set what was kept.
struct TextureListsTest : public ::testing::Test, public TestImages::ManagerFixture
{
  static std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
  static std::vector<uint8_t> Head(uint32_t uSide) { return TestImages::MakeDxt1Head(uSide); }
  // Gives 0 when no header is stored under the name, so the tests can read 0 as "refused or
  // missing".
  uint32_t HeaderWidth(const char* pPath)
  {
    const TextureHeader* pHeader = nullptr;
    return manager.Store().Headers().FindHeaderByName(pPath, &pHeader) ? pHeader->uWidth : 0;
  }
};

TEST_F(TextureListsTest, ListsGiveOneLowerCaseNamePerLine)
{
  // Mixes line ends, empty lines and a last line without an end; exactly three names must come
  // out.
  files.files["texlst/demo.lst"] = Text("Textures/A.dds\r\n\r\nui/B.tga\r\n\n\rc.png");
  // Lies in the same folder but is no .lst file, so its line must not become a known name.
  files.files["texlst/other.txt"] = Text("not/listed.dds\n");
  manager.LoadTextureLists();
  // Zeroed after loading, so the count covers only the lookups below.
  nExists = 0;
  for (const char* pName : {"textures/a.dds", "ui/b.tga", "c.png"})
    EXPECT_STREQ(manager.Store().ResolvePath(pName).c_str(), pName);
  // Listed names are resolved from the lists alone, without asking whether the file exists.
  EXPECT_EQ(nExists, 0);
  EXPECT_FALSE(manager.Store().IsKnownFile(Corvel::StrID("not/listed.dds")));
}

TEST_F(TextureListsTest, HeaderFilesAddWholeRecordsUnderResolvedNames)
{
  files.files["texlst/t.lst"] = Text("t/a.dds\nt/b.dds\nt/c.dds\n");
  // The numbers say which record belongs to each name: record 0 to t/a.tga, 1 to t/b.dds and 2 to
  // t/c.dds, whose record is the cut one.
  files.files["materials/demo.hdrbin"] = TestImages::MakeHeaderNames({"t/a.tga", "t/b.dds", "t/c.dds"}, {0, 1, 2});
  // Two whole records and a cut third.
  files.files["materials/demo.hdrbin.headers"] = TestImages::MakeHeaderData({Head(16), Head(32)}, 100);
  files.files["t/b.dds"] = Head(64); // a loose file of 128 bytes wins over its record
  manager.LoadTextureLists();
  // The table says t/a.tga, but the list knows t/a.dds, and the header is stored under that
  // resolved name.
  EXPECT_EQ(HeaderWidth("t/a.dds"), 16u);
  EXPECT_EQ(HeaderWidth("t/b.dds"), 64u);
  EXPECT_EQ(HeaderWidth("t/c.dds"), 0u);
  // The headers of a and b; the cut record adds none and does not cost the whole ones before it.
  EXPECT_EQ(manager.Store().Headers().GetCount(), 2u);
}

TEST_F(TextureListsTest, HeaderFilesThatDisagreeWithTheirNamesAreDropped)
{
  files.files["texlst/t.lst"] = Text("t/a.dds\nt/b.dds\n");
  // One disagreement drops the whole table: in the second case index 0 fits its record, yet no
  // header may be stored.
  struct Case
  {
    const char* pWhat;
    std::vector<uint8_t> names, data;
  } cases[] = {
      {"fewer names than records", TestImages::MakeHeaderNames({"t/a.dds"}, {0}),
       TestImages::MakeHeaderData({Head(16), Head(32)})},
      {"a record index past the data", TestImages::MakeHeaderNames({"t/a.dds", "t/b.dds"}, {0, 5}),
       TestImages::MakeHeaderData({Head(16), Head(32)})},
      {"a wrong magic", Text(std::string(40, '!')),
       TestImages::MakeHeaderData({Head(16)})},
  };
  // The cases share one manager, so a header wrongly kept by one would also show in the count of
  // the next.
  for (const Case& c : cases) {
    files.files["materials/x.hdrbin"] = c.names;
    files.files["materials/x.hdrbin.headers"] = c.data;
    Corvel::Test::ScopedLogCapture log;
    manager.LoadHeaderFiles();
    EXPECT_EQ(manager.Store().Headers().GetCount(), 0u) << c.pWhat;
    EXPECT_FALSE(log.Text().empty()) << c.pWhat;
  }
}

// Header tables and atlas indexes that are missing a part or damaged are
// named in one log line with the cause.
TEST_F(TextureListsTest, MissingOrDamagedTablesAreNamed)
{
  files.files["texlst/t.lst"] = Text("t/a.dds\n");
  std::vector<uint8_t> notDds = Head(16);
  // A DDS file begins with the letters "DDS ", so changing the first is enough to make the record
  // unreadable as one.
  notDds[0] = 'X';
  std::vector<uint8_t> wrongMagic = TestImages::MakeAtlasIndex({});
  // Flips one bit in the first byte and leaves the rest of the index as it was.
  wrongMagic[0] ^= 1;
  std::vector<uint8_t> cutIndex = TestImages::MakeAtlasIndex({{"a", "one.dds", {0, 0, 1, 1}}});
  // Takes the last 3 bytes off, so the only record begins properly but ends too early.
  cutIndex.erase(cutIndex.end() - 3, cutIndex.end());
  struct Case
  {
    const char* pWhat;
    std::vector<uint8_t> data, index;  // empty: the file is not there
    const char* pLine;
  } cases[] = {
      {"no header data", {}, {}, "x.hdrbin.headers not read: File Not Found"},
      {"a header record cut", TestImages::MakeHeaderData({Head(16)}, 100), {}, "ends inside a record"},
      {"a record that is no DDS header", TestImages::MakeHeaderData({notDds}), {},
       "the record of t/a.dds is no DDS header"},
      {"an index of another kind", TestImages::MakeHeaderData({Head(16)}), wrongMagic,
       "texture atlas index atl/index.bin not loaded: not an index of version 1"},
      {"an index record cut", TestImages::MakeHeaderData({Head(16)}), cutIndex,
       "corrupt index atl/index.bin: a record near byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    // Removes what the previous case left behind, since a case with empty data relies on the file
    // being absent.
    files.files.erase("materials/x.hdrbin.headers");
    files.files.erase("atl/index.bin");
    files.files["materials/x.hdrbin"] = TestImages::MakeHeaderNames({"t/a.dds"}, {0});
    if (!c.data.empty())
      files.files["materials/x.hdrbin.headers"] = c.data;
    if (!c.index.empty())
      files.files["atl/index.bin"] = c.index;
    Corvel::Test::ScopedLogCapture log;
    // Both loaders run in every case, whichever table is damaged; the count then looks for the one
    // expected text among all that was logged.
    manager.LoadHeaderFiles();
    manager.TextureSetAtlas().LoadIndex("atl/", 0);
    EXPECT_EQ(log.Count(c.pLine), 1u) << log.Text();
  }
}

TEST_F(TextureListsTest, AtlasIndexFilesFillTheSet)
{
  FallbackTextureSet& set = manager.TextureSetAtlas();
  files.files["atl/index.bin"] = TestImages::MakeAtlasIndex({});
  set.LoadIndex("atl/", 0);
  EXPECT_EQ(set.GetEntryCount(), 0u) << "a header-only index loads nothing";

  // The rectangles are left, top, right and bottom as parts of the atlas. The name a comes twice
  // with different atlases, and c is missing from the name list below.
  files.files["atl/index.bin"] = TestImages::MakeAtlasIndex({{"a", "one.dds", {0, 0, 0.5f, 0.5f}},
                                                            {"c", "one.dds", {0.5f, 0, 1, 0.5f}},
                                                            {"B", "one.dds", {0, 0.5f, 0.5f, 1}},
                                                            {"a", "two.dds", {0.25f, 0, 0.5f, 0.5f}}});
  files.files["atl/names.txt"] = Text("a\nb\n");
  // Loaded before the index, so that the index is read with the list of accepted names in place.
  set.LoadNameList("atl/names.txt");
  set.LoadIndex("atl/", 0);
  int32_t hA = manager.FindTexture("a"), hB = manager.FindTexture("b");
  ASSERT_NE(hB, -1) << "accepted names compare without case";
  // The index holds c, but the name list does not, so it is not registered.
  EXPECT_EQ(manager.FindTexture("c"), -1);
  EXPECT_EQ(set.GetAtlas(hA), manager.FindTexture("atl/two.dds")) << "a later duplicate wins";
  EXPECT_EQ(set.GetRect(hA)[0], 0.25f);
  EXPECT_EQ(set.GetRect(hB)[1], 0.5f);
  // A handle outside the set has no atlas, and its rectangle is the whole texture, so a caller can
  // use the result without a null check.
  EXPECT_EQ(set.GetAtlas(1000), -1);
  const float* pBeyond = set.GetRect(1000);
  EXPECT_EQ(std::vector<float>(pBeyond, pBeyond + 4), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(TextureListsTest, OverlongIndexNamesStopTheRead)
{
  FallbackTextureSet& set = manager.TextureSetAtlas();
  std::vector<uint8_t> index = TestImages::MakeAtlasIndex({{"good", "atlas.dds", {0, 0, 1, 1}}});
  // The name of 1024 characters is beyond what the reader takes; the record after it is valid and
  // shows whether reading went on.
  std::vector<uint8_t> bad = TestImages::MakeAtlasIndex({{std::string(1024, 'x'), "atlas.dds", {0, 0, 1, 1}},
                                                         {"after", "atlas.dds", {0, 0, 1, 1}}});
  // Skips the 8-byte head of the second index, so its records follow the first one's as if they
  // had been written together.
  index.insert(index.end(), bad.begin() + 8, bad.end());
  files.files["atl/index.bin"] = index;
  Corvel::Test::ScopedLogCapture log;
  set.LoadIndex("atl/", 0);
  // What was read before the damage stays registered.
  EXPECT_NE(manager.FindTexture("good"), -1);
  // Unlike a bad rectangle, which costs only its own record, an overlong name ends the read.
  EXPECT_EQ(manager.FindTexture("after"), -1);
  EXPECT_NE(log.Text().find("corrupt index"), std::string::npos);
}

// Found by the texture header fuzzer: a head taller than 2^31 gave the
// fallback set a negative height, and a rectangle from an index was cast to
// sizes whatever it held. Such heads are not stored; such records are
// skipped and the rest of the index read.
TEST_F(TextureListsTest, HugeHeadsAndRectanglesOutsideTheAtlasAreRefused)
{
  files.files["texlst/t.lst"] = Text("t/a.dds\nt/b.dds\n");
  files.files["materials/h.hdrbin"] = TestImages::MakeHeaderNames({"t/a.dds", "t/b.dds"}, {0, 1});
  std::vector<uint8_t> tall = Head(16);
  // As a signed 32-bit number this is -1207959536, so a height taken over without a check would
  // turn negative.
  const uint32_t uTall = 0xB8000010;
  // The height follows the 4-byte magic, the header size and the flags, hence byte 12.
  std::memcpy(&tall[12], &uTall, 4); // the height field
  files.files["materials/h.hdrbin.headers"] = TestImages::MakeHeaderData({tall, Head(16384)});
  manager.LoadTextureLists();
  EXPECT_EQ(HeaderWidth("t/a.dds"), 0u);
  EXPECT_EQ(HeaderWidth("t/b.dds"), 16384u) << "the largest side stays";

  // Comparisons such as less than 0 or greater than 1 are false for NaN, so a check written only
  // that way would let it through.
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  FallbackTextureSet& set = manager.TextureSetAtlas();
  // Each of the first four records breaks one rule: an edge that is no number, a right edge far
  // past 1 and beyond the int32 range, a right edge left of the left one, and a top above the
  // atlas. The valid record stands last to show that reading goes on.
  files.files["atl/index.bin"] = TestImages::MakeAtlasIndex({{"nan", "one.dds", {kNan, 0, 1, 1}},
                                                            {"wide", "one.dds", {0, 0, 3e9f, 1}},
                                                            {"flipped", "one.dds", {0.5f, 0, 0.25f, 1}},
                                                            {"below", "one.dds", {0, -0.5f, 1, 1}},
                                                            {"good", "one.dds", {0, 0, 1, 0.5f}}});
  Corvel::Test::ScopedLogCapture log;
  set.LoadIndex("atl/", 0);
  for (const char* pName : {"nan", "wide", "flipped", "below"}) {
    EXPECT_EQ(manager.FindTexture(pName), -1) << pName;
    // Each refused record is named in the log, so the damaged entry can be found.
    EXPECT_NE(log.Text().find(std::string("rectangle of ") + pName), std::string::npos) << pName;
  }
  int32_t hGood = manager.FindTexture("good");
  ASSERT_NE(hGood, -1) << "records after damaged ones are read";
  EXPECT_EQ(set.GetRect(hGood)[3], 0.5f);
}

} // namespace
} // namespace Vistra
