// The sky's switching protocol over fake texture records and a test clock,
// the sprite list and the sprites' placement over time.
#include "Vistra/landscape/trSky.h"

#include <gtest/gtest.h>

#include <string>

#include "Pelgin/game/gameConsole.h"
#include "common/testSkyTextures.h"

namespace {

using Vistra::SkyCylinder;
using Vistra::SkySprites;

using TestSky::FakeSkyTextures;

// Drives the sky without a device. The clock reads nNow and bPaused from the fixture, so a test
// moves or stops time by assigning them, and loading advances only through Frames.
struct SkyTest : ::testing::Test
{
  FakeSkyTextures textures;
  SkyCylinder sky;
  int32_t nNow = 100;
  bool bPaused = false;

  void SetUp() override
  {
    sky.SetTextures(&textures);
    sky.SetClock({[this] { return nNow; }, [this] { return bPaused; }});
    // Drops console lines left by earlier tests, since a test here counts the lines it gets.
    Pelgin::TakeConsoleLines();
  }
  // One render frame's share of loading: LoadTextures starts or collects reads, then Tick moves
  // the fake reads on. Prefetch alone loads nothing until this runs.
  void Frames(int32_t n)
  {
    for (int32_t i = 0; i < n; ++i) {
      sky.LoadTextures();
      textures.Tick();
    }
  }
  // Prefetches and loads the sky, then switches to it at once.
  void Show(const char* pName)
  {
    sky.Prefetch(pName);
    Frames(4);
    ASSERT_TRUE(sky.SetSkybox(pName, 0, 0, 255));
  }
  // Maps the side texture's handle back to the path it was loaded from, which tells the tests
  // which sky a state really shows.
  std::string SidePath(const SkyCylinder::State& s) { return textures.m_Paths[s.nSide]; }
};

TEST_F(SkyTest, SwitchingWaitsForTheLoad)
{
  EXPECT_FALSE(sky.SetSkybox("x", 0, 0, 255)) << "nothing prefetched";
  sky.Prefetch("sky/morning");
  EXPECT_FALSE(sky.IsPrefetchDone());
  EXPECT_FALSE(sky.SetSkybox("sky/morning", 0, 0, 255)) << "no frame has loaded it yet";
  Frames(1);
  EXPECT_TRUE(sky.IsPrefetchDone());
  EXPECT_EQ(sky.GetPrefetchedName(), "sky/morning");
  // The angle is given in degrees and kept in radians, so 90 becomes 1.5707963. The switch also
  // uses up the prefetch: its name is cleared, and a second call fails until something new is
  // prefetched.
  ASSERT_TRUE(sky.SetSkybox("sky/morning", 90, 0, 255));
  EXPECT_EQ(sky.GetName(), "sky/morning");
  EXPECT_EQ(sky.GetPrefetchedName(), "");
  const SkyCylinder::State current = sky.GetCurrent();
  EXPECT_FALSE(current.bEmpty);
  EXPECT_EQ(SidePath(current), "sky/morning.dds");
  EXPECT_NEAR(current.fAngle, 1.5707963f, 1e-6f);
  EXPECT_FALSE(sky.SetSkybox("sky/morning", 0, 0, 255)) << "one switch per prefetch";
}

// A finished load counts only if its name is still the last one asked for. Here the textures of
// "a" arrive after "b" was requested, so they are never offered, and the switch to "a" fails.
TEST_F(SkyTest, ANewerPrefetchOvertakesALoadInFlight)
{
  textures.m_nReadFrames = 2;
  sky.Prefetch("a");
  Frames(1); // the reads of "a" start
  sky.Prefetch("b");
  Frames(3); // "a" completes, but "b" is what was asked for last
  EXPECT_FALSE(sky.IsPrefetchDone());
  EXPECT_EQ(sky.GetPrefetchedName(), "");
  EXPECT_FALSE(sky.SetSkybox("a", 0, 0, 255));
  Frames(4);
  EXPECT_TRUE(sky.IsPrefetchDone());
  EXPECT_EQ(sky.GetPrefetchedName(), "b");
  ASSERT_TRUE(sky.SetSkybox("b", 0, 0, 255));
  EXPECT_EQ(SidePath(sky.GetCurrent()), "b.dds");
}

TEST_F(SkyTest, PrefetchingThePrefetchedNameStartsNoLoad)
{
  sky.Prefetch("dusk");
  Frames(1);
  const int32_t nReloads = textures.m_nReloads;
  // Names are compared without regard to case, so this is the sky already held: no reload starts,
  // and the first spelling is kept.
  sky.Prefetch("DUSK");
  Frames(2);
  EXPECT_EQ(textures.m_nReloads, nReloads);
  EXPECT_EQ(sky.GetPrefetchedName(), "dusk");
  EXPECT_TRUE(sky.SetSkybox("dusk", 0, 0, 255));
}

TEST_F(SkyTest, AnEmptyPrefetchSwitchesToNoSky)
{
  Show("morning");
  sky.Prefetch("");
  ASSERT_TRUE(sky.SetSkybox("none", 0, 0, 255));
  EXPECT_TRUE(sky.GetCurrent().bEmpty);
  EXPECT_EQ(sky.GetName(), "none");
}

TEST_F(SkyTest, AFullFadeSwapsAfterItsTimeAndStandsStillWhilePaused)
{
  Show("morning");
  sky.Prefetch("dusk");
  Frames(1);
  // Remembers the texture that is about to fade in. "night" is prefetched during the fade, and the
  // fade must still end on this one.
  const int32_t nDusk = sky.GetNext().nSide;
  ASSERT_TRUE(sky.SetSkybox("dusk", 0, 1000, 255));
  EXPECT_EQ(sky.BeginFrame().nOpacity, 0);
  nNow += 500;
  SkyCylinder::Frame frame = sky.BeginFrame();
  // Halfway through, 255 * 500 / 1000 is 127.5, cut to 127. Until the fade ends, the old sky stays
  // current and the new one is blended over it.
  EXPECT_EQ(frame.nOpacity, 127);
  EXPECT_EQ(SidePath(frame.current), "morning.dds");
  // Paused: game time stands, so the fade does too, yet prefetches load.
  bPaused = true;
  sky.Prefetch("night");
  Frames(1);
  EXPECT_TRUE(sky.IsPrefetchDone());
  EXPECT_EQ(sky.BeginFrame().nOpacity, 127);
  bPaused = false;
  // Together with the 500 before the pause, 1001 units have passed, just beyond the fade time of
  // 1000, so this frame makes the swap.
  nNow += 501;
  frame = sky.BeginFrame();
  EXPECT_EQ(frame.current.nSide, nDusk) << "swapped one game second later";
  EXPECT_EQ(frame.nOpacity, 0) << "the new sky is drawn alone";
  EXPECT_EQ(sky.GetFade().nStart, 0);
}

TEST_F(SkyTest, AHalfFadeKeepsBothSkiesBlended)
{
  Show("morning");
  sky.Prefetch("dusk");
  Frames(1);
  // The fade stops at 128 instead of 255. Once its 200 units are over the two skies trade places,
  // but the old one stays as the next state and is blended at 128 until ResetFade.
  ASSERT_TRUE(sky.SetSkybox("dusk", 0, 200, 128));
  nNow += 1000;
  const SkyCylinder::Frame frame = sky.BeginFrame();
  EXPECT_EQ(SidePath(frame.current), "dusk.dds");
  EXPECT_EQ(SidePath(frame.next), "morning.dds");
  EXPECT_EQ(frame.nOpacity, 128);
  EXPECT_EQ(sky.BeginFrame().nOpacity, 128) << "the mix stays";
  sky.ResetFade();
  EXPECT_EQ(sky.BeginFrame().nOpacity, 0);
}

// Two kinds of failure end differently. A path that is not found logs one error, and the switch
// succeeds in name only, with the old textures kept. A read that completes without a texture
// finishes the prefetch, but the switch is refused.
TEST_F(SkyTest, AMissingCapKeepsTheOldSky)
{
  Show("morning");
  textures.m_Missing.insert("storm.top.dds");
  sky.Prefetch("storm");
  Frames(1);
  const auto lines = Pelgin::TakeConsoleLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Failed to load skybox texture storm.top.dds: Path Not Found");
  EXPECT_TRUE(lines[0].bError);
  ASSERT_TRUE(sky.SetSkybox("storm", 0, 0, 255)) << "takes the name";
  EXPECT_EQ(sky.GetName(), "storm");
  EXPECT_EQ(SidePath(sky.GetCurrent()), "morning.dds");
  // A read that completes without a texture offers nothing to switch to.
  textures.m_Broken.insert("rain.dds");
  sky.Prefetch("rain");
  Frames(1);
  EXPECT_TRUE(sky.IsPrefetchDone());
  EXPECT_FALSE(sky.SetSkybox("rain", 0, 0, 255));
}

TEST(SkySprites, RemovingAMiddleIdKeepsTheOthersInOrder)
{
  // The list works under a mutex owned by the caller, which therefore has to outlive it.
  std::recursive_mutex lock;
  SkySprites sprites(lock);
  SkySprites::Sprite sprite;
  for (int i = 0; i < 3; ++i) {
    // Marks each sprite with its own number, so the checks below can tell that the contents stayed
    // with their id.
    sprite.nBlend = i;
    EXPECT_EQ(sprites.Add(sprite), i);
  }
  sprites.Remove(1);
  // Removing an id that is not in the list changes nothing.
  sprites.Remove(7);
  auto list = sprites.GetSprites();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].nID, 0);
  EXPECT_EQ(list[1].nID, 2);
  EXPECT_EQ(list[1].nBlend, 2);
  sprites.Clear();
  EXPECT_EQ(sprites.Add(sprite), 3) << "ids are never reused";
}

