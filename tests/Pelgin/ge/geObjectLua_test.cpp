// The game-object script interface over a loaded world: placement, the
// constructor's record, destruction and validity, setters, copies, groups,
// searches, the script-table readers and the constants.
#include "Pelgin/ge/geObjectLua.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

TEST_F(ObjectLuaTest, PlaceAndInit2TakesItsDefaults)
{
  GameObject* p = Placed("PlaceAndInit2('House', 1000, 2000)");
  ASSERT_NE(p, nullptr);
  // Left-out arguments become no height, angle 0, scale 100 and an upright axis, where 4096 is the
  // unit length.
  EXPECT_EQ(p->m_pos, Point(1000, 2000, Corvel::InvalidZ));
  EXPECT_EQ(p->m_angle, 0);
  EXPECT_EQ(p->m_scale, 100);
  EXPECT_EQ(Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]), Point(0, 0, 4096));
  EXPECT_EQ(p->m_state, Pelgin::g_nIdleState);
  EXPECT_FALSE(Pelgin::IsGrouped(p));
  EXPECT_TRUE(p->GetGameFlags() & Pelgin::gofPermanent);
  EXPECT_FALSE(p->OwnsEx()) << "a plain placement needs no extension record";
  EXPECT_EQ(Pelgin::GetLastPlacedObject(), nullptr) << "only PlaceAndInit3 names the last placed object";

  // Scripts give the angle in degrees and the object keeps minutes, so 90 becomes 90 * 60 = 5400.
  // The nil only holds its place, so that the 4 arrives as the group ID.
  GameObject* q = Placed("PlaceAndInit2('House', 10, 20, 300, 90, 150, 0, 4096, 0, nil, 4)");
  EXPECT_EQ(q->m_angle, 5400);
  EXPECT_EQ(q->m_scale, 150);
  EXPECT_EQ(q->m_pos, Point(10, 20, 300));
  EXPECT_EQ(Point(q->m_axis[0], q->m_axis[1], q->m_axis[2]), Point(0, 4096, 0));
  EXPECT_EQ(Pelgin::GetGroupID(q), 4);
}

TEST_F(ObjectLuaTest, AnUnknownClassIsReportedOncePerRun)
{
  // Runs a script and counts how often the message stands in the console text; each search starts
  // one character past the last hit, so the loop moves on.
  auto Reports = [&](const char* pCall) {
    Run(pCall);
    std::string text = ConsoleText();
    size_t n = 0;
    for (size_t at = text.find("Object of invalid class 'Ghost'"); at != std::string::npos;
         at = text.find("Object of invalid class 'Ghost'", at + 1))
      ++n;
    return n;
  };
  // Two failures in one run give one message; the next run reports the class again, so the memory
  // of reported classes does not outlast a run.
  EXPECT_EQ(Reports("PlaceAndInit2('Ghost', 1, 2) PlaceAndInit2('Ghost', 1, 2)"), 1u);
  EXPECT_EQ(Reports("PlaceAndInit2('House', 1, 2) PlaceAndInit2('Ghost', 1, 2)"), 1u);
  // Of the four placements only the House made an object; a failed one leaves nothing half-made on
  // the map.
  EXPECT_EQ(MapObjects().size(), 1u);

  Run("PlaceAndInit3('House', 5, 6, nil, 0, 100, 0x102030)");
  GameObject* pLast = Pelgin::GetLastPlacedObject();
  ASSERT_NE(pLast, nullptr);
  // The colour argument fills the lower three bytes, and the opacity byte on top keeps its default
  // of 100, which is 0x64.
  EXPECT_EQ(pLast->m_colorModifier, 0x64102030u);
  // A failed placement forgets the previous object, so that setters which follow it in a map
  // script cannot change the wrong one.
  Run("PlaceAndInit3('Ghost', 5, 6)");
  EXPECT_EQ(Pelgin::GetLastPlacedObject(), nullptr);
}

TEST_F(ObjectLuaTest, PlaceAndInitWantsItsAxisArgument)
{
  // Leaving the axis out is an error, while an explicit nil is accepted and gives the upright
  // axis. The interface thus tells a missing argument from a nil one.
  EXPECT_NE(Results("PlaceAndInit('House', point(5, 5), 0, 100)").find("'point' expected"), std::string::npos);
  GameObject* p = Placed("PlaceAndInit('House', point(5, 5), 45, 100, nil)");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_angle, 2700);
  EXPECT_EQ(Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]), Point(0, 0, 4096));
}

