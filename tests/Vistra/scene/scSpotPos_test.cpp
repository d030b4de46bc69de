// Spot positions through a bone of the drawn mesh.
#include "Vistra/scene/scSpotPos.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Vistra/queue/rqRenderObj.h"

namespace {

using namespace Vistra;

// One bone, "Hand_R", translated and turned a quarter about z (x to y).
struct OneBone final : IRenderObj
{
  const Bounds& GetLocalBounds() override { return m_Local; }
  int32_t GetBoneIndex(const Corvel::StrID* pName) override
  {
    return pName && *pName == Corvel::StrID("Hand_R") ? 0 : -1;
  }
  void GetBoneMatrix(int32_t, float* pOut) override
  {
    // Rows of the 4x4 [[0,1,0,0],[-1,0,0,0],[0,0,1,0],[t,1]] as its columns.
    const float kRows[12] = {0, -1, 0, t[0], 1, 0, 0, t[1], 0, 0, 1, t[2]};
    std::copy(kRows, kRows + 12, pOut);
  }
  float t[3] = {1, 2, 3};
  float m_Local[4] = {};
};

Corvel::Mat4F Translation(float x, float y, float z)
{
  Corvel::Mat4F m = Corvel::Mat4Identity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

class SpotPos : public ::testing::Test
{
protected:
  void SetUp() override
  {
    block.T[0] = 10, block.T[1] = 20, block.T[2] = 0;
    block.fScale = 2;
    inner.AddRef();
  }
  OneBone inner;
  ObjectTransform block;
  Corvel::Point out;
};

TEST_F(SpotPos, ASpotAtTheBoneOriginSitsOnTheBone)
{
  ASSERT_TRUE(SpotPosition(&inner, block, Corvel::Mat4Identity(), Corvel::StrID("Hand_R"), false, out));
  EXPECT_EQ(Corvel::Point(100, 200, 300), out);
}

TEST_F(SpotPos, TheBoneTurnsTheSpotOffsetAndTheBlockPlacesIt)
{
  Corvel::Mat4F spot = Translation(1, 0, 0); // 1 m along the bone's x, which points along y
  ASSERT_TRUE(SpotPosition(&inner, block, spot, Corvel::StrID("Hand_R"), false, out));
  EXPECT_EQ(Corvel::Point(100, 300, 300), out);
  // In the world: scaled by 2 and moved by (10, 20, 0) m.
  ASSERT_TRUE(SpotPosition(&inner, block, spot, Corvel::StrID("Hand_R"), true, out));
  EXPECT_EQ(Corvel::Point(1200, 2600, 600), out);
  // The bone moves; the spot follows.
  inner.t[0] = 5;
  ASSERT_TRUE(SpotPosition(&inner, block, spot, Corvel::StrID("Hand_R"), false, out));
  EXPECT_EQ(Corvel::Point(500, 300, 300), out);
}

TEST_F(SpotPos, UnbonedAndMissingAnswers)
{
  Corvel::Mat4F spot = Translation(0.5f, 0, 1);
  EXPECT_TRUE(SpotPosition(&inner, block, spot, Corvel::StrID(), false, out));
  EXPECT_EQ(Corvel::Point(50, 0, 100), out);
  EXPECT_FALSE(SpotPosition(&inner, block, spot, Corvel::StrID("Foot_L"), false, out));
  EXPECT_EQ(Corvel::Point(50, 0, 100), out);
  EXPECT_FALSE(SpotPosition(nullptr, block, spot, Corvel::StrID(), true, out));
  EXPECT_EQ(Corvel::Point(-1, -1, Corvel::InvalidZ), out);
}

} // namespace

// The drawn rotation of a spot: the bone's quarter turn about z, then the
// block's own turn; the block's scale plays no part.
TEST_F(SpotPos, RotationFollowsTheBoneAndTheBlock)
{
  struct Case
  {
    float fBlockTurn; // radians about z
    Corvel::Point axis;
    int32_t nAngle;
  } cases[] = {{0.0f, {0, 0, 100}, 5400}, {float(M_PI / 2), {0, 0, 100}, 10800}, {-float(M_PI / 2), {0, 0, 0}, 0}};
  for (const Case& c : cases) {
    const Corvel::Mat4F turn = Corvel::Mat4RotationZ(c.fBlockTurn);
    for (int r = 0; r < 3; ++r) {
      block.X[r] = turn.m[0][r];
      block.Y[r] = turn.m[1][r];
      block.Z[r] = turn.m[2][r];
    }
    Corvel::Point axis;
    int32_t nAngle = -1;
    ASSERT_TRUE(SpotRotation(&inner, block, Translation(0.5f, 0, 0), Corvel::StrID("Hand_R"), false, axis, nAngle));
    EXPECT_NEAR(c.nAngle, nAngle, 1) << c.fBlockTurn;
    if (c.nAngle) {
      EXPECT_EQ(c.axis, axis) << c.fBlockTurn;
    }
  }
}

TEST_F(SpotPos, RotationLeavesUnbonedAndMissingBonesToTheEntity)
{
  Corvel::Point axis{7, 7, 7};
  int32_t nAngle = 7;
  EXPECT_FALSE(SpotRotation(&inner, block, Corvel::Mat4Identity(), Corvel::StrID(), false, axis, nAngle));
  EXPECT_FALSE(SpotRotation(&inner, block, Corvel::Mat4Identity(), Corvel::StrID("Foot_L"), false, axis, nAngle));
  EXPECT_FALSE(SpotRotation(nullptr, block, Corvel::Mat4Identity(), Corvel::StrID("Hand_R"), false, axis, nAngle));
  EXPECT_EQ(Corvel::Point(7, 7, 7), axis);
  EXPECT_EQ(7, nAngle);
}

TEST(SpotQuaternion, ScaledRowsGiveTheUnitRotation)
{
  const Corvel::Mat4F m =
      Corvel::Mat4Multiply(Corvel::Mat4Scaling(3, 3, 3), Corvel::Mat4RotationAxis({1.0f, 0.0f, 0.0f}, 2.5f));
  const Corvel::Vec4F q = MatrixQuaternion(m);
  EXPECT_NEAR(std::sin(1.25f), q.x, 1e-5f);
  EXPECT_NEAR(0.0f, q.y, 1e-5f);
  EXPECT_NEAR(std::cos(1.25f), q.w, 1e-5f);
}
