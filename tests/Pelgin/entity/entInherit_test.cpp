// Inheritance: state index tables, idle-only entities, missing parents,
// spot-type ranges, moment copies and parent cycles.
#include <gtest/gtest.h>

#include <cstring>

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// Builds entities from short pieces of XML and loads them through real files. Loading and
// resolving are separate steps: a test loads parents before children, then calls ResolveAll or
// ResolveInheritance before it looks at state tables.
class EntityInherit : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    RegisterDefaultStates();
  }
  Entity* Entity_(const char* pName, const std::string& xml)
  {
    std::string path = std::string("Ent/") + pName + ".ent.xml";
    Write(path, "<entity path=\"Ent\">" + xml + "</entity>");
    return Load(pName, path);
  }
  // Turns "idle walk" into two state elements. Names must be parted by exactly one space, as a
  // second one would produce a state with an empty id.
  static std::string States(const char* pList)
  {
    std::string xml;
    for (const char* p = pList; *p;) {
      const char* pEnd = std::strchr(p, ' ');
      std::string name = pEnd ? std::string(p, size_t(pEnd - p)) : std::string(p);
      xml += "<state id=\"" + name + "\"/>";
      p = pEnd ? pEnd + 1 : p + name.size();
    }
    return xml;
  }
  // The mesh_ref points to the description in kLook, so XML that uses this has to append kLook
  // too.
  static std::string Inherit(const char* pParent) { return std::string("<inherit entity=\"") + pParent + "\" mesh_ref=\"look\"/>"; }
  static constexpr const char* kLook = "<mesh_description id=\"look\"/>";
};

} // namespace

TEST_F(EntityInherit, ChildAnswersForParentStatesItLacks)
{
  Entity* pParent = Entity_("Parent", States("idle walk attack"));
  Entity* pOther = Entity_("Other", States("attack sleep"));
  Entity* pSingle = Entity_("Single", Inherit("Parent") + States("idle work") + kLook);
  Entity* pChild = Entity_("Child", Inherit("Parent") + Inherit("Other") + States("idle work") + kLook);
  ASSERT_TRUE(pParent && pOther && pSingle && pChild);
  Entity::ResolveAll();
  // Its own idle and work plus walk and attack from Parent; idle exists in both and counts once.
  EXPECT_EQ(pSingle->GetVisibleStateCount(), 4);
  int32_t idle = StateIdx("idle"), walk = StateIdx("walk"), attack = StateIdx("attack"), work = StateIdx("work"),
          sleep = StateIdx("sleep");
  // A positive entry n is the entity's own state n, counted from 1, and a negative entry -n sends
  // the lookup to parent n. So idle gives 1 and work 2, walk is found through the first parent
  // (-1) and sleep through the second (-2).
  EXPECT_EQ(pChild->m_StateTable[size_t(idle)], 1);
  EXPECT_EQ(pChild->m_StateTable[size_t(work)], 2);
  EXPECT_EQ(pChild->m_StateTable[size_t(walk)], -1);
  EXPECT_EQ(pChild->m_StateTable[size_t(attack)], -1); // the first parent wins
  EXPECT_EQ(pChild->m_StateTable[size_t(sleep)], -2);
  EXPECT_EQ(pChild->GetVisibleStateCount(), 5);
  EXPECT_EQ(pChild->GetParent(0), pParent);
  EXPECT_EQ(pChild->GetParent(1), pOther);
  // Once a parent is linked, its name is cleared; a name that remains marks a parent that was not
  // found.
  EXPECT_TRUE(pChild->m_Parents[0].name.empty());
  // An inherited state is the parent's own object and not a copy. Asking with true returns instead
  // the mesh state held in the child's parent slot.
  EXPECT_EQ(pChild->GetState(attack), pParent->GetState(attack));
  EXPECT_EQ(pChild->GetState(attack, true), pChild->m_Parents[0].pMeshState);

  // A grandchild answers for what its parent inherited.
  Entity* pGrandchild = Entity_("Grandchild", Inherit("Child") + States("idle") + kLook);
  pGrandchild->ResolveInheritance();
  // The entry names the direct parent only. Child passes the question on to Other, so the state
  // two levels up is reached with -1.
  EXPECT_EQ(pGrandchild->m_StateTable[size_t(sleep)], -1);
  EXPECT_EQ(pGrandchild->GetState(sleep), pOther->GetState(sleep));
}

