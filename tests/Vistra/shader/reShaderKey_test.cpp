// Shader keys: the text form both ways, the macro form, the pass reductions
// and the source digest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Corvel/core/crMD5.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/shader/reShaderKey.h"
#include "tests/Vistra/shader/reShaderFiles.h"

using namespace Vistra;

namespace {

// Each test turns define strings into keys through Parse, which records a test failure when the
// parser returns false, and then compares raw bit masks, so a moved bit or a renamed token shows
// up here. Formatting, macro building and the pass reductions all start from such parsed keys. The
// digest tests write real source files through their fixture and hash those. The active deferred
// type is set outside the key, so the test that changes it puts it back to 0.
ShaderKey Parse(const char* pText)
{
  ShaderKey key;
  EXPECT_TRUE(ParseShaderDefines(pText, key)) << pText;
  return key;
}

TEST(ShaderKey, ParsesTablesValuedDefinesFormatsAndFreeTokens)
{
  // MAX_INST is stored as the count minus one, so 8 becomes 7 << 24, and VNUVS is value 2 in the
  // field at bit 7. NORMALMAP 2 has its own bit, 0x4, beside DIFFUSEMAP's 0x1.
  ShaderKey key = Parse("shaders/vistra/x.fx|DIFFUSEMAP|NORMALMAP 2|MAX_INST 8|POINTLIGHTS 3|VNUVS|FOO|BAR 7");
  EXPECT_EQ(key.MaterialBits, 0x5u);
  EXPECT_EQ(key.GeometryBits, (7u << 24) | (2u << 7));
  EXPECT_EQ(key.OptionBits, 0x300);
  EXPECT_EQ(key.PassBits, 0u);
  EXPECT_STREQ(key.Defines.c_str(), "|FOO|BAR 7");
  // Known tokens come back in a fixed order, not the order they were given, so VNUVS moves ahead
  // of MAX_INST. Free tokens follow at the end and the path is dropped.
  EXPECT_EQ(FormatShaderDefines(key), "|DIFFUSEMAP|NORMALMAP 2|VNUVS|MAX_INST 8|POINTLIGHTS 3|FOO|BAR 7");
  // And back again to the same key.
  EXPECT_EQ(Parse(FormatShaderDefines(key).c_str()), key);
}

TEST(ShaderKey, TokenCases)
{
  // A bare V reads as VNUV, and MAX_INST 1 stores zero and so vanishes from the text. An empty
  // token and a lower-case name match no table entry and stay in Defines.
  struct Case
  {
    const char* pText;
    uint32_t uMaterial, uGeometry;
    uint16_t uTarget;
    const char* pFormatted;
    const char* pDefines;
  } cases[] = {
    {"|DIFFUSEMAP 2", 0x100000, 0, 0, "|DIFFUSEMAP 2", ""},
    {"|V", 0, 1u << 7, 0, "|VNUV", ""},
    {"|VTSUV", 0, 4u << 7, 0, "|VTSUVS", ""},
    {"|MAX_INST 1", 0, 0, 0, "", ""},
    {"|BADDLIGHT|ALPHATEST", 0x18010000, 0, 0, "|BADDLIGHT|ALPHATEST", ""},
    {"|SHADOWFP|DEPTH_RAWZ", 0, 0, 0x118, "|SHADOWFP|DEPTH_RAWZ", ""},
    {"|BONES3|WIND", 0, 0x3040, 0, "|WIND|BONES3", ""},
    {"x.fx|", 0, 0, 0, "|", "|"},
    {"|diffusemap", 0, 0, 0, "|diffusemap", "|diffusemap"},
  };
  for (const Case& c : cases)
  {
    ShaderKey key = Parse(c.pText);
    EXPECT_EQ(key.MaterialBits, c.uMaterial) << c.pText;
    EXPECT_EQ(key.GeometryBits, c.uGeometry) << c.pText;
    EXPECT_EQ(key.TargetBits, c.uTarget) << c.pText;
    EXPECT_STREQ(key.Defines.c_str(), c.pDefines) << c.pText;
    EXPECT_EQ(FormatShaderDefines(key), c.pFormatted) << c.pText;
  }
}

TEST(ShaderKey, TextWithoutBarIsThePlainKey)
{
  ShaderKey key;
  key.MaterialBits = 7;
  EXPECT_FALSE(ParseShaderDefines("shaders/vistra/x.fx", key));
  // The bits set beforehand are gone: a failed parse resets the key.
  EXPECT_EQ(key, ShaderKey());
  EXPECT_FALSE(ParseShaderDefines(nullptr, key));
}

TEST(ShaderKey, UncoveredBitsAreSkippedAndSmallBuffersFail)
{
  ShaderKey key;
  // Bit 0x40000000 has no token, so it adds nothing to the text.
  key.MaterialBits = 0x40000000 | 0x1;
  EXPECT_EQ(FormatShaderDefines(key), "|DIFFUSEMAP");
  char buffer[64];
  EXPECT_TRUE(FormatShaderDefines(key, buffer, 12)); // "|DIFFUSEMAP" + zero
  EXPECT_STREQ(buffer, "|DIFFUSEMAP");
  // Eleven bytes hold the characters but not the closing zero.
  EXPECT_FALSE(FormatShaderDefines(key, buffer, 11));
}

TEST(ShaderKey, MacroFormPairsAndLimit)
{
  ShaderKey key = Parse("|DIFFUSEMAP 2|VNUV|MAX_INST 4|FOO|BAR 7");
  vd3d::D3DXMACRO macros[kShaderMacroSlots];
  // Five defines plus the terminator make 6. A define without a value gets "1".
  ASSERT_EQ(BuildShaderMacros(key, macros), 6);
  const char* expected[][2] = {{"DIFFUSEMAP", "2"}, {"VNUV", "1"}, {"MAX_INST", "4"}, {"FOO", "1"}, {"BAR", "7"}};
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_STREQ(macros[i].Name, expected[i][0]);
    EXPECT_STREQ(macros[i].Definition, expected[i][1]);
  }
  EXPECT_EQ(macros[5].Name, nullptr);

