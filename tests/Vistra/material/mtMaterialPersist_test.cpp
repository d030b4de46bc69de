// XML material descriptions: what each element stores, and descriptions
// written as a material set and loaded back.
#include "Vistra/material/mtMaterialPersist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "common/testLogCapture.h"

namespace Vistra {
namespace {

// The assertion needs a function returning void, hence a helper that fills a reference. A failure
// leaves only this helper, so the calling test goes on with whatever the reader holds.
void Read(const std::string& xml, MaterialPersist& reader) { ASSERT_EQ(ReadMaterialXml(xml, reader), nullptr); }

TEST(MaterialPersist, EachMaterialElementStartsADescriptionInOrder)
{
  MaterialPersist reader;
  Read("<Materials><DiffuseMap Name='early.dds'/>"
       "<Material Name='a'><DiffuseMap Name='/tex/a.dds'/></Material>"
       "<Material><DiffuseMap Name='tex/a.dds'/><Shader Name='road'/></Material>"
       "<Material><NormalMap Name='n.dds' mc='7'/><SIMap Name='s.dds' mc='-3'/></Material></Materials>",
       reader);
  // The first Material fills the reader itself and only later ones go to GetMore, so three
  // elements give two extras. GetAll puts the reader in front, restoring the XML order. The map
  // placed before any Material must not start a description of its own.
  ASSERT_EQ(reader.GetMore().size(), 2u);
  std::vector<const MaterialDescription*> all = reader.GetAll();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], &reader);
  EXPECT_EQ(all[0]->Name, "a");
  EXPECT_EQ(all[0]->Textures[kXmlDiffuseMap], "tex/a.dds") << "a leading '/' is dropped";
  EXPECT_EQ(all[1]->Textures[kXmlDiffuseMap], "tex/a.dds");
  EXPECT_EQ(all[1]->ShaderName, "road");
  EXPECT_EQ(all[0]->ShaderName, "");
  // The map channel is clamped to 0 or 1: 7 becomes 1 and -3 becomes 0.
  EXPECT_EQ(all[2]->MapChannel[kXmlNormalMap], 1);
  EXPECT_EQ(all[2]->MapChannel[kXmlSIMap], 0);
  EXPECT_EQ(all[2]->Textures[kXmlSIMap], "s.dds");
}

TEST(MaterialPersist, PropertiesAccumulateAndEnumsMatchExactly)
{
  MaterialPersist reader;
  // The values probe the parsing: a comma works as the decimal sign, 4278190335 (0xFF0000FF) does
  // not fit a signed 32-bit integer, and a DtmDisable of 2 counts as true.
  Read("<Material>"
       "<Property Opacity='40' AlphaBlend='Additive' Special='OilSpill' UOffset='0,25' GlossColor='4278190335'/>"
       "<Property Opacity='60' DtmDisable='2' Compression='dxt3'/>"
       "</Material>",
       reader);
  const MaterialProperties& p = reader.Properties;
  EXPECT_EQ(p.Opacity, 60);
  EXPECT_EQ(p.AlphaBlend, 2) << "the second Property keeps what it does not name";
  EXPECT_EQ(p.Special, 4);
  EXPECT_FLOAT_EQ(p.UOffset, 0.25f);
  EXPECT_EQ(p.GlossColor, 4278190335u);
  EXPECT_TRUE(p.DtmDisable);
  EXPECT_EQ(p.Compression, 2);
  // Neither element names DepthWrite or VSize, so these two are the defaults of a new description.
  EXPECT_EQ(p.DepthWrite, 1);
  EXPECT_FLOAT_EQ(p.VSize, 1.0f);

  struct Case
  {
    const char* pAttribute;
    int32_t nBlend, nSpecial;
  };
  // Enum text is case-sensitive, and text that does not match gives 0. 'blend' therefore stays 0,
  // while 'Blend' is stored as blend mode 1.
  for (const Case& c : {Case{"AlphaBlend='blend'", 0, 0}, Case{"AlphaBlend='2pass'", 5, 0},
                        Case{"Special='Decal'", 0, 2}, Case{"Special='decal'", 0, 0}, Case{"AlphaBlend=''", 0, 0}}) {
    MaterialPersist one;
    Read(std::string("<Material><Property ") + c.pAttribute + "/></Material>", one);
    EXPECT_EQ(one.Properties.AlphaBlend, c.nBlend) << c.pAttribute;
    EXPECT_EQ(one.Properties.Special, c.nSpecial) << c.pAttribute;
  }
}

TEST(MaterialPersist, MissingNamesAreReportedAndKeepOrClearTheValue)
{
  Corvel::Test::ScopedLogCapture log;
  MaterialPersist reader;
  Read("<Material><Shader Name='water-object'/><ShaderNoShadow/>"
       "<DiffuseMap Name='d.dds'/><DiffuseMap mc='1'/></Material>",
       reader);
  EXPECT_EQ(reader.ShaderName, "water-object");
  // The second DiffuseMap has no Name, which clears the path set by the first, yet its mc is still
  // stored.
  EXPECT_EQ(reader.Textures[kXmlDiffuseMap], "");
  EXPECT_EQ(reader.MapChannel[kXmlDiffuseMap], 1);
  std::string text = log.Text();
  // The message for a ShaderNoShadow element names the tag 'ShaderShadow', so the text searched
  // for differs from the XML above.
  EXPECT_NE(text.find("Missing 'Name' attribute in the <'ShaderShadow'> tag!"), std::string::npos) << text;
  EXPECT_NE(text.find("Missing 'Name' attribute in the <'DiffuseMap'> tag!"), std::string::npos) << text;
}

