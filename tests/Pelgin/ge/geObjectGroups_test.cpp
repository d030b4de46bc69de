// The group registry: rings, joining by ID, generated IDs and the walk.
#include "Pelgin/ge/geObjectGroups.h"

#include <vector>

#include "Pelgin/ge/geObjList.h"
#include "geTestWorld.h"

namespace {

using Pelgin::GameObject;
using Pelgin::ObjectVector;

// The registry is a global, so the fixture empties it after each test; a group ID left behind
// would make the next test's objects join an old ring.
class GroupsTest : public GeTest
{
protected:
  void TearDown() override
  {
    Pelgin::g_ObjectGroups.Clear();
    GeTest::TearDown();
  }

  // The list holds handles, not pointers, in the order given, and GroupObjects links its ring in
  // that order.
  static Pelgin::ObjList List(std::initializer_list<GameObject*> objects)
  {
    Pelgin::ObjList list;
    for (GameObject* pObject : objects)
      list.Add(pObject->m_handle);
    return list;
  }
};

TEST_F(GroupsTest, JoiningByIdInsertsAfterTheFirstMember)
{
  GameObject *a = Make(), *b = Make(), *c = Make(), *d = Make();
  // Each newcomer goes in right behind the first member: a alone, then a b, then a c b. A listing
  // starts at the object asked, so from b the same ring reads b a c.
  for (GameObject* pObject : {a, b, c})
    Pelgin::SetGroupID(pObject, 7);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(a), (ObjectVector{a, c, b}));
  EXPECT_EQ(Pelgin::GetObjectsInGroup(b), (ObjectVector{b, a, c}));
  EXPECT_EQ(Pelgin::GetGroupID(c), 7);

  // ID -1 stands for no group, so d gets no ring.
  Pelgin::SetGroupID(d, -1);
  EXPECT_FALSE(Pelgin::IsGrouped(d));
  EXPECT_EQ(Pelgin::GetGroupID(d), -1);
  // The clean-up drops the IDs but leaves the rings linked: a keeps its three members, while the
  // next object to ask for 7 finds no first member and starts anew.
  Pelgin::CleanupGroupIDs();
  Pelgin::SetGroupID(d, 7);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(d), ObjectVector{d}) << "a new ring after the clean-up";
  EXPECT_EQ(Pelgin::GetObjectsInGroup(a).size(), 3u);
}

TEST_F(GroupsTest, RemovingAMemberClosesTheRingAndMovesTheFirst)
{
  GameObject *a = Make(), *b = Make(), *c = Make(), *e = Make();
  for (GameObject* pObject : {a, b, c})
    Pelgin::SetGroupID(pObject, 4);
  // The ring is a c b with a first. Taking a out makes its successor c the first member, so e then
  // joins behind c and the ring reads c e b.
  Pelgin::UngroupObject(a);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(b), (ObjectVector{b, c}));
  EXPECT_EQ(Pelgin::GetGroupID(a), -1);
  EXPECT_EQ(Pelgin::g_ObjectGroups.first.at(4), c->m_handle) << "the successor becomes the first member";
  Pelgin::SetGroupID(e, 4);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(c), (ObjectVector{c, e, b}));
}

TEST_F(GroupsTest, GroupingMakesOneRingInListOrder)
{
  GameObject *x = Make(), *y = Make(), *z = Make(), *w = Make();
  // x is already in a ring with w, so that the second grouping has to take it out of there first.
  Pelgin::ObjList old = List({w, x});
  Pelgin::GroupObjects(old);
  Pelgin::ObjList list = List({x, y, z});
  Pelgin::GroupObjects(list);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(y), (ObjectVector{y, z, x}));
  EXPECT_EQ(Pelgin::GetObjectsInGroup(w), ObjectVector{w}) << "the old ring closed behind x";

  // The repeated x is linked once. x and y leave the ring x y z, which keeps only z.
  Pelgin::ObjList twice = List({x, y, x});
  Pelgin::GroupObjects(twice);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(x), (ObjectVector{x, y}));
  EXPECT_EQ(Pelgin::GetObjectsInGroup(z), ObjectVector{z}) << "left alone in the old ring";

  // A list of one still makes a group: z is grouped, with itself as its whole ring.
  Pelgin::ObjList single = List({z});
  Pelgin::GroupObjects(single);
  EXPECT_TRUE(Pelgin::IsGrouped(z));
  EXPECT_EQ(Pelgin::GetObjectsInGroup(z), ObjectVector{z});
}

