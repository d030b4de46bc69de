// Compiling effect sources from the file system: includes relative to the
// including file, error lines naming real files, the source size limit, the
// define limit, the optimisation flags and the compile and load log lines.
#include <gtest/gtest.h>

#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdFxBlob.h"
#include "Vistra/shader/reShaderCompile.h"
#include "Vistra/shader/reShaderInclude.h"
#include "common/testLogCapture.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;

namespace {

// Writes small effect sources to the scratch disk, compiles them with Shader::CompileEffect and
// checks the result, the blob or the captured log. This shared body uses FOG_SCALE without
// defining it, so a source must supply it by a define or an include. That makes a successful
// compile proof that an include chain was followed. Some tests call ShaderInclude and
// FormatEffectErrors directly, to see folder tracking and message text without a whole compile.
const char* const kBody = "glsl vertex { void vs() { gl_Position = vec4(FOG_SCALE); } }\n"
                          "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
                          "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";

class ShaderCompile : public ShaderDeviceTest, public ShaderDiskRoot
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Mount();
  }
  void TearDown() override
  {
    // Both variables outlive the fixture, so a changed level or log setting would otherwise reach
    // later tests.
    Pelgin::Var::vistra::ShowShaderLoading.Set(0);
    Pelgin::Var::vistra::ShaderOptimization.Set(3);
    Unmount();
    ShaderDeviceTest::TearDown();
  }
  // Each call uses a new Shader that is released on return, so only the blob and the log lines
  // remain to be checked. A null pBlob means that no blob is wanted.
  bool Compile(const char* pPath, std::vector<uint8_t>* pBlob = nullptr, const ShaderKey& key = {})
  {
    Corvel::RCPtr<Shader> p = new Shader();
    return p->CompileEffect(pPath, pBlob, key);
  }
  // Error lines name files by their disk path, while the engine paths used elsewhere are relative
  // to the mounted root.
  std::string System(const std::string& rel) { return (m_Dir / rel).string(); }
};

TEST_F(ShaderCompile, IncludesResolveAgainstTheIncludingFile)
{
  WriteFile("shaders/vistra/water.fx", "#include \"../shared/fog.fxh\"\n" + std::string(kBody));
  WriteFile("shaders/shared/fog.fxh", "#include \"inner/scale.fxh\"\n");
  WriteFile("shaders/shared/inner/scale.fxh", "#define FOG_SCALE 2.0\n");
  std::vector<uint8_t> blob;
  // The second include is looked up from shaders/shared/, the folder of fog.fxh. Taken from the
  // folder of water.fx it would point to shaders/vistra/inner/, where nothing was written.
  ASSERT_TRUE(Compile("shaders/vistra/water.fx", &blob));
  vd3d::fx::Effect fx;
  ASSERT_EQ(vd3d::fx::ReadBlob(blob.data(), blob.size(), &fx, nullptr), vd3d::fx::BlobStatus::Ok);
  EXPECT_EQ(fx.path, "shaders/vistra/water.fx");
  // The blob records the compile flags; 0x8000 is what optimisation level 3 gives.
  EXPECT_EQ(fx.flags, 0x8000u);

  // The blob can be loaded straight into a shader.
  Corvel::RCPtr<Shader> p = new Shader();
  // The last argument tells LoadEffect that the bytes are a compiled blob; the fixture's Make
  // passes false with source text.
  EXPECT_TRUE(p->LoadEffect({}, Corvel::StrID("shaders/vistra/water.fx"), blob.data(), uint32_t(blob.size()), 3,
                            true));
  EXPECT_EQ(p->GetPassCount(), 1u);
}

