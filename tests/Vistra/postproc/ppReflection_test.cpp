// Reflection and refraction targets, the skip rule and the mirrored view.
#include <gtest/gtest.h>

#include "Vistra/postproc/ppReflection.h"
#include "ppTestFakes.h"

using namespace Vistra;
using Corvel::Vec3F;

namespace {

// Checks the reflection and refraction helpers in four steps: the sizes worked out from
// percentages, the targets made from settings, the choice of frames to draw, and the mirrored
// camera with its clip plane. FakeTargets stands in for the device, with the main target in slot
// 0, so target handles serve as indexes into its table. The skip and mirror tests need no targets
// and check returned values alone.
TEST(ReflectionSizes, PercentagesRoundUpToMultiplesOfFour)
{
  // The percentage is cut to a whole number before rounding up: 31% of 801 is 248.31, which
  // becomes 248 and stays there, while 33% of 1280 is 422 and becomes 424. The small size is a
  // quarter of the rounded one. Refraction is not rounded, so 33% of 601 stays 198.
  struct Case
  {
    int32_t W, H, p, q, w, h, sw, sh, rw, rh;
  } cases[] = {
    {1280, 720, 30, 50, 384, 216, 96, 54, 640, 360},
    {1280, 720, 33, 50, 424, 240, 106, 60, 640, 360},
    {801, 601, 31, 33, 248, 188, 62, 47, 264, 198},
  };
  for (const Case& k : cases) {
    ReflectionSizes s = ComputeReflectionSizes(k.W, k.H, k.p, k.q);
    EXPECT_EQ(s.nWidth, k.w);
    EXPECT_EQ(s.nHeight, k.h);
    EXPECT_EQ(s.nSmallWidth, k.sw);
    EXPECT_EQ(s.nSmallHeight, k.sh);
    EXPECT_EQ(s.nRefrWidth, k.rw);
    EXPECT_EQ(s.nRefrHeight, k.rh);
  }
}

TEST(ReflectionTargets, MadeLinkedAndRemadeWhenSettingsChange)
{
  Vistra::Test::FakeTargets targets(1280, 720);
  ReflectionTargets r(targets);
  ReflectionSettings s;
  EXPECT_TRUE(r.EnsureReflection(s));
  EXPECT_FALSE(r.EnsureReflection(s)); // unchanged: kept
  // This reference is good only until the next target is made, as the table is a vector that may
  // then move its entries.
  const auto& big = targets.targets[size_t(r.Reflection())];
  EXPECT_EQ(big.name, "reflection");
  EXPECT_EQ(big.format, vd3d::D3DFMT_X8R8G8B8);
  EXPECT_EQ(big.nLinked, 0);
  EXPECT_EQ(targets.targets[size_t(r.Small())].nLinked, r.Reflection());
  EXPECT_EQ(targets.targets[size_t(r.Temp())].nLinked, r.Small());
  EXPECT_EQ(targets.targets[size_t(r.Temp())].name, "reflection_small (temp)");

  int32_t nOld[3] = {r.Reflection(), r.Small(), r.Temp()};
  // A changed setting must delete all three old targets, not only the first, or the count below
  // would exceed three.
  s.bDeferred = true;
  EXPECT_TRUE(r.EnsureReflection(s));
  for (int32_t n : nOld)
    EXPECT_FALSE(targets.targets[size_t(n)].bAlive);
  EXPECT_EQ(targets.Alive(), 3u);

  targets.targets[0].w = 1000; // the main target changed size
  EXPECT_TRUE(r.EnsureReflection(s));
  EXPECT_EQ(targets.targets[size_t(r.Reflection())].w, 300);

  EXPECT_TRUE(r.EnsureRefraction(s));
  EXPECT_EQ(targets.targets[size_t(r.Refraction())].format, vd3d::D3DFMT_R5G6B5);
  EXPECT_EQ(targets.targets[size_t(r.Refraction())].nLinked, -1);
  s.bReflection = s.bRefraction = false;
  r.EnsureReflection(s);
  r.EnsureRefraction(s);
  EXPECT_EQ(r.Reflection(), -1);
  EXPECT_EQ(r.Refraction(), -1);
  EXPECT_EQ(targets.Alive(), 0u);
}

// With a skip of 3, calls 0, 3 and 6 draw. The last call would be a skipped one, so only the move
// from x = 10 to 500, beyond the distance of 100, makes it draw.
TEST(ReflectionSkip, StillCameraKeepsTheReflectionForSkippedFrames)
{
  const Vec3F pos{10, 20, 30}, still{0, 0, 0};
  ReflectionSkip every;
  for (uint32_t t = 0; t < 5; ++t)
    EXPECT_TRUE(every.ShouldDraw(pos, still, t * 16, 0, 100));

  ReflectionSkip skip;
  std::vector<bool> drawn;
  for (uint32_t t = 0; t < 7; ++t)
    drawn.push_back(skip.ShouldDraw(pos, still, t * 16, 3, 100));
  EXPECT_EQ(drawn, (std::vector<bool>{true, false, false, true, false, false, true}));
  // A camera that moved further than the distance draws at once.
  EXPECT_TRUE(skip.ShouldDraw({500, 20, 30}, still, 200, 3, 100));
}

// The mirror plane lies half a unit above the water: with h = 10, an eye at 30 goes to -9, and
// their midpoint is 10.5. The clip plane cuts at that same height.
TEST(ReflectionMirror, MirroredCameraAndClipPlaneKeepWhatIsAboveTheWater)
{
  const float h = 10;
  Vec3F eye = MirrorPosition({5, 6, 30}, h);
  EXPECT_FLOAT_EQ(eye.z, 2 * h + 1 - 30);
  Corvel::Mat4F o = MirrorOrientation(Corvel::Mat4RotationX(0.3f));
  EXPECT_FLOAT_EQ(o.m[1][2], -Corvel::Mat4RotationX(0.3f).m[1][2]);

  Corvel::Mat4F view = Corvel::Mat4LookAtLH(eye, {5, 60, h}, {0, 0, 1});
  Corvel::Mat4F vp = Corvel::Mat4Multiply(view, Corvel::Mat4PerspectiveFovLH(1.0f, 1.5f, 1.0f, 1000.0f));
  // The plane is in clip space, so points go through vp before the dot product; its sign needs no
  // division by w.
  Corvel::PlaneF clip = ReflectionClipPlane(h, 0, vp);
  for (float z : {h + 3.0f, h + 0.6f, h + 0.4f, h - 4.0f}) {
    Corvel::Vec4F c = Corvel::Vec4Transform({5, 50, z, 1}, vp);
    float side = clip.a * c.x + clip.b * c.y + clip.c * c.z + clip.d * c.w;
    EXPECT_EQ(side > 0, z > h + 0.5f) << z;
  }
}

} // namespace
