// Preloading textures folder by folder, one texture a step.
#include "Vistra/texture/txPreload.h"

#include <gtest/gtest.h>

#include "Vistra/texture/txTextureLowLevel.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct PreloadTest : public ::testing::Test, public TestImages::ManagerFixture
{
  // Walks the handles from 0 upwards, so the names come in the order of registration. The error
  // texture is left out because it is no preloaded file; its name is compared in lower case, as
  // the manager stores it.
  std::vector<std::string> RegisteredNames()
  {
    std::vector<std::string> names;
    for (int32_t h = 0; h < manager.Store().GetRecordCount(); ++h) {
      std::string name = manager.GetTextureName(h);
      if (name != TestImages::Lower(TextureManager::kErrorTexture))
        names.push_back(name);
    }
    return names;
  }
};

TEST_F(PreloadTest, FoldersPreloadDdsThenTgaThenBmpInTableOrder)
{
  std::vector<uint8_t> tga = TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFF808080u; });
  TestImages::DdsSpec spec;
  spec.bPitchFlag = true;
  files.files["pre/two/e.dds"] = TestImages::MakeDds(spec);
  // A single byte is no bitmap, but its name must still be registered.
  files.files["pre/two/d.bmp"] = {0};
  files.files["pre/one/c.bmp"] = {0};
  files.files["pre/one/b.tga"] = tga;
  files.files["pre/one/a.dds"] = TestImages::MakeDds(spec);
  // The folders are given against the alphabet, so a list sorted by name would fail the test.
  TexturesProgressiveLoad load(manager, [](std::vector<std::string>& folders) {
    folders = {"pre/two/", "pre/one/"};
    return true;
  });
  // The first step only gathers the file list; the textures follow one by one.
  ASSERT_TRUE(load.Step());
  EXPECT_EQ(load.GetFiles(), (std::vector<std::string>{"pre/two/e.dds", "pre/two/d.bmp", "pre/one/a.dds",
                                                       "pre/one/b.tga", "pre/one/c.bmp"}));
  int nSteps = 0;
  // The bound of 10 ends the loop if the load never reports that it is done.
  while (!load.IsDone() && nSteps < 10) {
    ASSERT_TRUE(load.Step());
    ++nSteps;
  }
  // Five files take five steps after the gathering one.
  EXPECT_EQ(nSteps, 5);
  // Names are registered with .tga whatever the file's extension, so e.dds becomes e.tga.
  EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"pre/two/e.tga", "pre/two/d.tga", "pre/one/a.tga",
                                                         "pre/one/b.tga", "pre/one/c.tga"}));
  EXPECT_NE(manager.GetLoadedTexture(manager.FindTexture("pre/two/e.tga")), nullptr) << "created at once";
  load.End();
}

TEST_F(PreloadTest, EmptyOrMissingTablesPreloadNothing)
{
  TexturesProgressiveLoad empty(manager, [](std::vector<std::string>&) { return true; });
  EXPECT_TRUE(empty.Step());
  // Even with no files, the load is done only after a second step: the first one reads the table.
  EXPECT_FALSE(empty.IsDone());
  EXPECT_TRUE(empty.Step());
  EXPECT_TRUE(empty.IsDone());
  // A table that cannot be had makes the step itself fail, unlike an empty one.
  TexturesProgressiveLoad missing(manager, [](std::vector<std::string>&) { return false; });
  EXPECT_FALSE(missing.Step());
  EXPECT_EQ(manager.Store().GetRecordCount(), 0);
}

} // namespace
} // namespace Vistra
