// The bounce controller: steps against the ground and block-pass
// triangles, the time a contact uses, rest, and the 56-byte blob.
#include "Pelgin/surfaces/srfBounceController.h"

#include <gtest/gtest.h>

#include "common/testCollideWorld.h"

using Corvel::Point;
using Corvel::Vec3F;
using Pelgin::BounceController;

namespace {

// Each test sets the crate's position and builds a controller of its own, passing velocity,
// gravity, damping, the share of speed lost at a bounce and the step in seconds.
class Bounce : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    Pelgin::LuaRegisterBounceController(L);
    m_pThrown = Place("crate", Point(3000, 3000, 1500));
  }
  // A flat block-pass triangle under every object of the class.
  void FlatTriangles()
  {
    // Surfaces belong to the class, so objects placed before and after this call carry the
    // triangle, at their own height.
    AddSurfaces(Pelgin::stBlockPass, {Triangle(Point(-300, -300, 0), Point(300, -300, 0), Point(0, 300, 0))});
  }
  Pelgin::GameObject* m_pThrown = nullptr;
};

} // namespace

TEST_F(Bounce, AContactUsesItsShareOfTheStepAndReflectsTheMotion)
{
  m_pThrown->SetPosNow(Point(3000, 3000, 1100));
  // The full step would fall 1000 x 0.25 = 250, but the ground is 100 below. Contact comes after
  // 100 / 1000 = 0.1 seconds, and the remaining 0.15 is left to the caller.
  BounceController c(m_pThrown, Vec3F{0, 0, -1000}, 0.0f, 0.0f, 0.5f, 0.25f);
  Point out;
  float t = 0.0f;
  EXPECT_FALSE(c.Simulate(out, t));
  EXPECT_EQ(out, Point(3000, 3000, 1000));
  EXPECT_NEAR(t, 0.1f, 1e-5f) << "40 % of the step";
  EXPECT_NEAR(c.m_Velocity.z, 500.0f, 0.01f) << "reflected, half the speed lost";
  EXPECT_EQ(c.m_bBounced, 1);
  // Gravity and damping act only over the time used.
  m_pThrown->SetPosNow(Point(3000, 3000, 1100));
  // Over the 0.1 seconds used, damping leaves 1 - 1.0 x 0.1 = 0.9 of the speed and gravity takes
  // 1000 x 0.1 = 100. Charging the whole step would take 250.
  BounceController g(m_pThrown, Vec3F{0, 0, -1000}, 1000.0f, 1.0f, 0.0f, 0.25f);
  g.Simulate(out, t);
  EXPECT_NEAR(t, 0.1f, 1e-4f);
  // Speed at the contact: |(0, 0, -1000 + 1000 x 0.15)| = 850, then damping 0.9 and gravity 100.
  EXPECT_NEAR(g.m_Velocity.z, 850.0f * 0.9f - 100.0f, 0.5f);
}

TEST_F(Bounce, RestIsASpeedBelowFifty)
{
  BounceController slow(m_pThrown, Vec3F{49, 0, 0}, 0.0f, 0.0f, 0.0f, 0.1f);
  BounceController fast(m_pThrown, Vec3F{51, 0, 0}, 0.0f, 0.0f, 0.0f, 0.1f);
  Point out;
  float t = 0.0f;
  // True means at rest. The step is still carried out in full: 49 x 0.1 = 4.9, which is cut to 4
  // in the position.
  EXPECT_TRUE(slow.Simulate(out, t));
  EXPECT_FLOAT_EQ(t, 0.1f);
  EXPECT_EQ(out, Point(3004, 3000, 1500));
  EXPECT_FALSE(fast.Simulate(out, t));
}

TEST_F(Bounce, TheNearerOfTwoTrianglesWinsWhateverTheOrder)
{
  FlatTriangles();
  for (int nOrder = 0; nOrder < 2; ++nOrder) {
    // Each order at its own place, far from the other.
    const int32_t x = 3000 + 3000 * nOrder;
    // The two heights swap places between the rounds, so a search that kept the first or the last
    // triangle found would fail one of them.
    const int32_t z1 = nOrder ? 1300 : 1200, z2 = nOrder ? 1200 : 1300;
    Place("a", Point(x, 3000, z1));
    Place("b", Point(x, 3000, z2));
    m_pThrown->SetPosNow(Point(x, 3000, 1500));
    // The step reaches 1000 x 0.5 = 500 down and so crosses both triangles. The upper one is 200
    // away, hence 0.2 seconds.
    BounceController c(m_pThrown, Vec3F{0, 0, -1000}, 0.0f, 0.0f, 0.0f, 0.5f);
    Point out;
    float t = 0.0f;
    c.Simulate(out, t);
    EXPECT_EQ(out, Point(x, 3000, 1300)) << nOrder;
    EXPECT_NEAR(t, 0.2f, 1e-5f);
  }
}

TEST_F(Bounce, TheBlobCarriesTheStateAcrossASave)
{
  FlatTriangles();
  Place("floor", Point(3000, 3000, 1200));
  // The first step covers more than the 300 down to the floor, so the state saved below is one
  // after a bounce, not the constructor's values.
  BounceController c(m_pThrown, Vec3F{100, 0, -1000}, 980.0f, 0.1f, 0.3f, 0.4f);
  Point out;
  float t = 0.0f;
  c.Simulate(out, t);
  ASSERT_EQ(c.m_bBounced, 1);
  const std::string blob = c.Save();
  ASSERT_EQ(blob.size(), 56u);
  // Without an object and with zeros throughout, the copy can match the original only through what
  // the blob holds, position included.
  BounceController copy(nullptr, Vec3F{}, 0.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(copy.Restore(blob));
  Point a, b;
  float ta = 0.0f, tb = 0.0f;
  EXPECT_EQ(c.Simulate(a, ta), copy.Simulate(b, tb));
  EXPECT_EQ(a, b);
  EXPECT_EQ(ta, tb);
  // The size must be exactly 56, so both 55 and 57 bytes are refused.
  EXPECT_FALSE(copy.Restore(blob.substr(1)));
  EXPECT_FALSE(copy.Restore(blob + "x"));
}

TEST_F(Bounce, TheScriptFace)
{
  // Scripts give the step in milliseconds: with nothing in the way upward, the 33 comes back whole
  // as the third result of Simulate.
  Run("c = CreateBounceController(crate, point(0, 0, 1000), 980, 0, 500, 33)");
  EXPECT_EQ(Eval("type(c), getmetatable(c) == GetBounceControllerMeta(), c:GetVelocity():z()"), "userdata|true|1000");
  // The object is returned beside the blob, not inside it, and has to be handed back to
  // UnpersistBounceController.
  Run("o, blob = c:GetPersistInfo()");
  EXPECT_EQ(Eval("show(o), #blob"), "crate|56");
  Run("d = UnpersistBounceController(crate, blob)");
  EXPECT_EQ(Eval("select('#', c:Simulate()), select(3, c:Simulate()) == select(3, d:Simulate()), "
                 "select(3, d:Simulate())"),
            "3|true|33");
  // A missing object yields no results at all, which select counts as 0, while a blob of the wrong
  // size or missing arguments yield nil.
  EXPECT_EQ(Eval("select('#', UnpersistBounceController(false, blob)), UnpersistBounceController(crate, 'abc'), "
                 "CreateBounceController(crate, point(0, 0, 1))"),
            "0|nil|nil");
  // Called with a dot, Simulate gets 5 as its self and must raise a type error instead of using it
  // as a controller.
  EXPECT_NE(Results("c.Simulate(5)").find("'BounceController' expected"), std::string::npos);
}