struct CountingTextures final : IMaterialTextures
{
  // Keeps every request in order, repeats included, so the test can check both the paths and the
  // sequence in which slots are resolved. Handles are the running count and start at 1.
  std::vector<std::string> paths;
  int32_t GetTextureHandle(const char* pPath, bool) override
  {
    paths.push_back(pPath);
    return int32_t(paths.size());
  }
  void ReleaseTexture(int32_t) override {}
};

TEST(MaterialPersist, WrittenSetLoadsBackWithTheDescribedFields)
{
  MaterialPersist reader;
  Read("<Materials><Material Name='crate'><DiffuseMap Name='/tex/crate.dds'/><NormalMap Name='tex/crate_n.dds' mc='1'/>"
       "<Shader Name='mesh-phong'/><Property AlphaTest='1' TwoSided='1' AlphaBlend='Blend' DepthSmooth='2'"
       " Special='Decal' NumInstances='8' USize='2' CastShadow='1' GlossColor='4294901760'/></Material>"
       "<Material><Shader Name='oil-spill'/><Property Special='OilSpill' DtmDisable='1'/></Material></Materials>",
       reader);
  MaterialSetFiles files = BuildMaterialSet(MaterialEntriesFromXml(reader, "pack"));
  // An 8-byte header plus two records of 160 bytes. The offsets used below to copy single records
  // rely on this layout.
  ASSERT_EQ(files.Records.size(), 8u + 2 * 160);

  std::vector<uint8_t> strings = files.Strings;
  Corvel::SSVTable names;
  ASSERT_TRUE(names.Fixup(files.Names.data(), files.Names.size()));
  uint32_t uIndex = 0;
  // The second material has no name and is stored under the set name and its zero-based position,
  // "pack#1". The value found for a name is its record index.
  ASSERT_TRUE(names.Find("pack#1", &uIndex));
  EXPECT_EQ(uIndex, 1u);
  ASSERT_TRUE(names.Find("crate", &uIndex));
  EXPECT_EQ(uIndex, 0u);

  MaterialFileRecord in;
  memcpy(&in, files.Records.data() + 8, sizeof(in));
  CountingTextures textures;
  MaterialRecord out;
  // String offsets count from behind the 8-byte header of the strings file, so the pointer and the
  // size both skip it.
  ASSERT_TRUE(ResolveMaterialRecord(out, in, reinterpret_cast<const char*>(strings.data()) + 8, strings.size() - 8,
                                    &textures, 4));
  EXPECT_STREQ(out.Name.c_str(), "crate");
  EXPECT_STREQ(out.Kind.c_str(), "mesh-phong");
  EXPECT_EQ(textures.paths, (std::vector<std::string>{"tex/crate.dds", "tex/crate_n.dds"}));
  // The mask leaves unrelated bits out of the comparison. 0x38000000 covers a three-bit field
  // starting at bit 27, and 0x8000000 is the value 1 in it.
  EXPECT_EQ(out.Key.MaterialBits & (0x1 | 0x4 | 0x10000 | 0x38000000), 0x1u | 0x4 | 0x10000 | 0x8000000);
  EXPECT_EQ(out.Flags & (kMtlTwoSided | kMtlAlphaTest | kMtlDepthWrite | kMtlCastShadow),
            uint32_t(kMtlTwoSided | kMtlAlphaTest | kMtlDepthWrite | kMtlCastShadow));
  EXPECT_STREQ(out.Key.Defines.c_str(), "|DEPTHSMOOTH|DECAL");
  // Eight instances are capped at the 4 passed to ResolveMaterialRecord and stored minus one,
  // which gives 3.
  EXPECT_EQ(out.Key.GeometryBits >> 24, 3u);
  EXPECT_EQ(out.BlendMode, 1);
  EXPECT_FLOAT_EQ(out.UVTransform[2], 2.0f);
  // 4294901760 is 0xFFFF0000, with alpha in the top byte and red below it. Elements 0 and 3
  // therefore become 1, and element 2, blue, becomes 0.
  EXPECT_FLOAT_EQ(out.GlossColor[0], 1.0f);
  EXPECT_FLOAT_EQ(out.GlossColor[3], 1.0f);
  EXPECT_FLOAT_EQ(out.GlossColor[2], 0.0f);
  EXPECT_EQ(out.MaterialId, 1u);

  // The second record starts at 8 + 160 = 168. It is resolved into the same output, so values left
  // from "crate" must be replaced.
  memcpy(&in, files.Records.data() + 8 + 160, sizeof(in));
  ASSERT_TRUE(ResolveMaterialRecord(out, in, reinterpret_cast<const char*>(strings.data()) + 8, strings.size() - 8,
                                    &textures, 4));
  EXPECT_EQ(out.SpecialKind, 4);
  EXPECT_TRUE(out.Flags & kMtlNoStreaming);
  EXPECT_STREQ(out.Kind.c_str(), "oil-spill");
  EXPECT_EQ(out.MaterialId, 2u);
}

} // namespace
} // namespace Vistra
