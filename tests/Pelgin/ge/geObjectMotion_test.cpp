// Objects that move, turn, carry and are thrown, through the script
// interface over a loaded world and a running game clock: relative points
// and angles, interpolated moves and their prediction, flight times,
// attachments and their visual positions, and spots.
#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crRandom.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::Point;
using Corvel::StrID;
using Pelgin::GameObject;

// A cart with a hand in front, two seats at equal distance left and right,
// and a state whose hand is behind; a post with an origin spot, so that the
// type exists while the cart has none.
constexpr char kCart[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle">
    <mesh file="cart.gr2"/>
    <bsphere value="0,0,50,100"/>
    <box min="-100,-50,0" max="200,50,80"/>
    <attach name="hand" spot_pos="100,0,50"/>
    <attach name="seat" spot_pos="0,100,0" spot_note="left"/>
    <attach name="seat" spot_pos="0,-100,0"/>
  </state>
  <state id="walk">
    <mesh file="cart.gr2"/>
    <attach name="hand" spot_pos="-100,0,50"/>
  </state>
</entity>)";
constexpr char kPost[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle"><mesh file="post.gr2"/><attach name="origin" spot_pos="0,0,0"/></state>
</entity>)";

// Sack derives from Crate, the other classes from CObject. xyz and corners spread a point or a box
// into plain numbers, which the expected texts show joined by bars, with a missing height as nil.
// near allows a difference of 2 on each axis, for results that pass through rounded trigonometry.
constexpr char kMotionScripts[] = R"(
class("Cart", {"CObject"}, {})
class("Post", {"CObject"}, {})
class("Crate", {"CObject"}, {})
class("Sack", {"Crate"}, {})
class("Shifter", {"CObject"}, {})
FinishObjectClasses()
function xyz(p) return p:x(), p:y(), p:z() end
function corners(b) local lo, hi = b:min(), b:max() return lo:x(), lo:y(), lo:z(), hi:x(), hi:y(), hi:z() end
function near(p, x, y, z)
  local function close(a, b) return a - b <= 2 and b - a <= 2 end
  return close(p:x(), x) and close(p:y(), y) and close(p:z(), z)
end
)";

// Cart and Post carry the entity of their own name, while Shifter starts with the Post entity and
// may change it. Crate and Sack get no entity at all, so they stand for objects without spots, box
// or sphere.
class ObjectMotionTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    LoadEntities();
    // This plain assignment replaces the class flags as a whole, so the extra flag that Shifter
    // gets with |= has to be added after the loop.
    for (const char* pName : {"CObject", "Cart", "Post", "Crate", "Sack", "Shifter"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    // Find looks up what LoadEntities has loaded, so the entities must be read before the classes
    // are tied to them.
    Pelgin::Test::ObjectPools::Class("Cart")->m_pEntity = Pelgin::Entity::Find(StrID("Cart"));
    Pelgin::Test::ObjectPools::Class("Post")->m_pEntity = Pelgin::Entity::Find(StrID("Post"));
    Pelgin::Test::ObjectPools::Class("Shifter")->m_pEntity = Pelgin::Entity::Find(StrID("Post"));
    Pelgin::Test::ObjectPools::Class("Shifter")->m_uClassFlags |= Pelgin::cfShapeshifter;
    Pelgin::InstallEntityLinks();
    Pelgin::RegisterBoxType(L);
    RegisterObjectScripts(kMotionScripts);
  }

  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  // Writes both descriptions to the test disk and reads them back through the t/ path. The default
  // states are registered before the first load, and ResolveAll runs once, after both entities are
  // in.
  void LoadEntities()
  {
    WriteDisk("ents/Cart.ent.xml", kCart);
    WriteDisk("ents/Post.ent.xml", kPost);
    Pelgin::RegisterDefaultStates();
    for (const char* pName : {"Cart", "Post"}) {
      bool bFailed = false;
      Pelgin::Entity::LoadEntity(StrID(pName), (std::string("t/ents/") + pName + ".ent.xml").c_str(), &bFailed);
      ASSERT_FALSE(bFailed) << pName;
    }
    Pelgin::Entity::ResolveAll();
    Pelgin::PublishEntityTables(L);
  }

  int32_t Game() const { return Clock().nGameTime; }
};

