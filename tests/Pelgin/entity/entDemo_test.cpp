// The demo's boot pack folder: every entity description in "Entities/" and
// the error entity load, resolve and answer as the demo expects.
#include <gtest/gtest.h>

#include "entDemoFixture.h"

using namespace Pelgin;
using Corvel::StrID;

TEST_F(DemoEntities, EveryEntityLoadsAndResolves)
{
  // Barn fails in the first pass and loads in the second, once House is there. A description that
  // could not load at all would cost a third pass.
  EXPECT_EQ(LoadAll("Entities"), 2); // Barn sorts before House, its parent
  EXPECT_EQ(Entity::GetEntityCount(), 16);
  for (const char* pName :
       {"House", "Barn", "Bridge", "Worker", "Crate", "Fence", "Tree", "error", "Cliffs_01", "Cliffs_05", "RoadSpline"}) {
    Entity* pEntity = Entity::Find(StrID(pName));
    ASSERT_NE(pEntity, nullptr) << pName;
    EXPECT_TRUE(pEntity->m_bResolved) << pName;
  }
  // Indices follow the order of loading, not the alphabet: Barn missed the first pass, so Bridge
  // comes first, and the error entity, loaded after the folder, comes last.
  EXPECT_EQ(Entity::GetEntityName(0), StrID("Bridge"));
  EXPECT_EQ(Entity::GetEntityName(7), StrID("Crate"));
  EXPECT_EQ(Entity::GetEntityName(15), StrID("error"));
  EXPECT_EQ(Count("Error]"), 0u) << Messages();

  int32_t idle = StateIdx("idle"), walk = StateIdx("walk"), work = StateIdx("work");
  Entity* pHouse = Entity::Find(StrID("House"));
  int32_t nStart = 0, nEnd = 0;
  // The range is half open, so nEnd - nStart is the number of spots.
  pHouse->GetSpotRange(work, GetSpotTypeId(StrID("Door")), nStart, nEnd);
  EXPECT_EQ(nEnd - nStart, 2);
  EXPECT_EQ(pHouse->GetSurfaceCount(work, stBuild), 2);
  EXPECT_EQ(pHouse->GetSurfaceCount(idle, stWalk), 2);
  EXPECT_TRUE(pHouse->HasSurfaceTypes((1u << stBlockPass) | (1u << stBuild)));
  EXPECT_EQ(pHouse->GetActionTime(work), 1200);

  Entity* pBarn = Entity::Find(StrID("Barn"));
  EXPECT_EQ(pBarn->GetParent(0), pHouse);
  EXPECT_EQ(pBarn->GetVisibleStateCount(), 2);
  // Barn takes this state from its parent: both return the same object, yet the mesh name asked
  // for below is Barn's own.
  EXPECT_EQ(pBarn->GetState(work), pHouse->GetState(work));
  EXPECT_STREQ(pBarn->GetStateMeshName(work, 0), "Models/Barn.m.gr2");

  Entity* pWorker = Entity::Find(StrID("Worker"));
  EXPECT_EQ(pWorker->GetStepLength(walk), 160);
  // 80 is half of the step length of 160 checked above.
  EXPECT_EQ(pWorker->GetStepVector(walk, 0, 400), Corvel::Point(80, 0, 0)); // ahead: along +x
  pWorker->GetSpotRange(walk, GetSpotTypeId(StrID("Carry")), nStart, nEnd);
  // Fatal, because nStart is a valid spot index only if the range is not empty.
  ASSERT_EQ(nEnd - nStart, 1);
  EXPECT_EQ(pWorker->GetSpotBone(nStart), StrID("hand_r"));
  EXPECT_EQ(pWorker->FindAnimMask("upper"), 0);

  // Map generation stands cliffs on their "Top" spot and fits their "Outline".
  Entity* pCliff = Entity::Find(StrID("Cliffs_03"));
  pCliff->GetSpotRange(idle, GetSpotTypeId(StrID("Top")), nStart, nEnd);
  EXPECT_EQ(nEnd - nStart, 1);
  pCliff->GetSpotRange(idle, GetSpotTypeId(StrID("Outline")), nStart, nEnd);
  // Three points are the fewest that can enclose an area.
  EXPECT_EQ(nEnd - nStart, 3);

  EXPECT_TRUE(Entity::Find(StrID("Crate"))->HasOnlyIdleState());
  EXPECT_TRUE(Entity::Find(StrID("Fence"))->HasSurfaceTypes(1u << stBlockPass)) << "walkers cross a fence";
  EXPECT_TRUE(Entity::Find(StrID("Tree"))->m_bHasOccluders);
  // The extent is asked of the registry as a whole, not of one entity, so it depends on everything
  // loaded above.
  EXPECT_GT(Entity::GetMaxEntityExtent(), 600);
}
