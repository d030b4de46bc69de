// Ending many objects at once: GameObject::DoneAll against Done(false) on
// each, children ended with their parent, and the tilt of SetAxisAndAngle against SetAxis then SetAngle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "common/testGameWorld.h"
#include "common/testSurfaceLinks.h"

namespace {

using Corvel::Box;
using Corvel::Point;
using Pelgin::GameObject;

// What the world links heard, by object.
std::vector<GameObject*>* s_pForgotten = nullptr;
std::vector<GameObject*>* s_pMarked = nullptr;

// Everything a test can see of the world once objects ended: each object's
// placement and flags, what the map holds and queues, the changes it noted,
// the boxes the realm reported and the objects the links were told about.
struct WorldPicture
{
  struct Object
  {
    Point pos;
    uint32_t uGameFlags, uEnumFlags;
    int64_t nUnplacedMask;
    bool operator==(const Object&) const = default;
  };
  std::vector<Object> objects;
  std::vector<size_t> inCells, unplaced, forgotten, marked;
  size_t uQueued = 0;
  Box minimap, billboards;
  std::vector<Box> boxes;
  bool operator==(const WorldPicture&) const = default;
};

std::vector<size_t> Indices(const std::vector<GameObject*>& found, const std::vector<GameObject*>& objects)
{
  std::vector<size_t> out;
  for (GameObject* p : found)
    out.push_back(size_t(std::find(objects.begin(), objects.end(), p) - objects.begin()));
  std::sort(out.begin(), out.end());
  return out;
}

class DoneAllTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    Pelgin::Test::ReportSurfaceBoxes();
    // An entity standing on one walkable triangle, for the object with surfaces.
    Pelgin::Test::AddTriangleState(m_Entity, Pelgin::stWalk);
    Pelgin::Test::ObjectPools::Class("Walkway")->m_pEntity = &m_Entity;
    Pelgin::WorldLinks& world = Pelgin::GetWorldLinks();
    world.pfnForgetRender = [](GameObject* p) { s_pForgotten->push_back(p); };
    world.pfnMarkCullerCell = [](GameObject* p) { s_pMarked->push_back(p); };
  }

  void TearDown() override
  {
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    GameWorldTest::TearDown();
  }

  // What the links write to while a test's realm is open.
  struct Heard
  {
    std::vector<GameObject*> forgotten, marked;
    std::vector<Box> boxes;
  };

  // The small map's realm, current, its links writing to heard (which must
  // outlive it).
  static std::unique_ptr<Pelgin::Realm> OpenRealm(Heard& heard)
  {
    s_pForgotten = &heard.forgotten;
    s_pMarked = &heard.marked;
    Pelgin::Test::g_pReportedBoxes = &heard.boxes;
    std::unique_ptr<Pelgin::Realm> pRealm(Pelgin::Realm::Create("t/maps/Small", nullptr));
    if (pRealm) {
      pRealm->CloseBatch(false);
      Pelgin::SetCurrentRealm(pRealm.get());
    }
    return pRealm;
  }

  // A fresh realm with a mix of objects: plain ones in one cell and another,
  // one with surfaces, one noted on the minimap and billboards, a parent
  // with its child, an object always drawn, one already ended and one
  // waiting unplaced. Each is ended by bOneByOne's way.
  WorldPicture EndAll(bool bOneByOne)
  {
    Heard heard;
    std::vector<GameObject*>& forgotten = heard.forgotten;
    std::vector<GameObject*>& marked = heard.marked;
    std::vector<Box>& boxes = heard.boxes;
    std::unique_ptr<Pelgin::Realm> pRealm = OpenRealm(heard);
    EXPECT_NE(pRealm, nullptr);
    Pelgin::IMap& map = *pRealm->GetMap();
    Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Object");
    std::vector<GameObject*> objects;
    Pelgin::ClassRecord* pWalkway = Pelgin::GetClassByName(Corvel::StrID("Walkway"));
    auto place = [&](const Point& p, uint32_t uEnum) {
      GameObject* pObject =
          Pelgin::Test::ObjectPools::Make((uEnum & Pelgin::efSurfaces) ? pWalkway : pClass, uEnum | Pelgin::efVisible);
      if (p != Pelgin::InvalidPos) {
        map.Move(pObject, p);
        pObject->m_pos = p;
      } else {
        map.Detach(pObject);
      }
      objects.push_back(pObject);
      return pObject;
    };
    place(Point(1000, 1000), 0);
    place(Point(1100, 1000), 0);
    place(Point(7000, 6000), 0);
    place(Point(2000, 3000), Pelgin::efSurfaces);
    place(Point(5000, 3000), Pelgin::efVisibleOnMinimap | Pelgin::efHasBillboard);
    GameObject* pParent = place(Point(3000, 3000), 0);
    GameObject* pChild = place(Point(3000, 3100), 0);
    EXPECT_TRUE(pParent->GetEx() && pChild->GetEx());
    pParent->m_pEx->m_attaches.push_back(pChild);
    pChild->m_pEx->m_pParent = pParent;
    place(Point(4000, 1000), 0)->SetFlags(Pelgin::gofAlwaysRenderable);
    place(Point(4100, 1000), 0)->Done(false);
    place(Pelgin::InvalidPos, 0);
    Box ignored;
    map.TakeMinimapChange(ignored);
    map.TakeBillboardChange(ignored);
    forgotten.clear();
    marked.clear();
    boxes.clear();

    if (bOneByOne) {
      for (GameObject* p : objects)
        p->Done(false);
    } else {
      GameObject::DoneAll(objects);
    }

    WorldPicture picture;
    auto& cmap = dynamic_cast<Pelgin::CMap&>(map);
    for (GameObject* p : objects)
      picture.objects.push_back({p->m_pos, p->m_gameFlags, p->m_enumFlags, cmap.GetUnplacedMask(p)});
    Pelgin::ObjectVector found;
    map.GetObjects(found, 0, 0xffffffff);
    picture.inCells = Indices(found, objects);
    found.clear();
    map.GetUnplacedObjects(found, 0, 0xffffffff);
    picture.unplaced = Indices(found, objects);
    picture.forgotten = Indices(forgotten, objects);
    picture.marked = Indices(marked, objects);
    picture.uQueued = cmap.GetGCQueueLength();
    map.TakeMinimapChange(picture.minimap);
    map.TakeBillboardChange(picture.billboards);
    picture.boxes = boxes;
    Pelgin::SetCurrentRealm(nullptr);
    return picture;
  }

  Pelgin::Entity m_Entity;
};