TEST_F(ObjectLuaTest, ValidityFollowsTheObjectsLife)
{
  // A nil, a number and a table without an object are answers of false, not errors, so scripts may
  // ask about whatever they hold.
  EXPECT_EQ(Results("return IsValid(nil), IsValid(5), IsValid({})"), "false|false|false");
  Run("h = House:new()");
  GameObject* p = Obj("h");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_pClass->m_Name, Corvel::StrID("House"));
  // An object from the script constructor starts without a place; it is on the map's unplaced list
  // until it gets a position.
  EXPECT_EQ(p->m_pos, Pelgin::InvalidPos);
  EXPECT_EQ(Results("return IsValid(h), g_Classes.House == getmetatable(h).__index"), "true|true");
  auto* pMap = static_cast<Pelgin::CMap*>(m_pRealm->GetMap());
  Run("__DestroyObject(h)");
  EXPECT_EQ(Results("return IsValid(h)"), "false");
  // p may still be used here because the destroyed record is only queued, and nothing has run the
  // collector that frees it.
  p->Done(true);
  EXPECT_EQ(pMap->GetGCQueueLength(), 1u) << "Done twice does its work once";
  // Ending the object also took it off the unplaced list, so the map no longer reaches it from
  // there.
  EXPECT_EQ(pMap->GetUnplacedCount(), 0u);
}

// The scripts' delete usually ends the object itself (the game's
// CObject:delete calls __DestroyObject): Done must not queue it a second
// time, or the collector frees the record twice.
TEST_F(ObjectLuaTest, AScriptDeleteThatEndsTheObjectQueuesItOnce)
{
  // self[true] holds the link from the script table to the engine object, and __cobjectToCObject
  // holds the way back. This delete cuts the way back and ends the object itself, all while the
  // outer Done is still running.
  Run("function House:delete() local o = self[true] __cobjectToCObject[o] = nil __DestroyObject(self) end "
      "h = House:new()");
  GameObject* p = Obj("h");
  ASSERT_NE(p, nullptr);
  auto* pMap = static_cast<Pelgin::CMap*>(m_pRealm->GetMap());
  size_t uBefore = pMap->GetGCQueueLength();
  p->Done(true);
  Run("House.delete = nil");
  EXPECT_TRUE(p->IsDone());
  // One entry more, not two: the nested __DestroyObject and the outer Done together queue the
  // record once.
  EXPECT_EQ(pMap->GetGCQueueLength(), uBefore + 1);
}