// Angles count 21600 to a full turn, so 5400 is a quarter turn, and scales are percentages. The
// object keeps its state from step to step, so the order of the checks matters.
TEST_F(ObjectMotionTest, PointsAndAnglesInTheObjectsFrame)
{
  Run("c = Cart:new() c:SetPos(point(1000, 1000, 50))");
  Obj("c")->m_scale = 200;
  // At 200 percent the offset of 100 becomes 200, so x is 1000 + 200 = 1200. The point has no
  // height of its own, and the result takes the object's 50.
  EXPECT_EQ(Eval("xyz(c:GetRelativePoint(point(100, 0)))"), "1200|1000|50");
  // Kept for the mirror check below: reflecting the object must send the point at y 100 to where y
  // -100 fell before. The angle is put back to 0 first, as both results must come from the same
  // heading.
  std::string before = Eval("xyz(c:GetRelativePoint(point(0, -100, 0)))");
  Run("c:SetAngle(5400)");
  EXPECT_EQ(Eval("xyz(c:GetFaceDir(100))"), "0|100|0");
  // The local x axis now lies along the world's y axis, so the scaled offset of 200 is added to y.
  EXPECT_EQ(Eval("xyz(c:GetRelativePoint(point(100, 0, 0)))"), "1000|1200|50");
  Run("c:SetAngle(0)");
  Obj("c")->SetMirrored(true);
  EXPECT_EQ(Eval("xyz(c:GetRelativePoint(point(0, 100, 0)))"), before);

  struct Case
  {
    const char* pTarget;
    const char* pAngle;
  } angles[] = {{"point(0, 1000)", "10800"}, {"point(1000, 0)", "-5400"}, {"point(1000, 2000)", "5400"}};
  for (const Case& c : angles)
    EXPECT_EQ(Eval(std::string("c:AngleToPoint(") + c.pTarget + ")"), c.pAngle) << c.pTarget;

  EXPECT_EQ(Eval("c:GetOrientation()"), Eval("point(0, 0, 4096), 0"));
  // Offset angles are wrapped into one turn: 21600 is stored as 0, and 25000 as 25000 - 21600 =
  // 3400.
  Run("c:SetOffsetAngle(21600)");
  EXPECT_EQ(Obj("c")->Ex().m_pOffsets->nAngle, 0);
  EXPECT_EQ(Obj("c")->Ex().m_pOffsets->axis, Point(0, 0, 4096));
  Run("c:SetOffsetAngle(25000)");
  EXPECT_EQ(Obj("c")->Ex().m_pOffsets->nAngle, 3400);

  // GetRadius scales the radius of the class: 200 at 150 percent is 300.
  Pelgin::Test::ObjectPools::Class("Cart")->m_nRadius = 200;
  Obj("c")->m_scale = 150;
  EXPECT_EQ(Eval("c:GetRadius(), c:GetMaxRadius()"), "300|150");
  // An argument GetAngle does not take is reported on the console under the function's name, yet
  // the angle is still returned.
  EXPECT_EQ(Eval("c:GetAngle(5)"), "0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetAngle: "), std::string::npos);
}

TEST_F(ObjectMotionTest, DistancesAndVectorsOfTwoObjects)
{
  // The offsets 300 and 400 make a distance of 500. As a has no height yet, the height of 500 on b
  // does not count; with it the result would be about 707.
  Run("a = Cart:new() a:SetPos(point(1000, 1000)) b = Cart:new() b:SetPos(point(1300, 1400, 500))");
  EXPECT_EQ(Eval("a:GetDist(b), a:GetDist(point(1300, 1400)), a:GetDist2D(b)"), "500|500|500");
  // With a height on both ends the vertical part counts: 1700 - 500 = 1200 straight up.
  Run("a:SetPos(point(1000, 1000, 500))");
  EXPECT_EQ(Eval("a:GetDist(point(1000, 1000, 1700)), a:GetVisualDist(b)"), "1200|500");
  EXPECT_EQ(Eval("xyz(a:VectorTo(b))"), "300|400|0");
  // The flat vector has no height at all, which reads as nil and not as 0.
  EXPECT_EQ(Eval("select(3, xyz(a:VectorTo2D(b)))"), "nil");
  EXPECT_EQ(Eval("a:AngleToObject(b) == a:AngleToPoint(point(1300, 1400))"), "true");
  EXPECT_EQ(Eval("a:TestRay(point(0, 0, 0), point(2000, 2000, 0)), a:IsPointOverObject(point(1000, 1000))"),
            "false|false");
  EXPECT_EQ(Eval("a:TestRay(point(0, 0, 0))"), "nil");
}