// Position and colour move linearly from the first state to the second between nStart and nEnd,
// and are held at the nearer state outside. At 1500, halfway, min x is 2000 of 4000, max y is 250
// between 200 and 300, and alpha is the mean of 255 and 128.
TEST(SkySprites, PlacementStandsInItsKeyStatesOutsideItsInterval)
{
  SkySprites::Sprite s;
  s.from = {{0, 100}, {400, 200}};
  s.to = {{4000, 200}, {4400, 300}};
  s.nStart = 1000;
  s.nEnd = 2000;
  s.uColorFrom = 0xFF000000;
  s.uColorTo = 0x80FF0000;
  struct Case
  {
    int32_t nTime, nMinX, nMaxY;
    float fRed, fAlpha;
  } cases[] = {{0, 0, 200, 0.0f, 1.0f},
               {1500, 2000, 250, 0.5f, (255 + 128) / 2.0f / 255.0f},
               {9000, 4000, 300, 1.0f, 128 / 255.0f}};
  for (const Case& c : cases) {
    const SkySprites::Placed p = SkySprites::Place(s, c.nTime);
    EXPECT_EQ(p.min.x, c.nMinX) << c.nTime;
    EXPECT_EQ(p.max.y, c.nMaxY) << c.nTime;
    EXPECT_NEAR(p.color[0], c.fRed, 1e-5f) << c.nTime;
    EXPECT_NEAR(p.color[3], c.fAlpha, 1e-5f) << c.nTime;
  }
  s.nEnd = s.nStart;
  // An interval of no length must not be divided by, so even a time long past it gives the from
  // state, whose max x is 400.
  EXPECT_EQ(SkySprites::Place(s, 5000).max.x, 400) << "start equal to end stands in the from state";
}