// Done(true) calls the class's delete with the object and true; a class
// without one ends its objects just the same and reports nothing.
TEST_F(ObjectLuaTest, AScriptDeleteRunsOnlyWhereTheClassHasOne)
{
  struct Case
  {
    const char* pClassScript;
    const char* pDeleteType;
    const char* pCalls;
  };
  // In the first case the hook records that self is the object and that its argument is true,
  // hence truetrue. In the second no hook exists, so nothing is recorded.
  const Case cases[] = {
      {"function House:delete(b) calls = calls .. tostring(self == h) .. tostring(b) end", "function", "truetrue"},
      {"House.delete = nil", "nil", ""},
  };
  for (const Case& c : cases) {
    Run("calls = ''");
    Run(c.pClassScript);
    Run("h = House:new()");
    GameObject* p = Obj("h");
    ASSERT_NE(p, nullptr);
    // Looks the method up through the object, so a delete inherited from a parent class would show
    // up here and spoil the second case.
    ASSERT_EQ(Results("return type(h.delete)"), c.pDeleteType);
    Console();
    p->Done(true);
    EXPECT_TRUE(p->IsDone());
    EXPECT_EQ(Results("return calls"), c.pCalls);
    EXPECT_EQ(ConsoleText(), "") << c.pClassScript;
    // Done must leave the Lua stack as it found it, whether or not it called a script.
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

// The engine ends objects without the scripts' delete too (map resets,
// generated maps): their script tables must go with them, and an object that
// gets the same record later must start with a table of its own.
TEST_F(ObjectLuaTest, AnEndedObjectTakesItsTableAlong)
{
  // Counts the entries of the table that leads from engine objects to their script tables.
  const char* pCount = "local n = 0 for _ in pairs(__cobjectToCObject) do n = n + 1 end return n";
  GameObject* p = Placed("PlaceAndInit2('House', 1000, 2000)");
  ASSERT_NE(p, nullptr);
  // Pushing the table enters it in the map, and the global keeps it alive after its object has
  // ended, as a careless script would.
  p->PushLuaTable(L);
  lua_setglobal(L, "old");
  Run("old.note = 'old'");
  ASSERT_EQ(Results(pCount), "1");
  p->Done(false);
  EXPECT_EQ(Results(pCount), "0");
  auto* pMap = static_cast<Pelgin::CMap*>(m_pRealm->GetMap());
  // The collector has to free the record before the next placement, or q could not get the same
  // address.
  for (int i = 0; i < 4; ++i)
    pMap->RunGC();
  // The record is free: a script that kept the table reaches no object
  // through it (its methods used to reach freed memory).
  EXPECT_EQ(Results("return old[true] == nil, IsValid(old), old.note"), "true|false|old");

  GameObject* q = Placed("PlaceAndInit2('Barn', 3000, 2000)");
  ASSERT_NE(q, nullptr);
  // This guards the checks that follow: only at the same address could a leftover map entry hand
  // the Barn the House's table.
  EXPECT_EQ(q, p) << "the freed record comes back first";
  q->PushLuaField(L, "note");
  EXPECT_TRUE(lua_isnil(L, -1)) << "the new object found the old one's table";
  // Drops the pushed field, since Results and later calls expect a clean stack.
  lua_settop(L, 0);
  EXPECT_EQ(Results(pCount), "1");
}

TEST_F(ObjectLuaTest, TheConstructorTakesObjectForAnUnknownClass)
{
  // FinishObjectClasses already ran in the fixture, so the script sets __objmeta for this late
  // class by hand. Ghost has no engine class record, which is what makes the constructor fall back
  // to Object.
  Run("class('Ghost', {'CObject'}, {class = 'Ghost'}) Ghost.__objmeta = {__index = Ghost} g1 = Ghost:new()");
  Run("g2 = Ghost:new()");
  EXPECT_EQ(Obj("g1")->m_pClass->m_Name, Corvel::StrID("Object"));
  std::string text = ConsoleText();
  EXPECT_NE(text.find("unknown class 'Ghost'"), std::string::npos);
  // The first and the last hit are at the same position, so the message occurs exactly once in the
  // text.
  EXPECT_EQ(text.find("unknown class 'Ghost'"), text.rfind("unknown class 'Ghost'")) << "reported once";
}

TEST_F(ObjectLuaTest, SettersNormaliseAngleAxisAndScale)
{
  GameObject* p = Placed("PlaceAndInit2('House', 1000, 2000)");
  // Angles wrap into 0 to 21599, a full turn being 360 * 60 = 21600 minutes. A plain C++ remainder
  // would leave -21601 at -1; the setter must still bring it up to 21599.
  struct
  {
    int32_t nIn, nOut;
  } angles[] = {{-1, 21599}, {21600, 0}, {21601, 1}, {-21601, 21599}};
  for (auto a : angles) {
    p->SetAngle(a.nIn, 0, 0);
    EXPECT_EQ(p->m_angle, a.nOut) << a.nIn;
  }
  // A zero vector has no direction to scale, so the upright axis takes its place.
  p->SetAxis(Point(0, 0, 0), 0, 0);
  EXPECT_EQ(Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]), Point(0, 0, 4096));
  p->SetAxis(Point(0, 3, 0), 0, 0);
  EXPECT_EQ(p->m_axis[0], 0);
  // The scaling may round, hence the tolerance of 1.
  EXPECT_NEAR(p->m_axis[1], 4096, 1) << "scaled to the unit length";
  p->SetPos(Point(3000, 3000, Corvel::InvalidZ), 0, 0);
  Pelgin::ObjectVector near;
  // The search covers 10 units around the new position only, so it finds the object only if the
  // map's own index was updated with the move.
  m_pRealm->GetMap()->GetObjects(Point(3000, 3000, 0), 10, near, 0, 0xffffffff);
  EXPECT_EQ(near, Pelgin::ObjectVector{p}) << "the map moved it along";
  // Moves without a duration need no previous position to be kept, so none of these setters
  // creates an extension record.
  EXPECT_FALSE(p->OwnsEx());
}