// The move covers 300 units in 1500 ms, which is 200 units a second. All later numbers follow from
// that speed and from the clock standing at 750 ms, the middle of the move.
TEST_F(ObjectMotionTest, InterpolatedMovesAndTheirPrediction)
{
  Run("c = Cart:new() c:SetPos(point(1000, 1000, 0))");
  int32_t t0 = Game();
  Run("c:SetPos(point(1300, 1000, 0), 1500)");
  EXPECT_EQ(Eval("xyz(c:GetVelocityVector())"), "200|0|0");
  EXPECT_EQ(Eval("c:IsNowMovingOrRotating(), c:TimeToPosInterpolationEnd()"), "true|1500");
  Advance(750);
  ASSERT_EQ(Game() - t0, 750);
  EXPECT_EQ(Eval("xyz(c:GetVisualPos())"), "1150|1000|0");
  // The time argument is an offset from now, so -750 reaches back to the start of the move.
  EXPECT_EQ(Eval("xyz(c:GetVisualPos(-750))"), "1000|1000|0");
  // The precise position is given in tenths of a unit: 1150 becomes 11500.
  EXPECT_EQ(Eval("xyz(c:GetVisualPosPrecise())"), "11500|10000|0");
  // Looking 1500 ms ahead from the middle passes the end of the move. With false the result stops
  // at the target, 1300; with true the motion goes on: 1150 + 200 * 1.5 = 1450.
  EXPECT_EQ(Eval("xyz(c:PredictPos(1500, false))"), "1300|1000|0");
  EXPECT_EQ(Eval("xyz(c:PredictPos(1500, true))"), "1450|1000|0");
  EXPECT_EQ(Eval("xyz(c:PredictPos(100000000, true))"), "9599|1000|0") << "held inside the terrain";
  EXPECT_EQ(Eval("xyz(c:GetVisualPos2D())"), "1150|1000|nil");
  Advance(750);
  EXPECT_EQ(Eval("c:TimeToPosInterpolationEnd(), xyz(c:GetVisualPos())"), "0|1300|1000|0");
  EXPECT_EQ(Eval("xyz(c:GetVelocityVector())"), "200|0|0") << "the last move's velocity";
  EXPECT_EQ(Eval("xyz(Cart:new():GetVelocityVector())"), "0|0|0");
  EXPECT_EQ(Eval("select(3, xyz(c:GetVelocityVector(1)))"), "nil");
}

// A refused SetPos returns nil, prints the failed check and leaves the old position in place. The
// class flag cfOutsider lifts the limit for the same point.
TEST_F(ObjectMotionTest, SetPosRefusesPlacesOutsideTheWorld)
{
  Run("c = Cart:new() c:SetPos(point(1000, 1000))");
  EXPECT_EQ(Eval("c:SetPos(point(-5, 10))"), "nil");
  EXPECT_NE(ConsoleText().find("IsInBounds(*pt)"), std::string::npos);
  EXPECT_EQ(Eval("xyz(c:GetPos())"), "1000|1000|nil");
  Pelgin::Test::ObjectPools::Class("Cart")->m_uClassFlags |= Pelgin::cfOutsider;
  Run("c:SetPos(point(-5, 10))");
  EXPECT_EQ(Eval("xyz(c:GetPos())"), "-5|10|nil");
}

