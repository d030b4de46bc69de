// Fades and interpolation of game objects. Without a game session every
// object's clock reads 0, so the periods below are placed around 0.
#include "Pelgin/ge/geTestWorld.h"

using namespace Pelgin;
using Corvel::Point;

namespace {

// Checks what game objects report while their angle, axis, opacity, colour and alpha reference
// change over a period. The tests write start values and periods into the extension record, or go
// through a setter, and then ask for the value at chosen times. Moving supplies a record of the
// object's own and a valid previous position, because angle and position interpolation count as
// off while m_ptPrevPos is InvalidPos.
class FadeTest : public GeTest
{
protected:
  GameObject* Moving()
  {
    GameObject* pObject = Make();
    EXPECT_TRUE(pObject->GetEx());
    pObject->m_pEx->m_ptPrevPos = Point(0, 0, 0);
    return pObject;
  }
};

} // namespace

TEST_F(FadeTest, AngleTakesTheShortWayRound)
{
  GameObject* pObject = Moving();
  // A full turn is 21600, so the short way from 21500 to 100 is 200 forwards. A quarter of the
  // period adds 50; half of it adds 100 and wraps to 0.
  pObject->m_pEx->m_PrevOrientation.angle = 21500;
  pObject->m_angle = 100;
  pObject->m_pEx->m_timeAngle = 1000;
  pObject->m_pEx->m_timeAngleDelta = 100;
  EXPECT_EQ(pObject->GetAngleAtTime(1050), 0);
  EXPECT_EQ(pObject->GetAngleAtTime(1025), 21550);
  EXPECT_EQ(pObject->GetAngleAtTime(900), 21500) << "held at the start";
  EXPECT_EQ(pObject->GetAngleAtTime(5000), 100);
  pObject->m_pEx->m_ptPrevPos = InvalidPos;
  EXPECT_EQ(pObject->GetAngleAtTime(1050), 100) << "no motion state";
}

TEST_F(FadeTest, AxisBetweenOppositeAxesJumpsToTheCurrentOne)
{
  GameObject* pObject = Moving();
  // This axis is exactly opposite the current (0, 0, 4096). Halfway between them the blend would
  // be the zero vector, which has no direction.
  pObject->m_pEx->m_PrevOrientation = Corvel::Orientation{0, 0, -4096, 0};
  pObject->m_pEx->m_timeAxis = 0;
  pObject->m_pEx->m_timeAxisDelta = 1000;
  EXPECT_EQ(pObject->GetAxisAtTime(500), Point(0, 0, 4096));
  // At a right angle the halfway axis lies at 45 degrees: 4096 * 0.7071 is about 2896 in both x
  // and z, give or take integer rounding.
  pObject->m_pEx->m_PrevOrientation = Corvel::Orientation{4096, 0, 0, 0};
  Point half = pObject->GetAxisAtTime(500);
  EXPECT_NEAR(half.x, 2896, 4);
  EXPECT_NEAR(half.z, 2896, 4);
  EXPECT_EQ(pObject->GetAxisAtTime(0), Point(4096, 0, 0));
}

TEST_F(FadeTest, OpacityRunsOnItsLineAndColourHoldsItsStart)
{
  GameObject* pObject = Make();
  // Opacity falls from 100 to 0 between 1000 and 2000, one percent per 10 ms, so 100 ms before the
  // start the line stands at 110.
  pObject->SetOpacity(0, 1000, 1000);
  EXPECT_EQ(pObject->GetOpacityAt(1500), 50);
  EXPECT_EQ(pObject->GetOpacityAt(900), 110) << "before the start the line goes on";
  EXPECT_EQ(pObject->GetOpacityAt(2000), 0);
  EXPECT_TRUE(pObject->m_gameFlags & gofFading);
  EXPECT_TRUE(pObject->m_gameFlags & gofDirtyVisuals);
  // Just the target changes: the line now runs from 100 at 1000 to 60 at 2000 and passes 80 at
  // 1500.
  pObject->SetOpacity(60, 1500, 0);
  EXPECT_EQ(pObject->GetOpacityAt(1500), 80) << "a zero duration keeps the running period";
  pObject->SetColorModifier(0x000000, 1000, 1000);
  // Channels start at 0x64 (100) and are at 0x32 (50) halfway. The top byte is 0xff until the
  // period is over.
  EXPECT_EQ(pObject->GetColorModifier(500), 0xff646464u) << "the start colour, marked as fading";
  EXPECT_EQ(pObject->GetColorModifier(1500), 0xff323232u);
  EXPECT_EQ(pObject->GetColorModifier(2500), 0x000000u);
}