TEST_F(ObjectLuaTest, AMoveInterpolatesItsVisualPosition)
{
  GameObject* p = Placed("PlaceAndInit2('House', 1000, 2000, 0)");
  // The move starts at time 100 and takes 1000. At time 600 half of it is done: x 1500, y 3000, z
  // 50. Before the start and after the end the position stays at the end points instead of running
  // beyond them.
  p->SetPos(Point(2000, 4000, 100), 100, 1000);
  EXPECT_EQ(p->GetVisualTransform(100, false), Point(1000, 2000, 0));
  EXPECT_EQ(p->GetVisualTransform(600, false), Point(1500, 3000, 50));
  EXPECT_EQ(p->GetVisualTransform(5000, false), Point(2000, 4000, 100));
  // The target is the same as before; it is the zero duration that drops the stored previous
  // position.
  p->SetPos(Point(2000, 4000, 100), 0, 0);
  EXPECT_FALSE(p->HasPrevPos()) << "a move to the same orientation at once ends the interpolation";
}

TEST_F(ObjectLuaTest, RenderKindsComeFromTheClass)
{
  // The cases fix the precedence where several flags apply: trail and road both win over light. A
  // class with none of them gets rkNone.
  struct
  {
    const char* pClass;
    uint32_t uClassFlags, uEnumFlags;
    uint8_t uKind;
  } cases[] = {{"Trail", Pelgin::cfTrail | Pelgin::cfLight, 0, Pelgin::rkTrail},
               {"Light", Pelgin::cfLight, 0, Pelgin::rkLight},
               {"Road", Pelgin::cfLight, Pelgin::efRoad, Pelgin::rkRoad},
               {"Plain", 0, 0, Pelgin::rkNone}};
  for (const auto& c : cases) {
    Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(c.pClass, c.uEnumFlags);
    pClass->m_uClassFlags = c.uClassFlags;
    GameObject* p = Pelgin::CreateObject(Corvel::StrID(c.pClass), Pelgin::InvalidPos);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_renderKind, c.uKind) << c.pClass;
    // The cookie lives in the extension data, where -1 means that none was given.
    EXPECT_EQ(p->Ex().m_cookie, -1) << c.pClass;
  }
}

// A class that names a template is made as the template and handed to the
// template's hook with the class asked for; a failing hook keeps the object.
TEST_F(ObjectLuaTest, TemplateClassesShapeNewObjectsThroughTheirHook)
{
  // The hook logs each class name it is handed and keeps the object in last, so the checks can
  // tell both how often it ran and what it received.
  Run("asked = {} function Lamp.SetTemplateOf(obj, name) asked[#asked + 1] = name obj.made_as = name last = obj end");
  Pelgin::ClassRecord* pTree = Pelgin::Test::ObjectPools::Class("Tree");
  pTree->m_TemplateClass = Corvel::StrID("Lamp");
  struct Case
  {
    const char* pClass;
    const char* pMadeAs; // the class of the new object
    // The list grows over the cases, so their order matters: the House has no template and must
    // leave it unchanged.
    const char* pAsked;  // the hook's calls so far
  } cases[] = {{"Tree", "Lamp", "Tree"}, {"House", "House", "Tree"}, {"Tree", "Lamp", "Tree,Tree"}};
  for (const Case& c : cases) {
    GameObject* p = Pelgin::CreateObjectWithTemplate(Corvel::StrID(c.pClass), Point(1500, 1500, Corvel::InvalidZ));
    ASSERT_NE(p, nullptr) << c.pClass;
    EXPECT_STREQ(p->m_pClass->m_Name.c_str(), c.pMadeAs);
    EXPECT_EQ(Results("return table.concat(asked, ',')"), c.pAsked) << c.pClass;
  }
  EXPECT_EQ(Results("return last.made_as, IsValid(last)"), "Tree|true");
  // From here on the hook raises an error. The creation has to catch and report it, since the
  // object already exists by the time the hook is called.
  Run("function Lamp.SetTemplateOf() error('no lamp today') end");
  GameObject* pKept = Pelgin::CreateObjectWithTemplate(Corvel::StrID("Tree"), Point(1600, 1500, Corvel::InvalidZ));
  ASSERT_NE(pKept, nullptr) << "the object stays when the hook fails";
  EXPECT_STREQ(pKept->m_pClass->m_Name.c_str(), "Lamp");
  EXPECT_NE(ConsoleText().find("no lamp today"), std::string::npos);
  // Puts the class record back, so that a Tree is made as a Tree again.
  pTree->m_TemplateClass = Corvel::StrID();
}