// Expected times come from t = sqrt(2h / g). With the object's gravity at 980, a fall of 490 takes
// sqrt(980 / 980) = 1 second. A result of 0 stands for a flight that cannot happen.
TEST_F(ObjectMotionTest, FlightTimesAndGravity)
{
  Run("c = Cart:new() c:SetPos(point(1000, 1000, 490))");
  EXPECT_EQ(Eval("c:GetGravity()"), "0");
  // Called without a value, SetGravity sets 980.
  Run("c:SetGravity()");
  EXPECT_EQ(Eval("c:GetGravity()"), "980");
  // The results are whole milliseconds from a square root, so a difference of 1 is accepted.
  auto Near = [&](const std::string& call, int32_t nMs) {
    int32_t n = std::stoi(Eval(call));
    EXPECT_LE(std::abs(n - nMs), 1) << call << " = " << n;
  };
  Near("c:GetFallTime(point(1000, 1000, 0))", 1000);
  // An explicit gravity of 0 overrides the object's 980 and selects the same fall as an object
  // without gravity, which works out at 9806: sqrt(980 / 9806) is 0.316 s.
  Near("c:GetFallTime(point(1000, 1000, 0), 0)", 316);
  // The arc rises from 490 to the apex at 980 and drops back to 490, one second each way.
  Near("c:GetHeightTime(point(2000, 1000, 490), 980)", 2000);
  // The apex below the start: the plain fall.
  Near("c:GetHeightTime(point(2000, 1000, 0), 0)", 1000);
  // At 45 degrees to a target on the same level, t = sqrt(2 * distance * tan / g) = sqrt(2 * 490 /
  // 980), again one second.
  Near("c:GetAngleTime(point(1490, 1000, 490), 2700)", 1000);
  // The first target lies above the start, which no fall reaches; the second throw points straight
  // down and so gets no nearer to a target at the side.
  EXPECT_EQ(Eval("c:GetFallTime(point(1000, 1000, 900)), c:GetAngleTime(point(1490, 1000), -5400)"), "0|0");
  Run("c:SetGravity(0) c:SetPos(point(1000, 1000, 4903))");
  // Without gravity on the object the fall follows 9806: 2 * 4903 / 9806 = 1, and for a drop of
  // 100, sqrt(200 / 9806) is 0.143 s.
  Near("c:GetFallTime(point(1000, 1000, 0))", 1000);
  Near("c:GetFallTime(point(1000, 1000, 4803))", 143);
  EXPECT_EQ(Eval("c:GetFallTime()"), "nil");

  // The thrown object flies the arc: at half time it is raised by d^2 g / 8.
  Run("c:SetGravity(980) c:SetPos(point(1000, 1000, 0)) c:SetPos(point(3000, 1000, 0), 2000)");
  // Half of the 2 second flight. The path runs level from 0 to 0, and the arc adds 2 * 2 * 980 / 8
  // = 490 to the height.
  Advance(1000);
  EXPECT_EQ(Eval("xyz(c:GetVisualPos())"), "2000|1000|490");
}

TEST_F(ObjectMotionTest, AttachListsKeepTheirOrderAndRefuseLoops)
{
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0)) "
      "a, b, c = Crate:new(), Crate:new(), Sack:new() "
      "cart:Attach(a, 0) cart:Attach(b, 0) cart:Attach(c, 1)");
  // An object that is not attached reports spot -1, as no real spot has that index.
  EXPECT_EQ(Eval("cart:GetNumAttaches(), a:GetParent() == cart, c:GetAttachSpot(), cart:GetAttachSpot()"),
            "3|true|1|-1");
  Run("a:Detach()");
  // With a gone, index 1 is c and index 2 is b, although b was attached first. Indices start at 1,
  // and one outside the list gives nil.
  EXPECT_EQ(Eval("cart:GetAttach(1) == c, cart:GetAttach(2) == b, cart:GetAttach(0), cart:GetAttach(3)"),
            "true|true|nil|nil");
  // The text holds a single nil, from GetParent: Detach on a free object returns no value and is
  // harmless to call.
  EXPECT_EQ(Eval("a:GetParent(), a:Detach()"), "nil");
  // Without the scripts' class hierarchy a class matches by its name alone.
  EXPECT_EQ(Eval("cart:GetFirstAttach('Sack') == c, #cart:GetAttaches('Crate'), #cart:GetAttaches()"), "true|1|2");
  // Counting the results tells an empty return from a returned nil: no match gives no value at
  // all.
  EXPECT_EQ(Eval("select('#', cart:GetFirstAttach('Cart'))"), "0");

  // Takes out what was printed before, so that the text read below belongs to the refused
  // attaches.
  ConsoleText();
  // The second call would hang cart on its own child b and close a loop. Both must leave cart
  // without a parent and with its two children.
  Run("cart:Attach(cart, 0) b:Attach(cart, 0)");
  EXPECT_EQ(Eval("cart:GetParent(), cart:GetNumAttaches()"), "nil|2");
  std::string text = ConsoleText();
  EXPECT_NE(text.find("Pelgin::l_AttachObject: an object cannot carry itself"), std::string::npos) << text;

  // Moving to another parent leaves the first.
  Run("other = Cart:new() other:SetPos(point(2000, 2000, 0)) other:Attach(b, 0)");
  EXPECT_EQ(Eval("cart:GetNumAttaches(), other:GetNumAttaches()"), "1|1");
  // A done child leaves the list with it.
  Run("__DestroyObject(b)");
  EXPECT_EQ(Eval("other:GetNumAttaches()"), "0");
  // A parent without entity carries nothing.
  Run("a:Attach(c, 0)");
  EXPECT_EQ(Eval("c:GetParent() == cart"), "true");
}