TEST(PointInterpolate, WideIntermediatesAndNoHeight)
{
  using Corvel::Point;
  // The fraction is 1/3, and each coordinate is cut to a whole number: 10/3 gives 3 and 20/3 gives
  // 6.
  EXPECT_EQ(Point::Interpolate({0, 0, 0}, {10, 20, 30}, 1, 3), Point(3, 6, 10));
  // A denominator of 0 returns the first point's x and y, but its height is dropped. The height is
  // also invalid when one of the points has none, as in the next case.
  EXPECT_EQ(Point::Interpolate({5, 7, 9}, {10, 20, 30}, 1, 0), Point(5, 7, Corvel::InvalidZ));
  EXPECT_EQ(Point::Interpolate({0, 0, 0}, {10, 20}, 1, 2), Point(5, 10, Corvel::InvalidZ));
  const int32_t nBig = 0x7FFFFFF0;
  // The distance between the two points is twice nBig and does not fit into 32 bits, and its
  // product with the numerator needs 64. At 3/4 the result is -nBig + 1.5 * nBig, which is nBig /
  // 2.
  EXPECT_EQ(Point::Interpolate({-nBig, 0, 0}, {nBig, 0, 0}, nBig, nBig), Point(nBig, 0, 0));
  EXPECT_EQ(Point::Interpolate({-nBig, 0, 0}, {nBig, 0, 0}, 3, 4).x, nBig / 2);
}

} // namespace