TEST_F(ObjectLuaTest, ConstantsAndSharedFunctions)
{
  // Flag constants reach Lua as signed 32-bit numbers: the top bit alone reads -2147483648, and a
  // mask with all bits set reads -1.
  EXPECT_EQ(Results("return const.gofGameSpecificFlag0, EntitySurfaces.All, const.efBuilding, const.eTiltByGround"),
            "-2147483648|-1|256|1024");
  EXPECT_EQ(Results("local s = EntitySurfaces return s.AllPass == s.Collision + s.Walk + s.BlockPass + s.Sail + "
                    "s.Road + s.Gate"),
            "true");
  // HasState is the same function as a global and as a method, while Clone exists as a method
  // only, so the global name stays nil.
  EXPECT_EQ(Results("return g_CObjectFuncs.HasState == HasState, g_CObjectFuncs.Clone ~= nil, Clone"), "true|true|nil");
}

TEST_F(ObjectLuaTest, MethodsWithoutAnObjectReportAndReturnTheirErrorResult)
{
  // Every method here has its own result for a bad object: nil for the group ID, -1 for the state
  // and 0 for the clone. The report names the engine function, and the script goes on.
  EXPECT_EQ(Results("return CObject.GetGroupID(5)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetGroupID: "), std::string::npos);
  EXPECT_EQ(Results("return CObject.GetState(false), CObject.Clone(false)"), "-1|0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_Clone: no object given"), std::string::npos);
}

TEST_F(ObjectLuaTest, GroupsThroughTheScripts)
{
  // b and c each join behind a, so the ring is a c b, and read from b it is b a c.
  Run("a, b, c = House:new(), House:new(), House:new() a:SetGroupID(7) b:SetGroupID(7) c:SetGroupID(7)");
  EXPECT_EQ(Results("local l = b:GetObjectsInGroup() return #l, l[1] == b, l[2] == a, l[3] == c"),
            "3|true|true|true");
  // The userdatatype__ field marks a plain Lua table as an object list. Grouping takes a out of
  // group 7, which keeps b and c, and puts it in a new ring with d that has no ID yet, hence -1
  // for an object that is grouped.
  Run("d = House:new() Group({a, d, userdatatype__ = 'objlist'})");
  EXPECT_EQ(Results("return a:GetGroupID(), d:IsGrouped(), #b:GetObjectsInGroup(), #d:GetObjectsInGroup()"),
            "-1|true|2|2");
  // Group 7 keeps its given ID, and the new ring gets the next number after the highest, 8.
  Run("GenerateGroupIDs()");
  EXPECT_EQ(Results("return b:GetGroupID(), a:GetGroupID(), d:GetGroupID()"), "7|8|8");
}

TEST_F(ObjectLuaTest, CloneCopiesWithinOrAcrossClasses)
{
  Run("h = House:new() h.note = 'n1' h:SetGroupID(3)");
  GameObject* pSource = Obj("h");
  pSource->SetPos(Point(500, 600, 70), 0, 0);
  pSource->SetAngle(120, 0, 0);
  pSource->SetScale(80);
  // CopyObj from the fixture's scripts counts its calls and copies the note. The group is not
  // copied, so the clone of a member of group 3 reads -1.
  EXPECT_EQ(Results("local c = h:Clone() return copies, c.note, IsValid(c), c:GetGroupID()"), "1|n1|true|-1");
  // The first clone raises the count to 2; the one made as a Tree takes over the position but must
  // not run CopyObj.
  Run("c = h:Clone() t = h:Clone('Tree')");
  GameObject* pCopy = Obj("c");
  EXPECT_EQ(pCopy->m_angle, 120);
  EXPECT_EQ(pCopy->m_scale, 80);
  EXPECT_EQ(pCopy->m_pClass, pSource->m_pClass);
  GameObject* pTree = Obj("t");
  EXPECT_EQ(pTree->m_pClass->m_Name, Corvel::StrID("Tree"));
  EXPECT_EQ(pTree->m_pos, Point(500, 600, 70));
  EXPECT_EQ(Results("return copies"), "2") << "no script copy across classes";
}