TEST_F(DoneAllTest, EndingObjectsTogetherLeavesTheWorldAsEndingThemOneByOne)
{
  WorldPicture single = EndAll(true);
  WorldPicture all = EndAll(false);
  // The picture shows something: every object ended once and left the map.
  EXPECT_TRUE(single.inCells.empty());
  EXPECT_TRUE(single.unplaced.empty());
  EXPECT_EQ(single.uQueued, 10u);
  EXPECT_FALSE(single.minimap.IsEmpty());
  EXPECT_FALSE(single.boxes.empty()) << "the surfaces' box was reported";
  for (size_t i = 0; i < single.objects.size(); ++i)
    EXPECT_EQ(single.objects[i].pos, Pelgin::InvalidPos) << i << ": ended objects and their children stand nowhere";
  ASSERT_EQ(all.objects.size(), single.objects.size());
  for (size_t i = 0; i < all.objects.size(); ++i) {
    EXPECT_EQ(all.objects[i].pos, single.objects[i].pos) << i;
    EXPECT_EQ(all.objects[i].uGameFlags, single.objects[i].uGameFlags) << i;
    EXPECT_EQ(all.objects[i].uEnumFlags, single.objects[i].uEnumFlags) << i;
    EXPECT_EQ(all.objects[i].nUnplacedMask, single.objects[i].nUnplacedMask) << i;
  }
  EXPECT_EQ(all.inCells, single.inCells);
  EXPECT_EQ(all.unplaced, single.unplaced);
  EXPECT_EQ(all.forgotten, single.forgotten);
  EXPECT_EQ(all.marked, single.marked);
  EXPECT_EQ(all.uQueued, single.uQueued);
  EXPECT_EQ(all.minimap, single.minimap);
  EXPECT_EQ(all.billboards, single.billboards);
  EXPECT_EQ(all.boxes, single.boxes);
}

