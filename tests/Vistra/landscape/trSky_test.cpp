// The sky: switching only to a prefetched sky, cross-fades, and sprites.
#include "Vistra/landscape/trSky.h"

#include <gtest/gtest.h>

namespace {

TEST(Sky, SwitchesOnlyToAPrefetchedSky)
{
  Vistra::SkyCylinder sky;
  EXPECT_FALSE(sky.SetSkybox("storm", 0, 0, 255, 10));
  EXPECT_EQ(sky.GetName(), "");
  sky.Prefetch("storm");
  EXPECT_FALSE(sky.IsPrefetchDone());
  EXPECT_FALSE(sky.SetSkybox("storm", 0, 0, 255, 10));
  sky.CompletePrefetch();
  ASSERT_TRUE(sky.SetSkybox("storm", 0, 0, 255, 10));
  EXPECT_EQ(sky.GetName(), "storm");
  EXPECT_EQ(sky.GetFade().nDuration, 0);
  // A fade starts from now and remembers the sky it leaves.
  ASSERT_TRUE(sky.SetSkybox("dusk", 45, 2000, 200, 500));
  Vistra::SkyCylinder::Fade fade = sky.GetFade();
  EXPECT_EQ(fade.previous, "storm");
  EXPECT_EQ(fade.nStartTime, 500);
  EXPECT_EQ(fade.nOpacity, 200);
  EXPECT_EQ(fade.nAngle, 45);
  sky.Reset();
  EXPECT_EQ(sky.GetFade().previous, "");
  EXPECT_EQ(sky.GetName(), "dusk");
  // An empty prefetch asks for no sky.
  sky.Prefetch("");
  sky.CompletePrefetch();
  EXPECT_FALSE(sky.IsPrefetchDone());
  EXPECT_EQ(sky.GetPrefetchedName(), "");
}

TEST(Sky, SpritesKeepTheirOrderAndIDs)
{
  Vistra::SkySprites sprites;
  Vistra::SkySprites::Sprite sprite;
  for (int i = 0; i < 3; ++i) {
    sprite.values[0] = i;
    EXPECT_EQ(sprites.Add(sprite), i);
  }
  sprites.Remove(1);
  sprites.Remove(7);
  auto list = sprites.GetSprites();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].nID, 0);
  EXPECT_EQ(list[1].nID, 2);
  EXPECT_EQ(list[1].values[0], 2);
  sprites.Clear();
  EXPECT_EQ(sprites.Add(sprite), 3);
}

} // namespace
