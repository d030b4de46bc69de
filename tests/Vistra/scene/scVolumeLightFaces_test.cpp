// Volume-light face textures on the null device: file names, cells written
// by a bake, and baked files read back, ignored when they do not fit.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/device/vdVolumeFiles.h"
#include "Vistra/scene/scVolumeLightFaces.h"

namespace Vistra {
namespace {

TEST(VolumeLightFiles, NamesFollowThePositionInMetres)
{
  const int32_t pos[3] = {12345, -250, 999};
  // Centimetres are divided by 100 and cut toward zero, so -250 gives -2 and not -3, and 999 gives
  // 9.
  EXPECT_EQ(VolumeLightFileName("maps/a", pos, true, 3), "maps/a/vlight.123.-2.9.f3.dds");
  // With the flag off, z is left out of the name and the largest 32-bit integer stands in its
  // place.
  EXPECT_EQ(VolumeLightFileName("maps/a", pos, false, 0), "maps/a/vlight.123.-2.2147483647.f0.dds");
  // A realm is named after its map folder with a closing slash; the files lie beside the map.
  const struct
  {
    const char* pRealm;
    const char* pFile;
  } cases[] = {{"Maps/Demo/", "Maps/Demo/vlight.123.-2.9.f3.dds"},
               {"Maps/Demo", "Maps/Demo/vlight.123.-2.9.f3.dds"},
               {"Maps\\Old\\", "Maps\\Old/vlight.123.-2.9.f3.dds"}};
  // One closing slash or backslash is removed and the file name is joined with a forward slash.
  // Backslashes inside the path stay as they are.
  for (const auto& c : cases)
    EXPECT_EQ(VolumeLightFileName(VolumeLightMapFolder(c.pRealm), pos, true, 3), c.pFile) << c.pRealm;
  EXPECT_EQ(VolumeLightMapFolder(""), "");
  // A lone slash leaves nothing, the same as an empty realm.
  EXPECT_EQ(VolumeLightMapFolder("/"), "");
}

// Files live in a map from path to bytes, so saving and loading need no disk.
struct VolumeLightFacesFixture : ::testing::Test
{
  vd3d::Test::DevicePtr device = vd3d::Test::MakeNull();
  std::map<std::string, std::vector<uint8_t>> files;
  const int32_t pos[3] = {100, 200, 300};

  // The returned function holds a pointer to the fixture and sees files added after it was made.
  // It reports a missing path with false and leaves the bytes untouched.
  VolumeLightFaces::FileReader Reader()
  {
    return [this](const std::string& path, std::vector<uint8_t>& bytes) {
      auto it = files.find(path);
      if (it == files.end())
        return false;
      bytes = it->second;
      return true;
    };
  }
};

TEST_F(VolumeLightFacesFixture, BakedCellsSurviveASaveAndReload)
{
  VolumeLightFaces faces;
  ASSERT_TRUE(faces.Reload(*device.pDevice, {2, 2, 1}, "m", pos, true, Reader()));
  EXPECT_TRUE(faces.StoreCell(4, 1, 0, 0, 0xFF336699u));
  // A grid two cells wide takes x of 0 and 1, and faces run from 0 to 5. Both bad calls are
  // refused with false.
  EXPECT_FALSE(faces.StoreCell(4, 2, 0, 0, 1u)); // outside the grid
  EXPECT_FALSE(faces.StoreCell(6, 0, 0, 0, 1u));
  // Only face 4 is saved, so the reload below finds one file and five missing ones.
  ASSERT_EQ(vd3d::SaveVolumeDds(faces.GetFace(4), &files[VolumeLightFileName("m", pos, true, 4)]), vd3d::S_OK);

  VolumeLightFaces loaded;
  ASSERT_TRUE(loaded.Reload(*device.pDevice, {2, 2, 1}, "m", pos, true, Reader()));
  EXPECT_EQ(loaded.ReadCell(4, 1, 0, 0), 0xFF336699u);
  // A cell that was never stored must also match, which shows that the whole volume is carried
  // over and not just the written cell.
  EXPECT_EQ(loaded.ReadCell(4, 0, 1, 0), faces.ReadCell(4, 0, 1, 0));
  EXPECT_NE(loaded.GetFace(0), nullptr); // a face without a file is still made
}

TEST_F(VolumeLightFacesFixture, FilesOfAnotherSizeOrDamagedAreIgnored)
{
  VolumeLightFaces small;
  ASSERT_TRUE(small.Reload(*device.pDevice, {1, 1, 1}, "m", pos, true, Reader()));
  // White serves as the marker: had any of the files been accepted, its first cell would read
  // white below.
  small.StoreCell(0, 0, 0, 0, 0xFFFFFFFFu);
  ASSERT_EQ(vd3d::SaveVolumeDds(small.GetFace(0), &files[VolumeLightFileName("m", pos, true, 0)]), vd3d::S_OK);
  // Face 1 gets the first half of a valid file and face 2 three bytes that form no header, while
  // face 0 keeps an intact file of the wrong size.
  std::vector<uint8_t> cut = files[VolumeLightFileName("m", pos, true, 0)];
  cut.resize(cut.size() / 2);
  files[VolumeLightFileName("m", pos, true, 1)] = cut;
  files[VolumeLightFileName("m", pos, true, 2)] = {1, 2, 3};

  VolumeLightFaces faces;
  // Reload still succeeds, because a file that does not fit counts as a missing one and the face
  // is made without it.
  ASSERT_TRUE(faces.Reload(*device.pDevice, {2, 1, 1}, "m", pos, true, Reader()));
  for (int32_t f = 0; f < 3; ++f)
    EXPECT_NE(faces.ReadCell(f, 0, 0, 0), 0xFFFFFFFFu) << f;
  // A side of 0 makes Reload fail, and the faces from the earlier successful load are gone as
  // well.
  EXPECT_FALSE(faces.Reload(*device.pDevice, {0, 1, 1}, "m", pos, true, Reader()));
  EXPECT_EQ(faces.GetFace(0), nullptr);
}

} // namespace
} // namespace Vistra
