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
#include "common/testLogCapture.h"
#include "common/testLuaRun.h"
#include "common/testRleDxt5.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

// Scripts run through Eval act on the same manager, images and synth objects that the tests then
// inspect directly. Creating and blending from a script only queues a request, so a test calls
// synth.Process before it looks at the pixels.
struct LuaTexturesTest : public LuaStateTest, public TestImages::ManagerFixture
{
  void SetUp() override
  {
    // The base makes the Lua state, so it goes first: the registrations below need L.
    LuaStateTest::SetUp();
    Pelgin::RegisterUtilityLib(L);
    lua_pop(L, 1);
    Pelgin::RegisterPointType(L);
    images.SetFileAccess(TestImages::FileAccessOver(files, nBlendExists));
    Pelgin::SetLuaTextures(&bridge);
  }
  void TearDown() override
  {
    // The global holds a plain pointer to a member of this fixture. It is cleared before the
    // members go, or later script calls would reach a dead bridge.
    Pelgin::SetLuaTextures(nullptr);
    LuaStateTest::TearDown();
  }
  // Several results come back as one text joined with ", ", so a size of 8 by 4 reads "8, 4"; a
  // call that returns nothing gives the empty string.
  std::string Eval(const std::string& expr) { return Pelgin::Test::LuaRunText(L, "return " + expr, ", "); }

  int nBlendExists = 0;
  // Members are built in this order: synth takes images, and bridge takes both.
  BlendImageSet images;
  SynthTextures synth{manager, images};
  LuaTextureBridge bridge{manager, synth, images};
};

TEST_F(LuaTexturesTest, SynthFormatsAndTheirRefusal)
{
  // Reading the console also empties it, so lines[0] below comes from the call under test and not
  // from the set-up.
  Console();
  EXPECT_EQ(Eval("CreateSynthTex(8, 8, 'rgb565', true)"), "-1");
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find("Unknown format specified"), std::string::npos) << lines[0].text;
  // Sides no device could make are refused at once, by the size.
  for (const char* pCall : {"CreateSynthTex(0, 8, 'argb32', false)", "CreateSynthTex(8, -1, 'argb32', false)",
                            "CreateSynthTex(100000, 8, 'dxt5', false)", "CreateSynthTex(0, 0, 'rgb565', false)"}) {
    // Drops the previous call's message, so that each size is checked against its own line.
    Console();
    EXPECT_EQ(Eval(pCall), "-1") << pCall;
    lines = Console();
    ASSERT_FALSE(lines.empty()) << pCall;
    EXPECT_NE(lines[0].text.find("Invalid texture size"), std::string::npos) << lines[0].text;
  }
  // The format name is taken in any case and reported back in lower case.
  std::string h = Eval("CreateSynthTex(8, 4, 'ARGB32', true)");
  ASSERT_NE(h, "-1");
  synth.Process(device.pDevice);
  EXPECT_EQ(Eval("GetTextureFormat(" + h + ")"), "argb32");
  EXPECT_EQ(Eval("GetTextureSize(" + h + ")"), "8, 4");
  // Lua cuts a call that is not last in a list to one value, so the format gives one result and
  // the size gives two.
  EXPECT_EQ(Eval("GetTextureFormat(-1), GetTextureSize(-1)"), "unknown, 0, 0");
}