TEST_F(EntityInherit, OneStateWithoutParentsIsIdleOnly)
{
  Entity* pLone = Entity_("Lone", States("stand"));
  Entity* pTwo = Entity_("Two", States("idle walk"));
  Entity* pChild = Entity_("Kid", Inherit("Two") + States("idle") + kLook);
  Entity* pIdleChild = Entity_("IdleKid", Inherit("Lone") + States("idle") + kLook);
  Entity::ResolveAll();
  // A single state without parents makes the entity idle-only, whatever that state is called. It
  // then has no table, answers to the idle index and not to "stand".
  EXPECT_TRUE(pLone->m_bIdleOnly);
  EXPECT_TRUE(pLone->m_StateTable.empty());
  EXPECT_EQ(pLone->GetState(g_nIdleState), &pLone->m_States[0]);
  EXPECT_EQ(pLone->GetState(StateIdx("stand")), nullptr);
  EXPECT_TRUE(pLone->HasOnlyIdleState());
  EXPECT_FALSE(pTwo->m_bIdleOnly);
  // One own state is not enough here, because walk comes in from the parent.
  EXPECT_FALSE(pChild->m_bIdleOnly);
  EXPECT_EQ(pChild->GetVisibleStateCount(), 2);
  // A parent that is itself idle-only adds no further state, so the child stays idle-only as well.
  EXPECT_TRUE(pIdleChild->m_bIdleOnly);
}

TEST_F(EntityInherit, AMissingParentIsReportedAndTheNextSlotStillLinks)
{
  Entity_("Gone", States("idle swim"));
  Entity* pStays = Entity_("Stays", States("idle dig"));
  Entity* pChild = Entity_("Orphan", Inherit("Gone") + Inherit("Stays") + States("idle") + kLook);
  // Gone has to be registered while Orphan loads, and is removed only now so that the lookup fails
  // during resolving.
  g_Entities.erase(StrID("Gone"));
  Entity::ResolveAll();
  EXPECT_EQ(Count("Could not load inherit entity: Gone"), 1u);
  EXPECT_EQ(pChild->m_Parents[0].name, "Gone");
  EXPECT_EQ(pChild->GetParent(1), pStays);
  // The table stops at the first empty slot.
  EXPECT_FALSE(pChild->HasState(StateIdx("dig")));
  EXPECT_FALSE(pChild->HasState(StateIdx("swim")));
}

TEST_F(EntityInherit, SpotTypeRangesFollowTheSortedSpots)
{
  // Built by hand to choose the spot positions: the state owns spots 10 to 13 and the default
  // state spot 7, with end indexes exclusive. Equal names stand side by side, which a range per
  // type needs.
  Entity entity;
  entity.m_Spots.resize(14);
  const char* names[] = {"Door", "Door", "Origin", "Window"};
  for (int i = 0; i < 4; ++i) {
    entity.m_Spots[size_t(10 + i)].m_Name = StrID(names[i]);
    // Door is registered twice but keeps one number, so Door is 0, Origin 1 and Window 2, and
    // these numbers index the ranges below.
    RegisterSpotType(StrID(names[i]));
  }
  entity.m_Spots[7].m_Name = StrID("Origin");
  entity.m_States.resize(1);
  entity.m_nOwnStates = 1;
  entity.m_States[0].m_uFirstSpot = 10;
  entity.m_States[0].m_uEndSpot = 14;
  entity.m_pDefaultState = std::make_unique<Entity::State>();
  entity.m_pDefaultState->m_uFirstSpot = 7;
  entity.m_pDefaultState->m_uEndSpot = 8;
  entity.ResolveInheritance();

  const auto& ranges = entity.m_States[0].m_SpotTypeRanges;
  ASSERT_EQ(ranges.size(), 3u);
  // The two Doors fill 10 and 11, so their range ends at 12, where Origin begins.
  EXPECT_EQ(ranges[0].uStart, 10);
  EXPECT_EQ(ranges[0].uEnd, 12);
  EXPECT_EQ(ranges[1].uStart, 12);
  EXPECT_EQ(ranges[1].uEnd, 13);
  EXPECT_EQ(ranges[2].uStart, 13);
  EXPECT_EQ(ranges[2].uEnd, 14);
  EXPECT_EQ(entity.m_States[0].m_nSingleSpotIndex, -1);
  // A state with just one spot stores its type and index directly and needs no ranges; -1 above
  // shows that a state with several spots does not use this form.
  EXPECT_EQ(entity.m_pDefaultState->m_nSingleSpotType, 1);
  EXPECT_EQ(entity.m_pDefaultState->m_nSingleSpotIndex, 7);
  EXPECT_TRUE(entity.m_pDefaultState->m_SpotTypeRanges.empty());
}