// The child's position is worked out from the parent's place, heading and scale and from the spot;
// the box's own 50, 50 plays no part while it is attached. The hand at 100, 0, 50 puts it at 1100,
// 1000, 50.
TEST_F(ObjectMotionTest, AttachedObjectsAreSeenAtTheirSpots)
{
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0)) box = Crate:new() box:SetPos(point(50, 50, 0)) "
      "cart:Attach(box, 0)");
  EXPECT_EQ(Eval("xyz(box:GetVisualPos())"), "1100|1000|50");
  Run("cart:SetAngle(5400)");
  // A quarter turn swings the hand from +x to +y, and the child turns with it.
  EXPECT_EQ(Eval("box:GetVisualAngle(), box:GetAngle(), xyz(box:GetVisualPos())"), "5400|5400|1000|1100|50");
  int32_t t0 = Game();
  Run("cart:SetPos(point(2000, 1000, 0), 1000)");
  Advance(500);
  ASSERT_EQ(Game() - t0, 500);
  EXPECT_EQ(Eval("xyz(box:GetVisualPos())"), "1500|1100|50");
  EXPECT_EQ(Eval("box:TimeToPosInterpolationEnd()"), "500") << "the topmost parent answers";

  // The orientation is computed once per time: the second call reads the cache.
  GameObject* pBox = Obj("box");
  // Fills the cache for the current time, so that the marker 77 written over it next can only come
  // back if the following call reads the cache.
  Run("box:GetVisualAngle()");
  const_cast<Corvel::Orientation&>(pBox->Ex().m_cachedAttachOrient).angle = 77;
  EXPECT_EQ(Eval("box:GetVisualAngle()"), "77");
  // Moving the clock outdates the cached orientation: the marker is gone and the real angle of
  // 5400 is computed again.
  Advance(500);
  EXPECT_EQ(Eval("box:GetVisualAngle(), xyz(box:GetVisualPos())"), "5400|2000|1100|50");

  // World scale: the parent's times the spot's times the child's own.
  pBox->m_scale = 50;
  // The cart's SetScale(200), the spot's 100 and the box's own 50 multiply as percentages: 2 * 1 *
  // 0.5 gives 100.
  Obj("cart")->m_scale = 100;
  Obj("cart")->SetScale(200);
  EXPECT_EQ(pBox->GetScale(), 100);

  // Taken off, the box stays where it was seen, turned as the spot was.
  Run("box:Detach()");
  // At 200 percent the hand lies 200 out and 100 up, turned toward +y, hence 1200 and 100. The
  // detached box takes that over as its own place.
  EXPECT_EQ(Eval("box:GetAngle(), xyz(box:GetVisualPos())"), "5400|2000|1200|100");

  // A child of an unplaced parent keeps its place until the parent is placed.
  Run("free = Cart:new() sack = Crate:new() sack:SetPos(point(300, 300, 0)) free:Attach(sack, 0)");
  EXPECT_EQ(Eval("xyz(sack:GetVisualPos())"), "300|300|0");
  Run("free:SetPos(point(4000, 4000, 0))");
  EXPECT_EQ(Eval("xyz(sack:GetVisualPos())"), "4100|4000|50");

  // A new state moves the child to the spot of the same name there.
  Run("free:SetState('walk')");
  // The hand of walk lies at x -100, so the child jumps from 4100 to 3900.
  EXPECT_EQ(Eval("xyz(sack:GetVisualPos())"), "3900|4000|50");
}

TEST_F(ObjectMotionTest, ANewEntityRefitsChildrenBySpotName)
{
  // The post's origin is its first spot; the cart's first spot is its hand.
  Run("s = Shifter:new() s:SetPos(point(1000, 1000, 0)) crate = Crate:new() crate:SetPos(point(50, 50, 0)) "
      "s:Attach(crate, s:GetSpotBeginIndex('Origin'))");
  ASSERT_EQ(Eval("crate:GetAttachSpot(), xyz(crate:GetVisualPos())"), "0|1000|1000|0");
  // In the cart's entity the origin is index 1, after the hand. Had the child kept index 0, it
  // would now sit on the hand at 1100, 1000, 50.
  EXPECT_EQ(Eval("s:ChangeEntity('Cart'), s:GetSpotBeginIndex('Origin')"), "true|1");
  EXPECT_EQ(Eval("crate:GetAttachSpot(), xyz(crate:GetVisualPos())"), "1|1000|1000|0");
  EXPECT_EQ(Eval("s:ChangeEntity('Post'), crate:GetAttachSpot(), xyz(crate:GetVisualPos())"), "true|0|1000|1000|0");
}

