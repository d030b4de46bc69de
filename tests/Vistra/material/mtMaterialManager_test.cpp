// Material sets: loading, lookup order, the error material, the key each
// record is resolved to, and damaged sets dropped whole.
#include "Vistra/material/mtMaterialManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Corvel/core/crError.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/material/mtMaterialPersist.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "common/testDisk.h"
#include "common/testLogCapture.h"

namespace Vistra {
namespace {

// Hands out one handle per distinct path and counts releases.
struct FakeTextures final : IMaterialTextures
{
  // Maps each requested path to the handle it was given, so a test can compare a record's texture
  // against the path it came from.
  std::map<std::string, int32_t> handles;
  std::map<std::string, bool> streamed;
  // Counts releases per handle. Reading a handle that was not released creates a zero entry, so a
  // missing release shows up as 0 against the expected 1.
  std::map<int32_t, int> released;
  int32_t GetTextureHandle(const char* pPath, bool bStream) override
  {
    streamed[pPath] = bStream;
    // The size is read before the insertion, so the first path gets 10, the second 11 and so on.
    // For a path already in the map, emplace changes nothing and returns the existing entry, which
    // gives one handle per path.
    auto it = handles.emplace(pPath, int32_t(handles.size()) + 10).first;
    return it->second;
  }
  void ReleaseTexture(int32_t h) override { ++released[h]; }
};

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

struct MaterialSetTest : ::testing::Test
{
  std::filesystem::path dir;
  FakeTextures textures;

  // Mounts a fresh folder as the root of the global file system, so "Materials/..." in the tests
  // resolves inside it and sets written by one test cannot reach the next.
  void SetUp() override
  {
    dir = Corvel::Test::FreshTestFolder("mtlset_");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    // The file system is shut down before its folder is deleted, the reverse of the order in
    // SetUp.
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }

  // An id of 0 leaves the numbering to BuildMaterialSet, which counts entries from 1: the third
  // entry without an id loads with MaterialId 3. A non-zero id is kept as given.
  static MaterialSetEntry Entry(const std::string& name, uint32_t uId = 0)
  {
    MaterialSetEntry e;
    e.Name = name;
    e.Kind = "mesh-phong";
    e.Record.MaterialId = uId;
    return e;
  }
  // A set is three files sharing one base name: the name table carries the plain set name, and the
  // records and strings add ".materials" and ".strings" to it. The tail goes directly behind the
  // last record, which lets a test leave bytes there that do not make up a record.
  void Write(const std::string& set, const MaterialSetFiles& f, const std::string& recordsTail = "")
  {
    std::filesystem::path p = dir / "Materials" / set;
    Corvel::Test::WriteDisk(p, Bytes(f.Names));
    Corvel::Test::WriteDisk(p.string() + ".materials", Bytes(f.Records) + recordsTail);
    Corvel::Test::WriteDisk(p.string() + ".strings", Bytes(f.Strings));
  }
};

TEST_F(MaterialSetTest, LoadsRecordsIgnoringAPartialTailAndResolvesTextures)
{
  std::vector<MaterialSetEntry> entries = {Entry("rock", 7), Entry("tree"), Entry("road")};
  entries[0].Textures[0] = "tex/rock.dds";
  entries[1].Textures[1] = "tex/bark.dds";
  entries[1].Record.Flags |= kMtlNoStreaming;
  // The 100 extra bytes are shorter than one 160-byte record, so the loader has to round down and
  // still report three records.
  Write("world.mtlbin", BuildMaterialSet(entries), std::string(100, 'x'));
  {
    // The inner scope destroys the manager before the release counts are read, since the records
    // give their textures back only when they go away.
    MaterialManager manager(&textures, 1000);
    ASSERT_EQ(manager.LoadAll(nullptr), nullptr);
    ASSERT_EQ(manager.GetSetCount(), 1u);
    EXPECT_EQ(manager.GetSet(0).Records.size(), 3u);
    const MaterialRecord* pRock = manager.FindMaterial("rock");
    EXPECT_STREQ(pRock->Name.c_str(), "rock");
    EXPECT_STREQ(pRock->Kind.c_str(), "mesh-phong");
    EXPECT_EQ(pRock->MaterialId, 7u);
    EXPECT_EQ(pRock->Textures[0], textures.handles["tex/rock.dds"]);
    // A texture slot without a path holds -1 and not a handle, and the fake's handles start at 10,
    // so the two cannot be confused.
    EXPECT_EQ(pRock->Textures[1], -1);
    EXPECT_TRUE(textures.streamed["tex/rock.dds"]);
    // kMtlNoStreaming on the "tree" entry must reach the texture request as bStream false, while
    // "rock" without the flag asks for streaming.
    EXPECT_FALSE(textures.streamed["tex/bark.dds"]);
    EXPECT_EQ(manager.FindMaterial("road")->MaterialId, 3u) << "ids follow the entry order";
  }
  EXPECT_EQ(textures.released[textures.handles["tex/rock.dds"]], 1) << "records give their textures back";
  EXPECT_EQ(textures.released[textures.handles["tex/bark.dds"]], 1);
}

TEST_F(MaterialSetTest, FirstLoadedSetWinsAndUnknownNamesGetTheErrorMaterial)
{
  Write("a.mtlbin", BuildMaterialSet({Entry("shared", 1), Entry("only-a", 2)}));
  Write("b.mtlbin", BuildMaterialSet({Entry("only-b", 3), Entry("shared", 4)}));
  MaterialManager manager(&textures, 1000);
  manager.LoadAll(nullptr);
  ASSERT_EQ(manager.GetSetCount(), 2u);
  const MaterialRecord* pShared = manager.FindMaterial("shared");
  const auto& first = manager.GetSet(0).Records;
  // Checks that the pointer lies inside the record array of set 0 instead of expecting id 1 or 4.
  // The assertion therefore holds whichever of the two files is loaded first.
  EXPECT_TRUE(pShared >= first.data() && pShared < first.data() + first.size());
  EXPECT_EQ(manager.FindMaterial("only-b")->MaterialId, 3u);

  // An unknown name, an empty name and a null pointer all take the same way out. The cast is
  // needed because a bare nullptr has its own type and the list would have no common element type.
  for (const char* pName : {"nothing", "", static_cast<const char*>(nullptr)}) {
    const MaterialRecord* pError = manager.FindMaterial(pName);
    ASSERT_EQ(pError, &manager.GetErrorMaterial());
    EXPECT_STREQ(pError->Name.c_str(), "error material");
    EXPECT_STREQ(pError->Kind.c_str(), "mesh-phong");
    EXPECT_EQ(pError->Key.GeometryBits, 128u);
    EXPECT_EQ(pError->MaterialId, 0u);
  }
  const MaterialRecord& error = manager.GetErrorMaterial();
  // The count includes the material itself, so indexes 0 to 32 are valid here. Index 32 is the
  // last one, and it still has to give a usable error material with the same geometry bits.
  EXPECT_EQ(GetSubMaterialCount(error), 33u);
  EXPECT_STREQ(GetSubMaterial(error, 32).Name.c_str(), "error material");
  EXPECT_EQ(GetSubMaterial(error, 32).Key.GeometryBits, 128u);
}

TEST_F(MaterialSetTest, NoFolderLeavesOnlyTheErrorMaterial)
{
  Corvel::Test::ScopedLogCapture log;
  MaterialManager manager(&textures, 1000);
  // A missing folder is not an error to the caller: LoadAll returns null, leaves one log line, and
  // lookups fall back to the error material.
  EXPECT_EQ(manager.LoadAll(nullptr), nullptr);
  EXPECT_EQ(manager.GetSetCount(), 0u);
  EXPECT_EQ(manager.FindMaterial("rock"), &manager.GetErrorMaterial());
  EXPECT_EQ(log.Count("No binary materials in Materials"), 1u) << log.Text();
}

// A set one of whose three files is missing is named in one line with the cause.
TEST_F(MaterialSetTest, ASetMissingAFileIsNamed)
{
  struct Case
  {
    const char* pGone;
    // Only the first case pins the cause in brackets. The other two stop at the bracket, so the
    // test does not depend on the wording of their cause.
    const char* pLine;
  } cases[] = {
      {"demo.mtlbin", "Failed loading binary materials from Materials/demo.mtlbin (File Not Found)"},
      {"demo.mtlbin.materials", "Failed loading binary materials from Materials/demo.mtlbin ("},
      {"demo.mtlbin.strings", "Failed loading binary materials from Materials/demo.mtlbin ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pGone);
    // Every case starts from a complete set and removes one file, so an earlier removal cannot
    // affect a later case. In the first case only the two companion files remain, and the set must
    // still be noticed and named.
    std::filesystem::remove_all(dir / "Materials");
    Write("demo.mtlbin", BuildMaterialSet({Entry("rock")}));
    std::filesystem::remove(dir / "Materials" / c.pGone);
    Corvel::Test::SeeDiskChanges();
    Corvel::Test::ScopedLogCapture log;
    MaterialManager manager(&textures, 1000);
    EXPECT_EQ(manager.LoadAll(nullptr), nullptr);
    EXPECT_EQ(manager.GetSetCount(), 0u);
    EXPECT_EQ(log.Count(c.pLine), 1u) << log.Text();
  }
}

TEST_F(MaterialSetTest, MultiMaterialSubMaterialsFollowIt)
{
  std::vector<MaterialSetEntry> entries = {Entry("multi"), Entry("multi/1"), Entry("multi/2")};
  // The field counts the records that follow, not the material itself. A value of 2 therefore
  // gives a GetSubMaterialCount of 3, with index 2 landing on "multi/2".
  entries[0].Record.SubMaterialCount = 2;
  Write("m.mtlbin", BuildMaterialSet(entries));
  MaterialManager manager(&textures, 1000);
  manager.LoadAll(nullptr);
  const MaterialRecord* pMulti = manager.FindMaterial("multi");
  EXPECT_EQ(GetSubMaterialCount(*pMulti), 3u);
  EXPECT_STREQ(GetSubMaterial(*pMulti, 2).Name.c_str(), "multi/2");
}

// The XML tool's sub-materials: "X#1", "X#2" right after "X" hang under it
// (in the model's material order); a "#" name out of that order stands alone.
TEST_F(MaterialSetTest, XmlSubMaterialsFollowTheirMaterialByName)
{
  MaterialPersist reader;
  ASSERT_EQ(ReadMaterialXml("<Materials><Material Name='house'><DiffuseMap Name='walls.dds'/></Material>"
                            "<Material Name='house#1'><DiffuseMap Name='roof.dds'/></Material>"
                            "<Material Name='crate'/><Material Name='crate#2'/><Material Name='lone#1'/>"
                            "<Material/><Material/></Materials>",
                            reader),
            nullptr);
  // The two unnamed materials are named after the set and their zero-based position. Five named
  // ones come before them, so the first becomes "x#5".
  Write("x.mtlbin", BuildMaterialSet(MaterialEntriesFromXml(reader, "x")));
  MaterialManager manager(&textures, 1000);
  manager.LoadAll(nullptr);
  // "house" counts itself and "house#1". "crate#2" does not attach because numbering has to begin
  // at 1, and "lone#1" has no "lone" before it. Sub-materials also stay reachable under their own
  // names with a count of 1.
  const struct
  {
    const char* pName;
    uint32_t uCount;
  } kCases[] = {{"house", 2}, {"house#1", 1}, {"crate", 1}, {"crate#2", 1}, {"lone#1", 1}, {"x#5", 1}};
  for (const auto& c : kCases) {
    const MaterialRecord* p = manager.FindMaterial(c.pName);
    // FindMaterial returns the error material for an unknown name, never null in these tests, so
    // the name has to be checked before the count means anything.
    ASSERT_STREQ(p->Name.c_str(), c.pName);
    EXPECT_EQ(GetSubMaterialCount(*p), c.uCount) << c.pName;
  }
  const MaterialRecord& roof = GetSubMaterial(*manager.FindMaterial("house"), 1);
  EXPECT_STREQ(roof.Name.c_str(), "house#1");
  EXPECT_EQ(roof.Textures[0], textures.handles.at("roof.dds"));
}

// Each damage drops its own set with the message; the good set beside it loads.
TEST_F(MaterialSetTest, DamagedSetsAreDroppedWithTheirMessage)
{
  struct Case
  {
    const char* pWhat;
    std::function<void(MaterialSetFiles&)> damage;
    const char* pMessage;
  };
  // Overwrites four bytes at a byte offset, leaving the size of the file as it was. The resize and
  // pop_back cases cover the files that are too short.
  auto poke32 = [](std::vector<uint8_t>& v, size_t at, uint32_t u) { memcpy(v.data() + at, &u, 4); };
  // The record file has an 8-byte header, with the magic at 0 and the version at 4, followed by
  // 160-byte records, so "8 + n" addresses byte n of the first record. Both sets of offsets assume
  // exactly two entries. Cutting to 8 + 160 + 159 leaves the second record one byte short: it is
  // dropped as a partial tail, and its name then points past the end. A sub-material count of 2 in
  // the first record fails because only one record follows it.
  const Case cases[] = {
    {"name-table magic", [&](MaterialSetFiles& f) { poke32(f.Names, 0, 0x12345678); },
     "Failed parsing of materials SSV"},
    {"name table shorter than its count", [&](MaterialSetFiles& f) { poke32(f.Names, 8, 1000); },
     "Failed parsing of materials SSV"},
    {"name table below its header", [](MaterialSetFiles& f) { f.Names.resize(20); }, "Failed parsing of materials SSV"},
    {"records magic", [&](MaterialSetFiles& f) { poke32(f.Records, 0, 0); }, "Invalid header of materials file"},
    {"records version", [&](MaterialSetFiles& f) { poke32(f.Records, 4, 3); }, "Unsupported version of materials file"},
    {"records header cut", [](MaterialSetFiles& f) { f.Records.resize(6); }, "Invalid header of materials file"},
    {"strings magic", [&](MaterialSetFiles& f) { poke32(f.Strings, 0, 1); }, "Invalid header of materials strings"},
    {"strings version", [&](MaterialSetFiles& f) { poke32(f.Strings, 4, 1); }, "Unsupported version of materials strings"},
    {"name value past the records", [&](MaterialSetFiles& f) { poke32(f.Names, 32 + 8 * 2, 5); }, "points past the records"},
    {"records cut before a named one", [](MaterialSetFiles& f) { f.Records.resize(8 + 160 + 159); },
     "points past the records"},
    {"name offset past the pool", [&](MaterialSetFiles& f) { poke32(f.Records, 8 + 56, 5000); }, "has a string outside"},
    {"pool string without its end", [](MaterialSetFiles& f) { f.Strings.pop_back(); }, "has a string outside"},
    {"texture offset past the pool", [&](MaterialSetFiles& f) { poke32(f.Records, 8 + 4, 0x7fffffff); },
     "has a string outside"},
    {"more sub-materials than records", [&](MaterialSetFiles& f) { poke32(f.Records, 8 + 132, 2); },
     "more sub-materials"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    std::filesystem::remove_all(dir / "Materials");
    MaterialSetFiles bad = BuildMaterialSet({Entry("bad-one"), Entry("bad-two")});
    c.damage(bad);
    Write("bad.mtlbin", bad);
    Write("good.mtlbin", BuildMaterialSet({Entry("fine")}));
    Corvel::Test::ScopedLogCapture log;
    MaterialManager manager(&textures, 1000);
    EXPECT_EQ(manager.LoadAll(nullptr), nullptr);
    // LoadAll still reports success, and only the good set is counted. "bad-two" must be gone as
    // well, even where the damage touched only the first record, because a set is dropped as a
    // whole.
    ASSERT_EQ(manager.GetSetCount(), 1u);
    EXPECT_NE(manager.FindMaterial("fine"), &manager.GetErrorMaterial());
    EXPECT_EQ(manager.FindMaterial("bad-two"), &manager.GetErrorMaterial());
    std::string text = log.Text();
    EXPECT_NE(text.find("Failed loading binary materials from Materials/bad.mtlbin"), std::string::npos) << text;
    EXPECT_NE(text.find(c.pMessage), std::string::npos) << text;
  }
}

TEST_F(MaterialSetTest, WrongNameTableMagicFailsBeforeTheRecordsAreOpened)
{
  MaterialSetFiles f = BuildMaterialSet({Entry("x")});
  f.Names[0] ^= 0xFF;
  // With no records file on disk, going on to open it would fail for a different reason. Getting
  // InvalidFormat shows that the name table was checked first.
  Corvel::Test::WriteDisk(dir / "Materials/only.mtlbin", Bytes(f.Names)); // no ".materials" at all
  MaterialManager manager(&textures, 1000);
  MaterialSet set;
  // Called directly, LoadMaterialSet hands the error back and leaves the detail in the thread's
  // error text. LoadAll turns such a failure into a log line and carries on.
  EXPECT_EQ(manager.LoadMaterialSet(set, "Materials/only.mtlbin"), Corvel::Err::InvalidFormat);
  EXPECT_NE(std::string(Corvel::GetThreadErrorText()).find("Failed parsing of materials SSV Materials/only.mtlbin"),
            std::string::npos);
}

// The key a file record resolves to: defines, alpha test and instance bits.
TEST(MaterialRecordResolve, KeyFollowsFlagsBlendAndInstances)
{
  struct Case
  {
    uint32_t uFlags;
    int32_t nSpecial, nBlend;
    float fDepthSmooth;
    int32_t nInstances, nCap;
    const char* pDefines;
    uint32_t uInstanceByte;
    bool bAlphaTest;
  };
  // DEPTHSMOOTH needs both a range above zero and a blend mode, so 0.5 with blend 0 adds nothing.
  // The instance byte is the smaller of instances and cap, minus one: 8 with a cap of 4 gives 3,
  // and 16 with a cap of 1000 gives 15. A cap of 0 must give 0 and not wrap below it.
  const Case cases[] = {
    {0, 2, 1, 0.0f, 1, 1000, "|DECAL", 0, false},
    {0, 2, 1, 0.5f, 1, 1000, "|DEPTHSMOOTH|DECAL", 0, false},
    {0, 0, 0, 0.5f, 1, 1000, "", 0, false},
    {0, 3, 0, 0.0f, 8, 4, "|ROAD", 3, false},
    {kMtlAlphaTest, 0, 0, 0.0f, 1, 4, "", 0, true},
    {kMtlSunFacing | kMtlMaskedCM | kMtlShadowBlob | kMtlUnitLighting, 0, 0, 0.0f, 2, 0, 
     "|SUNFACINGSHADING|MASKED_CM|SHADOWBLOB|UNITLIGHTING", 0, false},
    {0, 0, 0, 0.0f, 16, 1000, "", 15, false},
  };
  // Offsets in a record count bytes from the start of this pool, so Name 0 is "name". The
  // literal's own terminator is part of sizeof and ends "kind".
  const char pool[] = "name\0kind";
  for (const Case& c : cases) {
    MaterialFileRecord in = DefaultMaterialFileRecord();
    in.Flags = c.uFlags;
    in.SpecialKind = c.nSpecial;
    in.BlendMode = c.nBlend;
    in.DepthSmoothRange = c.fDepthSmooth;
    in.NumInstances = c.nInstances;
    in.Name = 0;
    MaterialRecord out;
    ASSERT_TRUE(ResolveMaterialRecord(out, in, pool, sizeof(pool), nullptr, c.nCap));
    EXPECT_STREQ(out.Key.Defines.c_str(), c.pDefines);
    EXPECT_EQ(out.Key.GeometryBits >> 24, c.uInstanceByte) << c.pDefines;
    EXPECT_EQ((out.Key.MaterialBits & 0x10000) != 0, c.bAlphaTest);
    // The default record refers to no kind, so the result stays empty although the pool holds a
    // second string.
    EXPECT_TRUE(out.Kind.IsEmpty());
  }
}

TEST(MaterialOptionBits, DrawFlagsPickOptions)
{
  MaterialRecord shadowed, plain;
  shadowed.Flags = kMtlShadowOption;
  struct Case
  {
    uint32_t uDraw;
    const MaterialRecord* pRecord;
    uint16_t uExpected;
  };
  // Draw flag 0x4 counts only when the material has kMtlShadowOption; the other flags that map do
  // so with a plain record, and 0x8 maps to nothing. Bits combine by OR: 0x2, 0x10 and 0x4 on the
  // shadowed record give 0x8 | 0x20 | 0x2 = 0x2A.
  const Case cases[] = {
    {0x4, &shadowed, 0x2}, {0x4, &plain, 0},   {0x2, &plain, 0x8},     {0x2000, &plain, 0x1},
    {0x10, &plain, 0x20},  {0x10000, &plain, 0x40}, {0x80000, &plain, 0x80}, {0x8, &plain, 0},
    {0x2 | 0x10 | 0x4, &shadowed, 0x2A},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetMaterialOptionBits(c.uDraw, *c.pRecord), c.uExpected) << std::hex << c.uDraw;
}

} // namespace
} // namespace Vistra