TEST_F(ObjectLuaTest, FindPlaceAvoidsBuildingsAndStaysOnTheMap)
{
  // With distance 0 on an empty map the answer is the point (0, 0), not the point asked for, and
  // it carries no height.
  EXPECT_EQ(Results("local p = FindPlace(point(1000, 1000), 0) return p:x(), p:y(), p:z() == nil"), "0|0|true");
  // The House stands exactly 600 from the point asked for, so the search has an obstacle at the
  // edge of its distance.
  Run("PlaceAndInit2('House', 1600, 1000)");
  Run("p = FindPlace(point(1000, 1000), 600)");
  std::string found = Results("return p:x(), p:y()");
  EXPECT_NE(found, "1600|1000");
  EXPECT_EQ(Results("return p:Dist2D(point(1600, 1000)) >= 600, p:x() >= 0 and p:x() < 9600"), "true|true");
  // An empty list has no nearest object and gives nil, not an error.
  EXPECT_EQ(Results("return FindNearestObject({userdatatype__ = 'objlist'}, point(0, 0))"), "nil");
}

TEST_F(ObjectLuaTest, TheNearestObjectWinsTiesByListOrder)
{
  Run("a, b, c = House:new(), House:new(), House:new()");
  Obj("a")->SetPos(Point(100, 0, 0), 0, 0);
  Obj("b")->SetPos(Point(0, 100, 0), 0, 0);
  Obj("c")->SetPos(Point(300, 0, 0), 0, 0);
  // a and b are both 100 away and c is 300 away. b comes before a in the list and wins, so a later
  // object must be strictly nearer to replace an earlier one.
  EXPECT_EQ(Results("local l = {c, b, a, userdatatype__ = 'objlist'} return FindNearestObject(l, point(0, 0, 0)) == b"),
            "true");
}

TEST_F(ObjectLuaTest, TableMembersReadByTheEngine)
{
  Run("h = House:new() h.count = 12 h.on = true h.name = 'x' h.offset = 5 h.__colors = {255, '16', true} "
      "h.path = {point(1, 2), point(3, 4)} h.bad = {point(1, 2), 7}");
  GameObject* p = Obj("h");
  // Numbers and booleans read as integers; a missing field or a string gives 0x80000001, which
  // callers have to tell apart from a real value.
  EXPECT_EQ(p->GetLuaInt("count"), 12);
  EXPECT_EQ(p->GetLuaInt("on"), 1);
  EXPECT_EQ(p->GetLuaInt("missing"), int32_t(0x80000001));
  EXPECT_EQ(p->GetLuaInt("name"), int32_t(0x80000001));
  EXPECT_TRUE(p->GetLuaBool("on"));
  // The boolean and string readers do not convert: 12 is not true, and a number gives a null
  // string.
  EXPECT_FALSE(p->GetLuaBool("count"));
  EXPECT_STREQ(p->GetLuaString("name"), "x");
  EXPECT_EQ(p->GetLuaString("count"), nullptr);
  // The offset field holds a number, not a point, so the reader returns the invalid position.
  EXPECT_EQ(p->GetLuaOffset(), Point(int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ));
  std::vector<uint32_t> colours;
  p->GetLuaColors(colours);
  // The numeric string '16' is taken as a colour, while the boolean is left out.
  EXPECT_EQ(colours, (std::vector<uint32_t>{255, 16}));
  std::vector<Point> points;
  p->GetLuaPoints("path", points);
  EXPECT_EQ(points.size(), 2u);
  Console();
  // One bad element spoils the whole list: the vector comes back empty, without the good first
  // point and without the two points from the call before.
  p->GetLuaPoints("bad", points);
  EXPECT_TRUE(points.empty());
  EXPECT_NE(ConsoleText().find("'point' expected"), std::string::npos);
  p->SetLuaFalse("on");
  p->SetLuaEntityName(Corvel::StrID("Hut"));
  EXPECT_EQ(Results("return h.on, h.entity"), "false|Hut");
  // All these readers and setters work on the shared Lua stack and must leave nothing on it.
  EXPECT_EQ(lua_gettop(L), 0);
}

// Every field a save carries, for comparing an object with its copy read back.
struct ObjectFields
{
  std::string cls;
  Pelgin::Handle handle;
  uint32_t uGameFlags, uEnumFlags, uColor;
  Point pos, axis, prevPos;
  int32_t nAngle, nScale, nCollection, nState, nKind, nFadeGroup, nOpacity, nFade, nTimePos, nTimePosDelta;
  std::vector<int32_t> group;
  bool bOwnsEx;