TEST_F(GroupsTest, StaleHandlesAreZeroedAndSkipped)
{
  GameObject *x = Make(), *y = Make();
  Pelgin::ObjList list = List({x, y});
  list.Add(y->m_handle);
  Pelgin::Handle stale = x->m_handle;
  Pelgin::DestroyObjectRecord(x);
  // The object is gone already, so m_Loose must not keep a pointer to it.
  std::erase(m_Loose, x);
  // Writing the handle back makes sure that the first slot names a dead object, whatever the
  // destruction did.
  list.m_Handles[0] = stale;
  Pelgin::GroupObjects(list);
  // GroupObjects changes the caller's list: the dead handle becomes 0, and the two entries for y
  // give a ring of one.
  EXPECT_EQ(list.GetAt(0), 0u);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(y), ObjectVector{y});
  Pelgin::ObjList dead;
  dead.Add(stale);
  Pelgin::UngroupObjects(dead);
  EXPECT_TRUE(Pelgin::IsGrouped(y));
}

TEST_F(GroupsTest, GeneratedIdsKeepGivenOnesAndNumberTheRest)
{
  std::vector<GameObject*> o;
  for (int i = 0; i < 8; ++i)
    o.push_back(Make());
  Pelgin::SetGroupID(o[0], 3);
  Pelgin::SetGroupID(o[1], 3);
  Pelgin::SetGroupID(o[2], 5);
  Pelgin::SetGroupID(o[3], 5);
  Pelgin::ObjList first = List({o[4], o[5]}), second = List({o[6], o[7]});
  Pelgin::GroupObjects(first);
  Pelgin::GroupObjects(second);
  // Numbering goes on from the highest ID in use, here 5, so the new rings get 6 and 7; the gap at
  // 4 is not filled.
  Pelgin::GenerateGroupIDs();
  std::vector<int32_t> ids;
  for (GameObject* pObject : o)
    ids.push_back(Pelgin::GetGroupID(pObject));
  // The new rings are numbered in handle order.
  bool bFirstLower = o[4]->m_handle < o[6]->m_handle;
  std::vector<int32_t> expected{3, 3, 5, 5, bFirstLower ? 6 : 7, bFirstLower ? 6 : 7, bFirstLower ? 7 : 6,
                                bFirstLower ? 7 : 6};
  EXPECT_EQ(ids, expected);
}

TEST_F(GroupsTest, TheWalkStopsAtTheStartAndResets)
{
  GameObject *x = Make(), *y = Make(), *lone = Make();
  Pelgin::ObjList list = List({x, y});
  Pelgin::GroupObjects(list);
  Corvel::RCPtr<Pelgin::IGroupEnum> walk = Pelgin::CreateGroupEnum(y);
  // The first step yields the starting object itself, so a ring of two gives two steps before the
  // walk ends.
  ASSERT_TRUE(walk->Next());
  EXPECT_EQ(walk->Current(), y);
  ASSERT_TRUE(walk->Next());
  EXPECT_EQ(walk->Current(), x);
  EXPECT_FALSE(walk->Next());
  EXPECT_EQ(walk->Current(), nullptr);
  walk->Reset();
  EXPECT_TRUE(walk->Next());
  EXPECT_EQ(walk->Current(), y);

  // An ungrouped object yields nothing, not even itself, and a reset does not change that.
  Corvel::RCPtr<Pelgin::IGroupEnum> none = Pelgin::CreateGroupEnum(lone);
  EXPECT_FALSE(none->Next());
  none->Reset();
  EXPECT_FALSE(none->Next());
}

TEST_F(GroupsTest, AReleasedObjectLeavesItsGroup)
{
  GameObject *a = Make(), *b = Make();
  Pelgin::SetGroupID(a, 2);
  Pelgin::SetGroupID(b, 2);
  Pelgin::DestroyObjectRecord(a);
  std::erase(m_Loose, a);
  EXPECT_EQ(Pelgin::GetObjectsInGroup(b), ObjectVector{b});
  // Only b's ID entry is left, so the destruction removed a's along with its ring links.
  EXPECT_EQ(Pelgin::g_ObjectGroups.ids.size(), 1u);
}

} // namespace