// The console hooks are plain function pointers, so their lambdas cannot capture a local and
// collect the text here.
std::string s_DebugText;

TEST_F(ObjectMotionTest, SpotRangesNamesAndPicks)
{
  // Every state read from a description has an origin spot; spots sort by
  // name: idle has Hand 0, Origin 1, Seat 2 and 3; walk Hand 4, Origin 5.
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0))");
  // GetSpotRange gives the first and the last index, both included.
  EXPECT_EQ(Eval("cart:GetSpotRange('Seat')"), "2|3");
  EXPECT_EQ(Eval("GetSpotRange('Cart', 'idle', 'Seat')"), "2|3");
  EXPECT_EQ(Eval("cart:GetSpotRange('Origin')"), "1|1");
  // For a type the state lacks, the end lies before the beginning, so a loop from -1 to -2 runs no
  // times.
  EXPECT_EQ(Eval("GetSpotRange('Cart', 'walk', 'Seat')"), "-1|-2");
  EXPECT_EQ(Eval("GetSpotRange('Post', 'walk', 'Origin')"), "-1|-1") << "no such state: the origin loop runs once";
  // GetSpotEndIndex is one past the last spot: the seats are 2 and 3, so it gives 4. For a missing
  // type the -2 becomes -1 in the same way.
  EXPECT_EQ(Eval("cart:GetSpotBeginIndex('Seat'), cart:GetSpotEndIndex('Seat'), GetSpotEndIndex('Cart', 'walk', 'Seat')"),
            "2|4|-1");
  EXPECT_EQ(Eval("cart:HasSpot('Nowhere'), cart:HasSpot('Origin'), cart:HasSpot('Hand')"), "false|true|true");
  EXPECT_EQ(ConsoleText(), "") << "an unknown name is no error for HasSpot";
  // The second value is 4 while the last spot of idle is 3, so it is not an index of that state.
  EXPECT_EQ(Eval("GetAllSpots('Cart', 'idle')"), "0|4");
  EXPECT_EQ(Eval("GetSpotName('Cart', 2), GetSpotAnnotation('Cart', 2), select('#', GetSpotAnnotation('Cart', 3))"),
            "Seat|left|0");
  EXPECT_EQ(Eval("GetSpotsType('Cart', 0) == EntitySpots.Hand, GetSpotScale('Cart', 0), GetEntitySpotPos('Cart', 0)"),
            "true|100|" + Eval("point(100, 0, 50)"));

  // Nearest: equal distances give the lower index; a type the state lacks
  // falls back to the origin spots.
  EXPECT_EQ(Eval("cart:GetNearestSpot('Seat', point(1000, 1000)), cart:GetNearestSpot('Seat', point(900, 900))"),
            "2|3");
  // walk has no seat, so the answer is its origin spot, index 5.
  EXPECT_EQ(Eval("cart:GetNearestSpot('walk', 'Seat', point(0, 0))"), "5");
  // At scale 0 no spot is found, and the scale is restored for the checks that follow.
  Obj("cart")->m_scale = 0;
  EXPECT_EQ(Eval("cart:GetNearestSpot('Seat', point(1000, 1000))"), "-1");
  Obj("cart")->m_scale = 100;

  // Index 24000 names no parent: read as no spot and reported once.
  s_DebugText.clear();
  Corvel::Debug::SetConsoleHooks([](const char* p) { s_DebugText += p; }, [](const char* p) { s_DebugText += p; });
  EXPECT_EQ(Eval("xyz(cart:GetSpotPos(24000))"), "1000|1000|0");
  Run("cart:GetSpotPos(24000) GetSpotScale('Cart', 24000)");
  Corvel::Debug::SetConsoleHooks(nullptr, nullptr);
  // Equal results from the front and the back mean that the message occurs once, though three
  // calls used the bad index. Two failed searches would be equal too, hence the check against npos
  // first.
  size_t uFirst = s_DebugText.find("Invalid spot accessed for entity Cart");
  EXPECT_NE(uFirst, std::string::npos);
  EXPECT_EQ(uFirst, s_DebugText.rfind("Invalid spot accessed for entity Cart"));
}