  // Takes a snapshot by value, so it stays usable after the realm and its objects are gone. Ex()
  // is read even for objects without a record of their own, and bOwnsEx is compared as well, so a
  // load that creates needless records fails the test.
  explicit ObjectFields(const GameObject& o)
      : cls(o.m_pClass->m_Name.c_str()), handle(o.m_handle), uGameFlags(o.m_gameFlags), uEnumFlags(o.m_enumFlags),
        uColor(o.m_colorModifier), pos(o.m_pos), axis(o.m_axis[0], o.m_axis[1], o.m_axis[2]),
        prevPos(o.Ex().m_ptPrevPos), nAngle(o.m_angle), nScale(o.m_scale), nCollection(o.m_collectionIdx),
        nState(o.m_state), nKind(o.m_renderKind), nFadeGroup(o.m_customFadeGroup),
        nOpacity(o.m_viewOpacity[0] << 8 | o.m_viewOpacity[1]), nFade(o.m_fadeDistances),
        nTimePos(o.Ex().m_timePos), nTimePosDelta(o.Ex().m_timePosDelta), bOwnsEx(o.OwnsEx())
  {
    // The group ID is followed by the member handles in ring order from this object on, so a ring
    // that comes back in another order counts as a difference.
    group.push_back(Pelgin::GetGroupID(&o));
    for (GameObject* pMember : Pelgin::GetObjectsInGroup(const_cast<GameObject*>(&o)))
      group.push_back(int32_t(pMember->m_handle));
  }
  // The comparison covers every member of this struct, so a newly saved field is only checked once
  // it has a member here.
  bool operator==(const ObjectFields&) const = default;
};

// GoogleTest finds this function by its name and uses it to print the fields when a comparison
// fails.
void PrintTo(const ObjectFields& f, std::ostream* os)
{
  *os << f.cls << " h" << f.handle << " g" << std::hex << f.uGameFlags << " e" << f.uEnumFlags << " c" << f.uColor
      << std::dec << " pos" << f.pos.x << "," << f.pos.y << "," << f.pos.z << " axis" << f.axis.z << " prev"
      << f.prevPos.x << "," << f.prevPos.y << "," << f.prevPos.z << " a" << f.nAngle << " s" << f.nScale << " col"
      << f.nCollection << " st" << f.nState << " k" << f.nKind << " fg" << f.nFadeGroup << " op" << f.nOpacity
      << " fade" << f.nFade << " t" << f.nTimePos << "+" << f.nTimePosDelta << " ex" << f.bOwnsEx << " group";
  for (int32_t n : f.group)
    *os << " " << n;
}

// Keyed by handle, so the order in which the map lists its objects does not matter.
std::map<Pelgin::Handle, ObjectFields> FieldsByHandle(const Pelgin::ObjectVector& objects)
{
  std::map<Pelgin::Handle, ObjectFields> fields;
  for (GameObject* pObject : objects)
    fields.emplace(pObject->m_handle, ObjectFields(*pObject));
  return fields;
}

TEST_F(ObjectLuaTest, ASaveBringsEveryObjectBackFieldByField)
{
  Run("PlaceAndInit2('House', 1000, 2000) PlaceAndInit3('Barn', 3000, 1000, 250, 30, 90, 0x203040, 0, 0, 4096, nil, 12) "
      "PlaceAndInit2('Tree', 4000, 4000, nil, 0, 100, 0, 0, 4096, nil, 12) w = House:new()");
  GameObject* pMoving = Obj("w");
  // The first move is immediate and sets the starting point. The second lasts 2000, which leaves a
  // previous position and timing in the extension record, so the save has to carry those too.
  pMoving->SetPos(Point(500, 500, 40), 0, 0);
  pMoving->SetPos(Point(900, 700, 40), 0, 2000);
  pMoving->SetCollectionIndex(5);
  std::map<Pelgin::Handle, ObjectFields> before = FieldsByHandle(MapObjects());
  ASSERT_EQ(before.size(), 4u);

  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  // The handle table goes into the stream ahead of the realm, and the reader below must take them
  // in the same order.
  ASSERT_EQ(Pelgin::HandleManager::Get()->Persist(writer), nullptr);
  Corvel::IPersistent* pRealm = m_pRealm.get();
  ASSERT_EQ(writer->PersistObject(pRealm), nullptr);
  writer = nullptr;
  // The current realm is unset before it is destroyed, so the global does not point at a dead
  // realm.
  Pelgin::SetCurrentRealm(nullptr);
  m_pRealm.reset();
  // The groups must be gone with the old objects; otherwise leftover rings could pass for restored
  // ones.
  EXPECT_TRUE(Pelgin::g_ObjectGroups.next.empty());
  // The handle table starts afresh too, so the handles compared below can only come from the
  // stream.
  Pelgin::HandleManager::Get()->InitFreeLists();

  Corvel::RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, block, 1);
  ASSERT_EQ(Pelgin::HandleManager::Get()->Persist(reader), nullptr);
  Corvel::IPersistent* pRead = nullptr;
  ASSERT_EQ(reader->PersistObject(pRead), nullptr);
  // The reader makes a new realm and the fixture takes ownership of it; the cast gives null if the
  // stream held some other type.
  m_pRealm.reset(dynamic_cast<Pelgin::Realm*>(pRead));
  ASSERT_NE(m_pRealm, nullptr);
  Pelgin::SetCurrentRealm(m_pRealm.get());
  Pelgin::ObjectVector objects = MapObjects();
  Pelgin::ObjectVector unplaced;
  // Objects that came back on the unplaced list are added, so an extra one there would also break
  // the comparison.
  m_pRealm->GetMap()->GetUnplacedObjects(unplaced, 0, 0xffffffff);
  objects.insert(objects.end(), unplaced.begin(), unplaced.end());
  EXPECT_EQ(FieldsByHandle(objects), before);
}