// A blend image that cannot be had is named in one log line with the cause.
TEST_F(LuaTexturesTest, AMissingOrDamagedBlendImageIsNamed)
{
  // Builds an uncompressed 32-bit TGA: an 18-byte header with the image type at byte 2, the low
  // bytes of the sides at 12 and 14 and the depth at 16. The pixel size is passed separately, so a
  // file can hold less than its header promises.
  auto tga = [](uint8_t uWidth, uint8_t uHeight, size_t uPixelBytes) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uWidth;
    bytes[14] = uHeight;
    bytes[16] = 32;
    bytes.resize(18 + uPixelBytes, 0x55);
    return bytes;
  };
  // 127 pixel bytes where 8 x 4 x 4 = 128 are needed.
  files.files["img/short.tga"] = tga(8, 4, 8 * 4 * 4 - 1);
  // All 96 pixel bytes are there, so only the width of 6 can be the cause of the refusal.
  files.files["img/odd.tga"] = tga(6, 4, 6 * 4 * 4);
  // The script asks for bad.tga, yet the log line must name this file, the one that was found.
  files.files["img/bad.rledxt5"] = std::vector<uint8_t>(40, 0x17);
  struct Case
  {
    const char* pName;
    const char* pLine;
  } cases[] = {
      {"img/none.tga", "blend image img/none.tga not loaded: neither a .tga nor a .rledxt5 file exists"},
      {"img/short.tga", "blend image img/short.tga not loaded: damaged image: a TGA shorter than its pixels"},
      {"img/odd.tga", "blend image img/odd.tga not loaded: its sides are no multiples of 4"},
      {"img/bad.tga", "blend image img/bad.rledxt5 not loaded: not a readable RLE-DXT5 image"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the count of 1 from including earlier loads.
    Corvel::Test::ScopedLogCapture log;
    EXPECT_EQ(Eval(std::string("LoadBlendImage('") + c.pName + "')"), "-1") << c.pName;
    EXPECT_EQ(log.Count(c.pLine), 1u) << log.Text();
  }
}

TEST_F(LuaTexturesTest, BlendImageMeasuresAndIgnoredCalls)
{
  // An 8 x 4 image is two DXT5 blocks, both opaque and of one colour.
  files.files["img/a.rledxt5"] = TestImages::MakeRleDxt5(8, 4, [](uint32_t, uint32_t, uint8_t* p) {
    TestImages::SolidDxt5(p, 0xF800, 255);
    return true;
  });
  // Only the .rledxt5 file exists, so a name ending in .tga must lead to it as well.
  EXPECT_EQ(Eval("LoadBlendImage('img/a.tga')"), "0");
  EXPECT_EQ(Eval("MeasureBlendImage(0):x(), MeasureBlendImage(0):y()"), "8, 4");
  EXPECT_EQ(Eval("MeasureBlendImage(77):x(), MeasureBlendImage(77):y(), MeasureBlendImage(77):z()"),
            "0, 0, nil"); // z holds the invalid height, which points read as none
  std::string h = Eval("CreateSynthTex(8, 4, 'dxt5', false)");
  EXPECT_EQ(Eval("BlendImages({}, {0}, 50)"), "") << "a table as target: nothing";
  // Creates the texture; had the call with the table queued a blend, it would be carried out here
  // too.
  synth.Process(device.pDevice);
  auto* pTexture = static_cast<vd3d::IDirect3DTexture9*>(manager.GetLoadedTexture(std::stoi(h)));
  ASSERT_NE(pTexture, nullptr);
  vd3d::D3DLOCKED_RECT locked;
  pTexture->LockRect(0, &locked, nullptr, vd3d::D3DLOCK_READONLY);
  // A DXT5 block starts with its first alpha endpoint: 0 in an empty texture, 255 once the opaque
  // block is copied in.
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
  // A default thread id equals that of no running thread, so the manager does not take this thread
  // for the render thread.
  manager.SetRenderThread(std::thread::id()); // the script thread queues reloads
  EXPECT_EQ(Eval("LoadCustomTexture(" + h + ", 't/custom.dds')"), "");
  // The number is set by hand and belongs to no real read; any read under way makes the next load
  // answer "Texture in use".
  manager.Store().RawRecord(std::stoi(h)).nRead = 3; // a read in flight
  EXPECT_EQ(Eval("LoadCustomTexture(" + h + ", 't/custom.dds')"), "Texture in use");
  // The path is already recorded while the load is still pending.
  EXPECT_EQ(Eval("GetCustomTextureStatus(" + h + ")"), "false, t/custom.dds");
  // Puts back the value for no read, so that nothing later asks the reader about the invented
  // number.
  manager.Store().RawRecord(std::stoi(h)).nRead = -1;
  EXPECT_EQ(Eval("GetCustomTextureStatus(-1)"), "false, ");
}

} // namespace
} // namespace Vistra