TEST_F(ShaderCompile, IncludePathsOver500BytesFailTheCompile)
{
  std::string longName(520, 'a');
  WriteFile("shaders/vistra/long.fx", "#include \"" + longName + ".fxh\"\n" + kBody);
  ShaderInclude include;
  include.PushFolder("shaders/vistra/long.fx");
  // Both outputs start with values other than zero, so the checks below prove that a failed Open
  // clears them.
  const void* pData = &include;
  vd3d::UINT uBytes = 9;
  EXPECT_EQ(include.Open(vd3d::D3DXINC_LOCAL, (longName + ".fxh").c_str(), nullptr, &pData, &uBytes), vd3d::E_FAIL);
  EXPECT_EQ(pData, nullptr);
  EXPECT_EQ(uBytes, 0u);
  // A failed Open pushes no folder, so later includes still resolve against the including file.
  EXPECT_EQ(include.GetFolder(), "shaders/vistra/");
  EXPECT_FALSE(Compile("shaders/vistra/long.fx"));
}

TEST_F(ShaderCompile, ErrorLinesNameRealFiles)
{
  WriteFile("shaders/vistra/water.fx", "#include \"common/lighting.fxh\"\n#define FOG_SCALE 1.0\n" +
                                         std::string(kBody));
  WriteFile("shaders/vistra/common/lighting.fxh", "param float A;\n  oops here;\n");
  WriteFile("shaders/vistra/broken.fx", "param float A;\nnonsense\n");
  Corvel::Test::ScopedLogCapture log;
  // The material name is shared by all shaders and goes into the error header until it is set back
  // to null.
  Shader::SetMaterialName("rock");
  EXPECT_FALSE(Compile("shaders/vistra/water.fx"));
  EXPECT_FALSE(Compile("shaders/vistra/broken.fx", nullptr, [] {
    ShaderKey k;
    k.MaterialBits = 1;
    return k;
  }()));
  Shader::SetMaterialName(nullptr);
  std::string text = log.Text();
  // The error is on the second line of the include, so the message must name lighting.fxh on disk
  // with "(2,", not the file that was compiled.
  EXPECT_NE(text.find("Cannot compile effect for material \"rock\": shaders/vistra/water.fx:\n" +
                      System("shaders/vistra/common/lighting.fxh") + "(2,"),
            std::string::npos)
      << text;
  // MaterialBits 1 appears in the header as |DIFFUSEMAP, which tells the variants of one file
  // apart.
  EXPECT_NE(text.find("shaders/vistra/broken.fx|DIFFUSEMAP:\n" + System("shaders/vistra/broken.fx") + "("),
            std::string::npos)
      << text;
}

TEST_F(ShaderCompile, FormatsMemoryLinesAndKeepsTextWithoutParens)
{
  ShaderKey key;
  key.MaterialBits = 2;
  std::string text = FormatEffectErrors("P", "memory(3,4): error: x\nplain tail", "shaders/vistra/a.fx", nullptr, key);
  // The compiler calls the main source "memory"; that word is replaced by the disk path, and the
  // position (3,4) is kept. The tail has no parentheses and passes through unchanged.
  EXPECT_EQ(text, "P: shaders/vistra/a.fx|NORMALMAP:\n" + System("shaders/vistra/a.fx") + "(3,4): error: x\nplain tail");
  // A reference without its line end is dropped.
  EXPECT_EQ(FormatEffectErrors("P", "memory(1,1): cut", "a.fx", nullptr, {}), "P: a.fx:\n");
  // Includes opened by the handler are named by the path they were opened under.
  WriteFile("shaders/shared/fog.fxh", "x");
  ShaderInclude include;
  include.PushFolder("shaders/vistra/water.fx");
  const void* pData = nullptr;
  vd3d::UINT uBytes = 0;
  ASSERT_EQ(include.Open(vd3d::D3DXINC_LOCAL, "../shared/fog.fxh", nullptr, &pData, &uBytes), vd3d::S_OK);
  // The folder keeps its ".." as written, while the error text below gives the path with it
  // resolved.
  EXPECT_EQ(include.GetFolder(), "shaders/vistra/../shared/");
  // Closed before the formatting on purpose: the handler must still know the paths of includes
  // that are no longer open.
  include.Close(pData);
  EXPECT_EQ(FormatEffectErrors("P", "../shared/fog.fxh(2,1): e\n", "w.fx", &include, {}),
            "P: w.fx:\n" + System("shaders/shared/fog.fxh") + "(2,1): e\n");
}