  // 31 defines fit beside the terminator, 32 do not: the list still ends.
  std::string text;
  for (int i = 0; i < 31; ++i)
    text += "|D" + std::to_string(i);
  EXPECT_EQ(BuildShaderMacros(Parse(text.c_str()), macros), 32);
  EXPECT_EQ(BuildShaderMacros(Parse((text + "|D31").c_str()), macros), 0);
  EXPECT_EQ(macros[31].Name, nullptr);
}

TEST(ShaderKey, PassReductions)
{
  ShaderKey key = Parse("|DIFFUSEMAP|NORMALMAP|POINTLIGHTS 2|DITHERED|SHADOW");
  key.ForShadowPass();
  // NORMALMAP and the two point lights go as well.
  EXPECT_EQ(key.MaterialBits, 0u); // no alpha test: no diffuse needed in shadows
  EXPECT_EQ(key.OptionBits, 0x1);
  EXPECT_EQ(key.PassBits, 1u);

  key = Parse("|DIFFUSEMAP|NORMALMAP|ALPHATEST|BBLEND|TEXANIM");
  key.ForShadowPass();
  // With ALPHATEST the diffuse map stays, as do the blend and animation bits; only NORMALMAP is
  // dropped.
  EXPECT_EQ(key.MaterialBits, 0x1u | 0x10000 | 0x8000000 | 0x800000);

  SetActiveDeferredType(1);
  key = Parse("|DIFFUSEMAP|NORMALMAP|AO|RIM|HIGHLIGHT|SHADOW");
  key.ForDeferredPass();
  // Type 1 keeps the normal map but drops diffuse unless the key alpha-tests, as the next key
  // does.
  EXPECT_EQ(key.MaterialBits, 0x2u);
  EXPECT_EQ(key.OptionBits, 0x20);
  EXPECT_EQ(key.PassBits, 2u);
  key = Parse("|DIFFUSEMAP|ALPHATEST|AO");
  key.ForDeferredPass();
  EXPECT_EQ(key.MaterialBits, 0x10001u);
  SetActiveDeferredType(2);
  key = Parse("|DIFFUSEMAP|AO");
  key.ForDeferredPass();
  // Type 2 keeps both diffuse (0x1) and AO (0x20).
  EXPECT_EQ(key.MaterialBits, 0x21u);
  SetActiveDeferredType(0);
}

using ShaderHash = ShaderFilesTest;

TEST_F(ShaderHash, DigestCoversSourcePathBitsAndDefines)
{
  WriteFile("shaders/vistra/a.fx", "technique t {}");
  Corvel::MD5Hash md5;
  ShaderKey plain, other = Parse("|DIFFUSEMAP"), freeForm = Parse("|FOO");
  // The path is lower-cased and cut at the bar before hashing, so this equals the digest of the
  // plain path below.
  std::string h0 = ComputeShaderHash(md5, "Shaders/Vistra/A.fx|IGNORED", plain);
  EXPECT_EQ(h0.size(), 32u);
  EXPECT_EQ(h0, ComputeShaderHash(md5, "shaders/vistra/a.fx", plain));
  EXPECT_NE(h0, ComputeShaderHash(md5, "shaders/vistra/a.fx", other));
  EXPECT_NE(h0, ComputeShaderHash(md5, "shaders/vistra/a.fx", freeForm));

  // The digest is MD5(source, path, five big-endian words, defines).
  std::string expected = "technique t {}shaders/vistra/a.fx";
  expected.append(8, '\0');
  // The material word is third of the five, after eight zero bytes. The explicit length is needed
  // because the literal would otherwise end at its first zero.
  expected += std::string("\0\0\0\x01", 4);
  expected.append(8, '\0');
  md5.Init();
  md5.Update(expected.data(), uint32_t(expected.size()));
  md5.Final();
  EXPECT_EQ(ComputeShaderHash(md5, "shaders/vistra/a.fx", other), std::string(md5.GetHexDigest()));

  WriteFile("shaders/vistra/a.fx", "technique t { }");
  EXPECT_NE(h0, ComputeShaderHash(md5, "shaders/vistra/a.fx", plain));
  // A source that can't be read gives an empty string, not a digest.
  EXPECT_EQ(ComputeShaderHash(md5, "shaders/vistra/missing.fx", plain), "");
}

} // namespace