// Children ended with their parent lose their placement and motion as the
// parent does, down to the grandchildren; ending a child afterwards does
// nothing more.
TEST_F(DoneAllTest, ChildrenEndedThroughTheirParentAreResetLikeIt)
{
  Heard heard;
  std::unique_ptr<Pelgin::Realm> pRealm = OpenRealm(heard);
  ASSERT_NE(pRealm, nullptr);
  Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Object");
  GameObject* family[3];
  for (int i = 0; i < 3; ++i) {
    GameObject* p = family[i] = Pelgin::Test::ObjectPools::Make(pClass, Pelgin::efVisible);
    ASSERT_TRUE(p->GetEx());
    p->SetPos(Point(2000 + 100 * i, 2000), 0, 0);
    p->SetPos(Point(2400 + 100 * i, 2000), 0, 500); // still moving when ended
    ASSERT_TRUE(p->HasPrevPos());
    if (i > 0) {
      family[i - 1]->m_pEx->m_attaches.push_back(p);
      p->m_pEx->m_pParent = family[i - 1];
    }
  }
  family[0]->Done(false);
  family[1]->Done(false);
  for (int i = 0; i < 3; ++i) {
    const GameObject& o = *family[i];
    EXPECT_TRUE(o.IsDone()) << i;
    EXPECT_EQ(o.m_pos, Pelgin::InvalidPos) << i;
    EXPECT_FALSE(o.HasPrevPos()) << i;
    EXPECT_EQ(o.m_gameFlags & Pelgin::gofInterpolating, 0u) << i;
  }
  EXPECT_EQ(dynamic_cast<Pelgin::CMap&>(*pRealm->GetMap()).GetGCQueueLength(), 3u);
  Pelgin::SetCurrentRealm(nullptr);
  pRealm.reset();
}

// The combined setter against the two setters, for objects at rest, moving,
// with surfaces and with the axis and angle cases the setters reduce.
TEST_F(DoneAllTest, SetAxisAndAngleTurnsAsSetAxisThenSetAngle)
{
  Heard heard;
  std::vector<Box>& boxes = heard.boxes;
  std::unique_ptr<Pelgin::Realm> pRealm = OpenRealm(heard);
  ASSERT_NE(pRealm, nullptr);
  struct Case
  {
    Point axis;
    int32_t nAngle;
    uint32_t uEnum;
    bool bMoving;
  };
  const Case cases[] = {
      {Point(0, 0, 0), 100, 0, false},
      {Point(-2048, 1024, 0), -5, 0, false},
      {Point(3000, 2000, 1000), 21600 * 3 + 7, 0, false},
      {Point(0, 0, Corvel::InvalidZ), 5400, 0, false},
      {Point(4096, 0, 0), 900, Pelgin::efSurfaces, false}, // a walkway
      {Point(0, 4096, 0), 900, 0, true},
  };
  Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Object");
  for (const Case& c : cases) {
    GameObject* pair[2];
    std::vector<Box> reported[2];
    for (int i = 0; i < 2; ++i) {
      Pelgin::ClassRecord* pOf = (c.uEnum & Pelgin::efSurfaces) ? Pelgin::GetClassByName(Corvel::StrID("Walkway")) : pClass;
      GameObject* p = pair[i] = Pelgin::Test::ObjectPools::Make(pOf, c.uEnum | Pelgin::efVisible);
      p->SetPos(Point(2000, 2000), 0, 0);
      if (c.bMoving) {
        ASSERT_TRUE(p->GetEx());
        p->SetPos(Point(2400, 2000), 0, 500);
      }
      boxes.clear();
      if (i == 0) {
        p->SetAxis(c.axis, 0, 0);
        p->SetAngle(c.nAngle, 0, 0);
      } else {
        p->SetAxisAndAngle(c.axis, c.nAngle, 0);
      }
      reported[i] = boxes;
    }
    const GameObject& a = *pair[0];
    const GameObject& b = *pair[1];
    SCOPED_TRACE(testing::Message() << "axis " << c.axis.x << "," << c.axis.y << "," << c.axis.z << " angle "
                                    << c.nAngle);
    EXPECT_EQ(b.GetAxis(), a.GetAxis());
    EXPECT_EQ(b.m_angle, a.m_angle);
    EXPECT_EQ(b.m_gameFlags, a.m_gameFlags);
    EXPECT_EQ(b.m_groundZ, a.m_groundZ);
    EXPECT_EQ(b.GetAxisAtTime(250), a.GetAxisAtTime(250));
    EXPECT_EQ(b.GetAngleAtTime(250), a.GetAngleAtTime(250));
    EXPECT_EQ(reported[1], reported[0]);
    pair[0]->Done(false);
    pair[1]->Done(false);
  }
  Pelgin::SetCurrentRealm(nullptr);
  pRealm.reset(); // before the lists its links write to
}

} // namespace