TEST_F(EntityInherit, BoxesAndOccludersJoinTheGlobalBounds)
{
  Entity* p = Entity_("Walls", R"(<state id="idle"><surf type="occluder" points="-300,0;0,400;0,0"/></state>
    <state id="walk"><surf type="walk" points="0,0;100,0;0,100"/></state>)");
  p->ResolveInheritance();
  EXPECT_TRUE(p->m_bHasOccluders);
  // The state flag is set only where the occluder is, while the flag on the entity covers all its
  // states.
  EXPECT_EQ(p->m_States[0].m_uFlags & Entity::State::sfOccluders, uint32_t(Entity::State::sfOccluders));
  EXPECT_EQ(p->m_States[1].m_uFlags & Entity::State::sfOccluders, 0u);
  EXPECT_EQ(p->GetBox().min.x, -300);
  EXPECT_EQ(p->GetBox().max.y, 400);
  // This is the only entity resolved here, so the global box equals its own. The extent fits the
  // 300 by 400 corner: the root of 90000 + 160000 is 500.
  EXPECT_EQ(Entity::GetMaxEntityBox(), p->GetBox());
  EXPECT_EQ(Entity::GetMaxEntityExtent(), 500);
}

TEST_F(EntityInherit, ParentCyclesEnd)
{
  // Puts the entities into the registry directly, since neither of two files that inherit from
  // each other could load first.
  auto make = [](const char* pName, const char* pParent) {
    auto pEntity = std::make_unique<Entity>();
    pEntity->m_Name = StrID(pName);
    pEntity->m_Parents[0].name = pParent;
    pEntity->m_nInheritEntries = 1;
    g_Entities[StrID(pName)] = std::move(pEntity);
  };
  make("Ping", "Pong");
  make("Pong", "Ping");
  // Makes 2 a valid state index, so the last lookup really goes through the parents.
  g_nStateCount = 3;
  Entity::ResolveAll();
  Entity* pPing = Entity::Find(StrID("Ping"));
  EXPECT_TRUE(pPing->m_bResolved);
  // Neither entity has a state, so the lookup must give up with null and not follow the parents
  // round for ever.
  EXPECT_EQ(pPing->GetState(g_nIdleState), nullptr);
  EXPECT_EQ(pPing->GetState(2), nullptr);
}

// Adds a script state whose AnimMoments table names states for Child. This is what makes loading
// Child copy inherited states.
class EntityMomentCopies : public EntityInherit
{
protected:
  void SetUp() override
  {
    EntityInherit::SetUp();
    // The pool size is set before the state is created, and TearDown closes the state before it
    // restores the size.
    LuaSetPoolSize(4 << 20);
    g_pLuaState = LuaCreateState();
    ASSERT_NE(g_pLuaState, nullptr);
    ASSERT_EQ(luaL_dostring(g_pLuaState, "AnimMoments = { Child = { attack = { {time = 1} }, idle = {}, [3] = {}, "
                                         "dance = {}, note = 'text' } }"),
              0);
  }
  void TearDown() override
  {
    LuaCloseState();
    LuaSetPoolSize(kLuaPoolSize);
    EntityInherit::TearDown();
  }
};

TEST_F(EntityMomentCopies, InheritedStatesWithScriptMomentsBecomeOwnStates)
{
  Write("Parents/Parent.ent.xml", R"(<entity path="Parents/anims"><state id="idle"/>
    <state id="Attack"><anim file="attack.gr2" duration="900"/></state></entity>)");
  Entity* pParent = Load("Parent", "Parents/Parent.ent.xml");
  // The parent must be resolved before Child loads, because the copies are made during that load;
  // Child itself is never resolved here.
  pParent->ResolveInheritance();
  Entity* pChild = Entity_("Child", Inherit("Parent") + States("idle") + kLook);
  ASSERT_NE(pChild, nullptr);
  // Its own idle plus a copy of attack, which the script lists and the parent has. The script's
  // dance exists in no parent and gives nothing.
  EXPECT_EQ(pChild->GetOwnStateCount(), 2);
  Entity::State* pCopy = pChild->FindOwnState(StrID("attack"));
  ASSERT_NE(pCopy, nullptr);
  // The copy takes its mesh description from the child's inherit entry, but its animation file and
  // duration from the parent, path included.
  EXPECT_STREQ(pCopy->m_MeshDesc.c_str(), "look");
  EXPECT_EQ(pCopy->m_AnimFile, "Parents/anims/attack.gr2");
  EXPECT_EQ(pCopy->m_nDuration, 900);
  std::vector<std::string> states;
  EXPECT_TRUE(Entity::ListMomentStates("Child", states));
  // Four of the five script entries for Child are listed. An entity the table does not mention
  // gives false.
  EXPECT_EQ(states.size(), 4u);
  EXPECT_FALSE(Entity::ListMomentStates("Nobody", states));
}

TEST_F(EntityMomentCopies, AnUnresolvedParentGivesNoCopies)
{
  Entity_("Parent", States("idle attack"));
  Entity* pChild = Entity_("Child", Inherit("Parent") + States("idle") + kLook);
  // The same set-up without resolving the parent: attack is there and the script lists it, yet
  // only the child's own idle remains.
  EXPECT_EQ(pChild->GetOwnStateCount(), 1);
}
