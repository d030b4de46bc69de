// What the scene hands the post-processing parameter block each frame: the
// frame's game time, the depth-of-field values at that time and the sun
// turned into the main view's space.
#include <gtest/gtest.h>

#include <cmath>

#include "Vistra/postproc/ppShaderData.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

TEST(PostSceneValues, DepthOfFieldFollowsTheGameTimeOfTheFrame)
{
  SceneFrame frame;
  frame.params.SetParam("NearFocusDistance", 0, 200, 0, 0);
  frame.params.SetParam("NearDefocusDistance", 0, 100, 0, 0);
  frame.params.SetParam("FarFocusDistance", 0, 3000, 0, 0);
  frame.params.SetParam("FarDefocusDistance", 0, 5000, 0, 0);
  frame.params.SetParam("NearDefocusStrength", 0, 40, 0, 0);
  // A ramp from 0 to 100 over a second: half way at 1500 ms.
  frame.params.SetParam("FarDefocusStrength", 0, 100, 1000, 1000);

  PostStageValues v;
  FillPostSceneValues(v, frame, 1500);
  EXPECT_EQ(v.uGameTime, 1500u);
  EXPECT_EQ(v.nNearFocusDistance, 200);
  EXPECT_EQ(v.nNearDefocusDistance, 100);
  EXPECT_EQ(v.nFarFocusDistance, 3000);
  EXPECT_EQ(v.nFarDefocusDistance, 5000);
  EXPECT_EQ(v.nNearDefocusStrength, 40);
  EXPECT_EQ(v.nFarDefocusStrength, 50);
}

TEST(PostSceneValues, SunIsRotatedIntoTheViewAndTakesItsStrength)
{
  SceneFrame frame;
  frame.stdParams.SetVector(kVecSunDirWorld, Corvel::Vec4F{1, 0, 0, 0});
  frame.stdParams.SetFloat(kScSunBeamsStrength, 0.7f);
  // A view turned a quarter about y, moved away: only its rotation counts.
  Corvel::Mat4F view = Corvel::Mat4RotationY(-1.5707964f);
  view.m[3][0] = 50, view.m[3][1] = 60, view.m[3][2] = 70;
  frame.mainView.view = view;
  frame.mainView.proj.m[2][3] = 1; // a projection's w = z column

  PostStageValues v;
  FillPostSceneValues(v, frame, 0);
  const Corvel::Vec3F expect = Corvel::Vec3TransformNormal(Corvel::Vec3F{1, 0, 0}, view);
  EXPECT_NEAR(v.sunViewDir[0], expect.x, 1e-5f);
  EXPECT_NEAR(v.sunViewDir[1], expect.y, 1e-5f);
  EXPECT_NEAR(v.sunViewDir[2], expect.z, 1e-5f);
  EXPECT_GT(std::fabs(v.sunViewDir[2]), 0.9f); // the x axis now points along the view's z
  EXPECT_EQ(v.sunViewDir[3], 0.0f);
  EXPECT_EQ(v.projection[2 * 4 + 3], 1.0f);
  EXPECT_FLOAT_EQ(v.fSunBeamStrength, 0.7f);
}