TEST_F(FadeTest, AlphaReferenceFadesOnTheObjectsClock)
{
  GameObject* pObject = Make();
  EXPECT_EQ(pObject->GetAlphaRef(), 0);
  ASSERT_TRUE(pObject->GetEx());
  uint32_t* pWords = pObject->m_pEx->m_packed;
  // The period from -100 to 100 puts the clock's 0 in the middle, so 0 to 200 reads as 100.
  pWords[kAlphaRefStart] = uint32_t(-100);
  pWords[kAlphaRefEnd] = 100;
  pWords[kAlphaRefStartValue] = 0;
  pWords[kAlphaRefTarget] = 200;
  EXPECT_EQ(pObject->GetAlphaRef(), 100);
  pObject->SetAlphaRef(50, 0);
  EXPECT_EQ(pObject->GetAlphaRef(), 50);
  pObject->m_pClass = Class("Glass");
  pObject->m_pClass->m_uClassFlags = cfAlphaRefAnim;
  pObject->SetAlphaRef(150, 400);
  EXPECT_TRUE(pObject->m_gameFlags & gofFading);
  pObject->SetAlphaRef(150, 0);
  // The flag is recomputed here; with a zero duration no fade is left to keep it set.
  pObject->UpdateFadeFlag();
  EXPECT_FALSE(pObject->m_gameFlags & gofFading);
}

TEST_F(FadeTest, InterpolationEndsAreAnsweredByTheRoot)
{
  GameObject* pRoot = Moving();
  GameObject* pChild = Moving();
  pRoot->m_pEx->m_attaches.push_back(pChild);
  pChild->m_pEx->m_pParent = pRoot;
  // Ends are start plus duration, measured from time 0: -50 + 100 = 50 for the position, -300 +
  // 900 = 600 for the axis. The child's own 5000 must not show up.
  pRoot->m_pEx->m_timePos = -50;
  pRoot->m_pEx->m_timePosDelta = 100;
  pRoot->m_pEx->m_timeAxis = -300;
  pRoot->m_pEx->m_timeAxisDelta = 900;
  pChild->m_pEx->m_timePosDelta = 5000;
  EXPECT_EQ(pChild->GetTimeToPosInterpolationEnd(), 50);
  EXPECT_EQ(pChild->GetTimeToAngleInterpolationEnd(), 0);
  EXPECT_EQ(pChild->GetTimeToAxisInterpolationEnd(), 600);
  EXPECT_EQ(pChild->GetLatestInterpolationEnd(), 600);
  pRoot->m_pEx->m_ptPrevPos = InvalidPos;
  EXPECT_EQ(pChild->GetTimeToPosInterpolationEnd(), 0);
}

TEST_F(FadeTest, EffectiveOpacityMultipliesAlongTheParents)
{
  GameObject* pRoot = Moving();
  GameObject* pChild = Moving();
  pChild->m_pEx->m_pParent = pRoot;
  // 50% of 90% is 45. In view 1 the root's 80% comes on top: 50 * 80% = 40, and 90% of that is 36.
  pRoot->SetOpacity(50, 0, 0);
  pRoot->SetViewOpacity(1, 80);
  pChild->SetOpacity(90, 0, 0);
  EXPECT_EQ(pChild->GetEffectiveOpacity(0, 0), 45);
  EXPECT_EQ(pChild->GetEffectiveOpacity(1, 0), 36);
}

TEST(FadeGroups, ElevenGroupsAndNeutralValuesOutside)
{
  const int32_t distances[3] = {100, 200, 300};
  SetFadeGroupPercent(10, 150);
  SetFadeGroupDistances(10, distances);
  SetFadeGroupPercent(11, 70);
  SetFadeGroupDistances(-1, distances);
  int32_t out[3];
  GetFadeGroupDistances(10, out);
  EXPECT_EQ(out[2], 300);
  EXPECT_EQ(GetFadeGroupPercent(10), 150);
  EXPECT_EQ(GetFadeGroupPercent(11), 100);
  GetFadeGroupDistances(-1, out);
  EXPECT_EQ(out[0], 0);
  // The groups belong to no object or fixture, so group 10 is set back to zeros rather than left
  // with this test's values.
  SetFadeGroupPercent(10, 0);
  const int32_t zero[3] = {0, 0, 0};
  SetFadeGroupDistances(10, zero);
}
