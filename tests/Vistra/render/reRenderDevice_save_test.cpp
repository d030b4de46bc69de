// Saved render targets: the file kind comes from the name's last four
// characters, the file holds the target's texels, and only colour-texture
// targets are saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testDisk.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reRenderDevice.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// A render device on the null back end with the engine's files in a fresh folder.
struct SaveFixture : ::testing::Test
{
  std::unique_ptr<RenderDevice> pDevice;
  std::filesystem::path dir = std::filesystem::current_path() / "saved_targets";

  void SetUp() override
  {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    RenderDevice::SetBackend({[] { return Direct3DCreate9Null(DeviceConfig()); }, {}, {}});
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }
  std::string Bytes(const char* pName) const
  {
    return Corvel::Test::ReadDisk(dir / pName);
  }
};

} // namespace

TEST_F(SaveFixture, FileKindsByExtensionHoldTheTargetsTexels)
{
  RenderTargetDesc desc;
  desc.uWidth = 8;
  desc.uHeight = 4;
  int32_t nTarget = pDevice->CreateRenderTarget(desc);
  ASSERT_GT(nTarget, 0);
  pDevice->BindRenderTarget(nTarget, 0x1);
  pDevice->SetClearColor(0xFF336699u);
  pDevice->Clear(0x1);
  struct Case
  {
    const char* pName;
    std::string magic; // the file's first bytes; empty: nothing written
    bool bExact;       // the decoded texels are the cleared colour
  };
  const Case cases[] = {{"a.png", "\x89PNG", true},        {"b.BMP", "BM", true},
                        {"c.tga", std::string("\0\0", 2), true}, {"d.jpg", "\xFF\xD8", false},
                        {"e.dds", "", false},              {".png", "", false}};
  for (const Case& c : cases) {
    const char* pError = pDevice->SaveRenderTarget(nTarget, c.pName);
    std::string bytes = Bytes(c.pName);
    EXPECT_EQ(pError == nullptr, !c.magic.empty()) << c.pName << ": " << (pError ? pError : "");
    EXPECT_EQ(bytes.compare(0, c.magic.size(), c.magic), 0) << c.pName;
    EXPECT_EQ(bytes.empty(), c.magic.empty()) << c.pName;
    if (!c.bExact)
      continue;
    ImageRGBA image;
    std::string why;
    ASSERT_TRUE(LoadImage((dir / c.pName).string(), image, &why)) << c.pName << ": " << why;
    EXPECT_EQ(image.uWidth, 8u);
    EXPECT_EQ(image.uHeight, 4u);
    EXPECT_EQ(image.pixels[4 * 31], 0x33) << c.pName;
    EXPECT_EQ(image.pixels[4 * 31 + 1], 0x66) << c.pName;
    EXPECT_EQ(image.pixels[4 * 31 + 2], 0x99) << c.pName;
  }
  // Only a colour-texture target is saved.
  desc.uColorKind = 2;
  int32_t nSurface = pDevice->CreateRenderTarget(desc);
  EXPECT_NE(pDevice->SaveRenderTarget(nSurface, "f.png"), nullptr);
  EXPECT_NE(pDevice->SaveRenderTarget(-1, "g.png"), nullptr);
  EXPECT_TRUE(Bytes("f.png").empty());
}