TEST_F(ObjectMotionTest, RandomSpotsDrawOncePerPick)
{
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0))");
  Corvel::RandomGenMercenneTwister shadow;
  // Counts the draws of a call by seeding a second generator alike. The number the game's
  // generator gives after the call is looked for in the shadow's sequence; after two draws it is
  // the third number there, so two are skipped. The search gives up at 4.
  auto Draws = [&](const std::string& call) {
    Pelgin::GetAsyncRandom().Seed(7);
    shadow.Seed(7);
    std::string result = Eval(call);
    int32_t nNext = Pelgin::GetAsyncRandom().Next();
    int n = 0;
    while (shadow.Next() != nNext && n < 4)
      ++n;
    return result + "/" + std::to_string(n);
  };
  // The single hand still costs a draw, so the two picks make 2. A type the state lacks, as on the
  // next line, costs none.
  EXPECT_EQ(Draws("cart:GetRandomSpot('Hand'), cart:GetRandomSpot('Seat') >= 2"), "0|true/2");
  EXPECT_EQ(Draws("GetRandomSpot('Cart', 'walk', 'Seat')"), "-1/0");
  EXPECT_EQ(Draws("xyz(cart:GetRandomSpotPos('Hand'))"), "1100|1000|50/1");
  Run("post = Post:new() post:SetPos(point(2000, 2000, 0))");
  EXPECT_EQ(Draws("select('#', post:GetRandomSpotPos('walk', 'Seat'))"), "0/0") << "no state: not even an origin";
}

TEST_F(ObjectMotionTest, ObjectsMoveOntoSpotsOfOthers)
{
  // The box has no position yet; the move gives it the spot's place, 1000, 1100, 50, and the
  // cart's heading.
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0)) cart:SetAngle(5400) box = Crate:new()");
  Run("box:SetLocationToObjSpot(cart, 0)");
  EXPECT_EQ(Eval("box:GetAngle(), xyz(box:GetPos())"), "5400|1000|1100|50");
  Run("edge = Cart:new() edge:SetPos(point(9550, 1000, 0))");
  // The hand would lie at 9550 + 100 = 9650, off the map. The move is refused as a whole, so the
  // box keeps its former place.
  EXPECT_EQ(Eval("box:SetLocationToObjSpot(edge, 0)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SetLocationToObjSpot: result"), std::string::npos);
  EXPECT_EQ(Eval("xyz(box:GetPos())"), "1000|1100|50");
  Run("box:SetLocationToRandomObjSpot(cart, EntitySpots.Origin)");
  EXPECT_EQ(Eval("xyz(box:GetPos())"), "1000|1000|0") << "the origin spot";
}

// Face turns the heading toward a point at once, leaving a point straight
// above alone; Face3D also pitches the object so that its front points at
// the target.
TEST_F(ObjectMotionTest, FacingAPointInTheGroundPlaneAndInSpace)
{
  Run("c = Cart:new() c:SetPos(point(1000, 1000, 0))");
  struct Case
  {
    const char* pTarget;
    const char* pAngle;
  } cases[] = {{"point(2000, 1000)", "0"},       {"point(1000, 2000)", "5400"},
               {"point(0, 1000)", "10800"},      {"point(1000, 0)", "16200"},
               {"point(1000, 1000, 900)", "16200"}, {"point(2000, 2000, -300)", "2700"}};
  // The cases share one object and depend on their order: the fifth target is straight above, so
  // it keeps the 16200 left by the fourth. Headings come out from 0 up, so facing -y gives 16200
  // where AngleToPoint gives -5400.
  for (const Case& c : cases) {
    Run((std::string("c:Face(") + c.pTarget + ", 0)").c_str());
    EXPECT_EQ(Eval("c:GetAngle()"), c.pAngle) << c.pTarget;
  }
  EXPECT_EQ(Eval("xyz(c:GetAxis())"), "0|0|4096") << "Face never tilts";
  Run("c:Face3D(point(1000, 3000, 0), 0)");
  EXPECT_EQ(Eval("c:GetAngle(), xyz(c:GetAxis())"), "5400|0|0|4096") << "a level target: heading only";
  // The target is 1000 away and 1000 up, so the front tilts by 45 degrees. A point 1000 ahead then
  // lies 707 out and 707 up, from 1000 to 1707 in x.
  Run("c:Face3D(point(2000, 1000, 1000), 0)");
  EXPECT_EQ(Eval("near(c:GetRelativePoint(point(1000, 0, 0)), 1707, 1000, 707)"), "true")
      << Eval("xyz(c:GetRelativePoint(point(1000, 0, 0)))");
  std::string before = Eval("c:GetAngle(), xyz(c:GetAxis())");
  // With no direction to the target, both heading and axis stay as the tilted step left them.
  Run("c:Face3D(point(1000, 1000, 0), 0)");
  EXPECT_EQ(Eval("c:GetAngle(), xyz(c:GetAxis())"), before) << "its own position changes nothing";
  EXPECT_EQ(Eval("c:Face(point(0, 0)), c:Face3D(point(0, 0))"), "nil|nil") << "the time is required";
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_FacePt: "), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_FacePt3D: "), std::string::npos);
}

