// Volume-light bakes: reduction chains, the walk and its progress lines,
// size changes, and the settings a bake overrides and gives back.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra {
namespace {

// A missing name reads as 0, like a setting that is switched off. The map is public so that tests
// can fill it and compare it whole.
class FakeSettings final : public IVolumeBakeSettings
{
public:
  int32_t GetInt(const char* pName) const override
  {
    auto it = m_values.find(pName);
    return it == m_values.end() ? 0 : it->second;
  }
  void SetInt(const char* pName, int32_t nValue) override { m_values[pName] = nValue; }
  std::map<std::string, int32_t> m_values;
};

// Members are built in the order they are declared, so settings has to stand before the baker that
// is constructed from it.
struct Baker : ::testing::Test
{
  FakeSettings settings;
  VolumeLightBaker baker{settings};
  std::vector<std::string> lines;

  void SetUp() override
  {
    settings.m_values = {{"vistra.VL_BakingWaitFrames", 2}, {"vistra.RenderTerrain", 1},
                         {"vistra.Occlusion", 1}, {"vistra.WaterReflection", 3}, {"DTM.ForceFallbacks", 0}};
    baker.SetProgressSink([this](const std::string& s) { lines.push_back(s); });
  }
  // A record sized and given textures, with a bake started on it.
  int32_t StartBake(VolumeLightDims dims)
  {
    const int32_t n = baker.Allocate(7);
    baker.SetDims(n, dims);
    baker.TakeReloads();
    baker.Invalidate(n);
    baker.StartPendingBake();
    return n;
  }
};

TEST(VolumeLightChain, SidesHalveDownToOne)
{
  EXPECT_EQ(VolumeLightReductionChain(256).size(), 9u);
  // Halving drops the remainder, so 25 is followed by 12 and 3 by 1.
  EXPECT_EQ(VolumeLightReductionChain(100), (std::vector<int32_t>{100, 50, 25, 12, 6, 3, 1}));
  EXPECT_EQ(VolumeLightReductionChain(1), (std::vector<int32_t>{1}));
}

TEST(VolumeLightChain, FaceFrames)
{
  float look[3], up[3];
  VolumeLightFaceLook(3, look);
  // A face takes its up vector from the look of another face, so this also shows that face 1 looks
  // down negative z.
  VolumeLightFaceUp(5, up); // face (5 + 2) mod 6 = 1
  EXPECT_EQ(look[0], -1.0f);
  EXPECT_EQ(up[2], -1.0f);
}

TEST_F(Baker, TwoByTwoByOneBakesInTwentyFourStepsWithItsProgressLines)
{
  StartBake({2, 2, 1});
  ASSERT_TRUE(baker.IsBaking());
  // Four cells times six faces.
  EXPECT_EQ(baker.GetTotalSteps(), 24);
  EXPECT_FALSE(baker.BeginStep()); // the wait frames
  EXPECT_FALSE(baker.BeginStep());
  std::vector<std::array<int32_t, 4>> visited;
  // GetCurrent has to be read before Advance, which moves on to the next cell. The loop ends when
  // BeginStep returns false after the last step.
  while (baker.BeginStep()) {
    std::array<int32_t, 4> c{};
    baker.GetCurrent(&c[0], &c[1], &c[2], &c[3]);
    visited.push_back(c);
    baker.Advance();
  }
  ASSERT_EQ(visited.size(), 24u);
  EXPECT_EQ(visited[1], (std::array<int32_t, 4>{0, 1, 0, 0})); // y moves before x when z is 1 deep
  EXPECT_EQ(visited[4], (std::array<int32_t, 4>{0, 0, 0, 1}));
  // A line appears when the percentage, rounded down, is a multiple of five. Step 5 of 24 is 20.8
  // and prints 20%, step 6 is exactly 25, while step 7 is 29.2 and prints nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"20%", "25%", "45%", "50%", "70%", "75%", "95%", "100%"}));
  EXPECT_FALSE(baker.IsBaking());
  EXPECT_FALSE(baker.HasOverrides());
}

TEST_F(Baker, SameSizeAgainReloadsNothing)
{
  const int32_t n = baker.Allocate(3);
  EXPECT_TRUE(baker.SetDims(n, {4, 4, 2}));
  // Taking the reloads also clears them, which is why the later call after an unchanged size finds
  // none.
  EXPECT_EQ(baker.TakeReloads(), std::vector<int32_t>{n});
  EXPECT_FALSE(baker.SetDims(n, {4, 4, 2}));
  EXPECT_TRUE(baker.TakeReloads().empty());
  EXPECT_TRUE(baker.SetDims(n, {4, 4, 3}));
  EXPECT_EQ(baker.TakeReloads(), std::vector<int32_t>{n});
  EXPECT_EQ(baker.GetDims(n), (VolumeLightDims{4, 4, 3}));
  // A record that was never allocated answers with the default size.
  EXPECT_EQ(baker.GetDims(n + 1), VolumeLightDims{});
}

// However a bake ends, every overridden setting gets its old value back.
TEST_F(Baker, EndingABakeRestoresTheSettings)
{
  const std::map<std::string, int32_t> before = settings.m_values;
  // Each entry ends the bake in a different way. The last one gives a new size, since the running
  // bake is for 2 x 1 x 1.
  const std::function<void(int32_t)> enders[] = {
    [&](int32_t n) { baker.StopBaking(n); },
    [&](int32_t n) { baker.Release(n); }, // releasing the light finishes its bake first
    [&](int32_t) { baker.Reset(); },
    [&](int32_t n) { baker.SetDims(n, {1, 1, 1}); },
  };
  for (const auto& end : enders) {
    const int32_t n = StartBake({2, 1, 1});
    ASSERT_TRUE(baker.IsBaking());
    // These three show the overrides in force, each differing from its starting value, so the
    // comparison after the end proves a real restore.
    EXPECT_EQ(settings.GetInt("vistra.RenderTerrain"), 0);
    EXPECT_EQ(settings.GetInt("vistra.Occlusion"), 2);
    EXPECT_EQ(settings.GetInt("DTM.ForceFallbacks"), 1);
    end(n);
    EXPECT_FALSE(baker.IsBaking());
    for (const auto& [name, value] : before)
      EXPECT_EQ(settings.GetInt(name.c_str()), value) << name;
    EXPECT_EQ(settings.GetInt("vistra.RenderBillboards"), 0); // it was 0 (absent) before too
    // Not every ender frees the record, so the table is emptied before the next round allocates
    // again.
    baker.Reset();
  }
}

TEST_F(Baker, TableHoldsFiftyAndPendingBakesWaitTheirTurn)
{
  for (int32_t i = 0; i < kVolumeLightRecords; ++i)
    ASSERT_EQ(baker.Allocate(i), i);
  EXPECT_EQ(baker.Allocate(99), -1);
  baker.Release(10);
  // Record 10 is the only free one, so it is reused and takes the new owner.
  EXPECT_EQ(baker.Allocate(99), 10);
  EXPECT_EQ(baker.GetOwner(10), 99);

  baker.Reset();
  const int32_t a = baker.Allocate(1), b = baker.Allocate(2);
  baker.SetDims(a, {1, 1, 1});
  baker.SetDims(b, {1, 1, 1});
  baker.TakeReloads();
  // Marked in the opposite order to the table, so that the check below can tell table order from
  // call order.
  baker.Invalidate(b);
  baker.Invalidate(a);
  baker.StartPendingBake();
  EXPECT_EQ(baker.GetBakingRecord(), a); // table order, not call order
  baker.StartPendingBake(); // one at a time
  EXPECT_EQ(baker.GetBakingRecord(), a);
  // BeginStep also returns false during the wait frames, so the loop has to watch IsBaking
  // instead.
  while (baker.IsBaking())
    if (baker.BeginStep())
      baker.Advance();
  // The request for b outlasted the whole bake of a and needs no second Invalidate.
  baker.StartPendingBake();
  EXPECT_EQ(baker.GetBakingRecord(), b);
}

TEST_F(Baker, UnsizedOrTexturelessRecordsDoNotBake)
{
  const int32_t n = baker.Allocate(1);
  // The request is accepted without a size, but StartPendingBake passes the record over.
  baker.Invalidate(n);
  baker.StartPendingBake();
  EXPECT_FALSE(baker.IsBaking());
  EXPECT_TRUE(baker.TakeReloads().empty()); // no size, nothing to make
}

} // namespace
} // namespace Vistra