TEST_F(ObjectLuaTest, AnUntouchedObjectWritesItsRecordAlone)
{
  GameObject* p = Placed("PlaceAndInit2('House', 1000, 2000)");
  ASSERT_FALSE(p->OwnsEx());
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  // Given a writer, ReadObjectRef writes the object, so the block holds this one record and
  // nothing else.
  ASSERT_EQ(Pelgin::ReadObjectRef(writer, p), nullptr);
  writer = nullptr;
  size_t uState = std::strlen(Pelgin::Entity::GetStateName(p->m_state).c_str());
  // Tag, class, handle, two flag words, position, axis and angle, scale,
  // collection, state, render kind, fade group, two opacities, no extension,
  // then the colour.
  size_t uExpected = 4 + (4 + 5) + 4 + 8 + 12 + 8 + 2 + 4 + (4 + uState) + 1 + 1 + 2 + 1 + 4;
  // The fixed parts come to 64 bytes, counting House as 4 bytes of length and 5 of text; the state
  // is saved by name, so its length is added. A change of this sum means a change of the save
  // format.
  EXPECT_EQ(block->GetSize(), uExpected);
}

// An entity of that name in the registry, replacing one of the same name.
Pelgin::Entity* AddEntity(const char* pName)
{
  auto pEntity = std::make_unique<Pelgin::Entity>();
  pEntity->m_Name = Corvel::StrID(pName);
  // The plain pointer is taken before the registry becomes the owner. It stays valid until an
  // entity of the same name replaces this one, which destroys it.
  Pelgin::Entity* p = pEntity.get();
  Pelgin::g_Entities[pEntity->m_Name] = std::move(pEntity);
  return p;
}

TEST_F(ObjectLuaTest, ShapeshiftersChangeTheirEntityAndFindItAgainAfterAReload)
{
  // Only a class with this flag may change its entity: the House gets false and no entity field,
  // while the Lamp gets the entity and its name in the script table.
  Pelgin::Test::ObjectPools::Class("Lamp")->m_uClassFlags |= Pelgin::cfShapeshifter;
  AddEntity("Hut");
  Run("l, h = Lamp:new(), House:new()");
  EXPECT_EQ(Results("return h:ChangeEntity('Hut'), h.entity, h:HasEntity()"), "false|nil|false");
  EXPECT_EQ(Results("return l:ChangeEntity('Hut'), l.entity, l:HasEntity()"), "true|Hut|true");
  GameObject* pLamp = Obj("l");

  // The objects have to let go of their entities first, because adding a second Hut destroys the
  // one the Lamp points to.
  Pelgin::DetachObjectEntities();
  EXPECT_EQ(pLamp->GetEntity(), nullptr);
  Pelgin::Entity* pNew = AddEntity("Hut");
  // The entity is looked up again by the name kept with the object, so the Lamp gets the new Hut
  // without another ChangeEntity.
  Pelgin::ReattachObjectEntities();
  EXPECT_EQ(pLamp->GetEntity(), pNew) << "found again by name";
}

} // namespace