TEST_F(ShaderCompile, SourceSizeLimit)
{
  std::string body = std::string("#define FOG_SCALE 1.0\n") + kBody;
  // Trailing spaces bring the source to exactly kMaxShaderSource bytes, which is still accepted;
  // the next file is one byte longer and is refused.
  WriteFile("shaders/vistra/exact.fx", body + std::string(kMaxShaderSource - body.size(), ' '));
  WriteFile("shaders/vistra/over.fx", body + std::string(kMaxShaderSource + 1 - body.size(), ' '));
  EXPECT_TRUE(Compile("shaders/vistra/exact.fx"));
  Corvel::Test::ScopedLogCapture log;
  EXPECT_FALSE(Compile("shaders/vistra/over.fx"));
  EXPECT_EQ(log.Count("Shader 'shaders/vistra/over.fx' has too big source!"), 1u);
  EXPECT_FALSE(Compile("shaders/vistra/missing.fx"));
}

TEST_F(ShaderCompile, MoreThan31DefinesIsACompileError)
{
  WriteFile("shaders/vistra/many.fx", std::string("#define FOG_SCALE 1.0\n") + kBody);
  std::string text;
  for (int i = 0; i < 31; ++i)
    text += "|D" + std::to_string(i);
  ShaderKey key;
  ASSERT_TRUE(ParseShaderDefines(text.c_str(), key));
  EXPECT_TRUE(Compile("shaders/vistra/many.fx", nullptr, key));
  // Parsing accepts the 32nd define, D31; it is the compile that refuses it.
  ASSERT_TRUE(ParseShaderDefines((text + "|D31").c_str(), key));
  EXPECT_FALSE(Compile("shaders/vistra/many.fx", nullptr, key));
}

TEST_F(ShaderCompile, OptimisationLevelsAndLogLines)
{
  // Level 5 gives the same flags as level 3, so values above the range act as the highest level.
  const std::pair<int, uint32_t> levels[] = {{0, 0x4004}, {1, 0}, {2, 0xC000}, {3, 0x8000}, {5, 0x8000}};
  for (auto [nLevel, uFlags] : levels)
    EXPECT_EQ(ShaderCompileFlags(nLevel), uFlags) << nLevel;

  WriteFile("shaders/vistra/gr.fx", std::string("#define FOG_SCALE 1.0\n") + kBody);
  WriteFile("other/x.fx", std::string("#define FOG_SCALE 1.0\n") + kBody);
  Pelgin::Var::vistra::ShaderOptimization.Set(5);
  Pelgin::Var::vistra::ShowShaderLoading.Set(1);
  Corvel::Test::ScopedLogCapture log;
  ShaderKey key;
  key.MaterialBits = 1;
  std::vector<uint8_t> blob;
  ASSERT_TRUE(Compile("shaders/vistra/gr.fx", &blob, key));
  vd3d::fx::Effect fx;
  ASSERT_EQ(vd3d::fx::ReadBlob(blob.data(), blob.size(), &fx, nullptr), vd3d::fx::BlobStatus::Ok);
  // The level was set to 5, so these flags show that the compile takes them from the variable.
  EXPECT_EQ(fx.flags, 0x8000u);
  EXPECT_TRUE(Compile("other/x.fx"));
  Corvel::RCPtr<Shader> p = new Shader();
  EXPECT_TRUE(p->LoadEffect(key, Corvel::StrID("shaders/vistra/gr.fx"), blob.data(), uint32_t(blob.size()), 1, true));
  EXPECT_EQ(log.Count("  compile gr.fx|DIFFUSEMAP"), 1u);
  // Log lines drop the folder shaders/vistra/, as in gr.fx, but show a path outside it in full.
  EXPECT_EQ(log.Count("  compile other/x.fx"), 1u);
  EXPECT_EQ(log.Count("  load gr.fx|DIFFUSEMAP"), 1u);
}

} // namespace
