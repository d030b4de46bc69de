// The scripts' texture functions over the real texture manager, synthetic
// textures and blend images: format names, the blend-image point, the
// refusals that do nothing, and custom textures while a load is pending.
#include "Vistra/texture/txLuaTextures.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txSynthTextures.h"
#include "common/testLuaRun.h"
#include "common/testRleDxt5.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct LuaTexturesTest : public LuaStateTest, public TestImages::ManagerFixture
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterUtilityLib(L);
    lua_pop(L, 1);
    Pelgin::RegisterPointType(L);
    images.SetFileAccess(TestImages::FileAccessOver(files, nBlendExists));
    Pelgin::SetLuaTextures(&bridge);
  }
  void TearDown() override
  {
    Pelgin::SetLuaTextures(nullptr);
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& expr) { return Pelgin::Test::LuaRunText(L, "return " + expr, ", "); }

  int nBlendExists = 0;
  BlendImageSet images;
  SynthTextures synth{manager, images};
  LuaTextureBridge bridge{manager, synth, images};
};

TEST_F(LuaTexturesTest, SynthFormatsAndTheirRefusal)
{
  Console();
  EXPECT_EQ(Eval("CreateSynthTex(8, 8, 'rgb565', true)"), "-1");
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find("Unknown format specified"), std::string::npos) << lines[0].text;
  std::string h = Eval("CreateSynthTex(8, 4, 'ARGB32', true)");
  ASSERT_NE(h, "-1");
  synth.Process(device.pDevice);
  EXPECT_EQ(Eval("GetTextureFormat(" + h + ")"), "argb32");
  EXPECT_EQ(Eval("GetTextureSize(" + h + ")"), "8, 4");
  EXPECT_EQ(Eval("GetTextureFormat(-1), GetTextureSize(-1)"), "unknown, 0, 0");
}

TEST_F(LuaTexturesTest, BlendImageMeasuresAndIgnoredCalls)
{
  files.files["img/a.rledxt5"] = TestImages::MakeRleDxt5(8, 4, [](uint32_t, uint32_t, uint8_t* p) {
    TestImages::SolidDxt5(p, 0xF800, 255);
    return true;
  });
  EXPECT_EQ(Eval("LoadBlendImage('img/a.tga')"), "0");
  EXPECT_EQ(Eval("MeasureBlendImage(0):x(), MeasureBlendImage(0):y()"), "8, 4");
  EXPECT_EQ(Eval("MeasureBlendImage(77):x(), MeasureBlendImage(77):y(), MeasureBlendImage(77):z()"),
            "0, 0, nil"); // z holds the invalid height, which points read as none
  std::string h = Eval("CreateSynthTex(8, 4, 'dxt5', false)");
  EXPECT_EQ(Eval("BlendImages({}, {0}, 50)"), "") << "a table as target: nothing";
  synth.Process(device.pDevice);
  auto* pTexture = static_cast<vd3d::IDirect3DTexture9*>(manager.GetLoadedTexture(std::stoi(h)));
  ASSERT_NE(pTexture, nullptr);
  vd3d::D3DLOCKED_RECT locked;
  pTexture->LockRect(0, &locked, nullptr, vd3d::D3DLOCK_READONLY);
  uint8_t uFirst = *static_cast<uint8_t*>(locked.pBits);
  pTexture->UnlockRect(0);
  EXPECT_EQ(uFirst, 0) << "the ignored blend left the texture empty";
  Eval("BlendImages(" + h + ", {0}, 50)");
  synth.Process(device.pDevice);
  pTexture->LockRect(0, &locked, nullptr, vd3d::D3DLOCK_READONLY);
  uFirst = *static_cast<uint8_t*>(locked.pBits);
  pTexture->UnlockRect(0);
  EXPECT_EQ(uFirst, 255) << "the blend copied the opaque block";
}

TEST_F(LuaTexturesTest, CustomTextureInUseWhileItsLoadIsPending)
{
  files.files["t/custom.dds"] = TestImages::MakeDds(TestImages::DdsSpec());
  std::string h = Eval("CreateCustomTexture()");
  manager.SetRenderThread(std::thread::id()); // the script thread queues reloads
  EXPECT_EQ(Eval("LoadCustomTexture(" + h + ", 't/custom.dds')"), "");
  manager.Store().RawRecord(std::stoi(h)).nRead = 3; // a read in flight
  EXPECT_EQ(Eval("LoadCustomTexture(" + h + ", 't/custom.dds')"), "Texture in use");
  EXPECT_EQ(Eval("GetCustomTextureStatus(" + h + ")"), "false, t/custom.dds");
  manager.Store().RawRecord(std::stoi(h)).nRead = -1;
  EXPECT_EQ(Eval("GetCustomTextureStatus(-1)"), "false, ");
}

} // namespace
} // namespace Vistra