// The entity box stays in the object's frame (only a mirror reflects it);
// the bounding sphere moves and grows with the object.
TEST_F(ObjectMotionTest, EntityBoxAndBoundingSphere)
{
  // A turn and a scale of 200 percent are set so that the unchanged box shows it ignores both. The
  // sphere doubles: its centre height goes from 50 to 100 and its radius from 100 to 200.
  Run("c = Cart:new() c:SetPos(point(1000, 1000, 0)) c:SetAngle(5400) box = Crate:new() box:SetPos(point(3000, 2000, 0))");
  Obj("c")->m_scale = 200;
  struct Case
  {
    const char* pCall;
    const char* pExpected;
  } cases[] = {
      {"corners(c:GetEntityBBox())", "-100|-50|0|200|50|80"},
      {"xyz(c:GetBSphere())", "1000|1000|100"},
      {"select(2, c:GetBSphere())", "200"},
      {"xyz(box:GetBSphere())", "3000|2000|0"},
      {"select(2, box:GetBSphere())", "0"},
      {"corners(box:GetEntityBBox())", "0|0|nil|0|0|nil"}, // no entity: a flat empty box
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.pCall), c.pExpected) << c.pCall;
  Obj("c")->SetMirrored(true);
  // The mirror negates x and swaps the ends: -100 to 200 becomes -200 to 100.
  EXPECT_EQ(Eval("corners(c:GetEntityBBox())"), "-200|-50|0|100|50|80");
  EXPECT_EQ(Eval("c:GetEntityBBox(1), c:GetBSphere(1)"), "nil|nil");
}

// The spot is drawn from the named state, not the other object's own one;
// a type the state lacks falls back to the other object's position, and a
// spot off the map refuses the move.
TEST_F(ObjectMotionTest, ObjectsMoveOntoASpotOfAGivenState)
{
  // The cart itself stays in idle throughout, so a result of 900 for the hand can only come from
  // walk, where it lies at x -100.
  Run("cart = Cart:new() cart:SetPos(point(1000, 1000, 0)) box = Crate:new()");
  struct Case
  {
    const char* pState;
    const char* pType;
    const char* pPos;
  } cases[] = {{"walk", "Hand", "900|1000|50"}, {"idle", "Hand", "1100|1000|50"}, {"walk", "Seat", "1000|1000|0"}};
  for (const Case& c : cases) {
    Run((std::string("box:SetLocationToRandomObjStateSpot(cart, EntityStates.") + c.pState + ", EntitySpots." +
         c.pType + ")")
            .c_str());
    EXPECT_EQ(Eval("xyz(box:GetPos())"), c.pPos) << c.pState << " " << c.pType;
  }
  // The same object at 9550 is refused for the hand of idle, at 9650, and accepted for the hand of
  // walk, at 9450.
  Run("edge = Cart:new() edge:SetPos(point(9550, 1000, 0))");
  EXPECT_EQ(Eval("box:SetLocationToRandomObjStateSpot(edge, EntityStates.idle, EntitySpots.Hand)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SetLocationToRandomObjStateSpot: result"), std::string::npos);
  Run("box:SetLocationToRandomObjStateSpot(edge, EntityStates.walk, EntitySpots.Hand, 1000)");
  EXPECT_EQ(Eval("xyz(box:GetPos())"), "9450|1000|50") << "the target at once, the visual position on its way";
}

} // namespace
