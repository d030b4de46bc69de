// State and spot queries over hand-built entities: parent chains and the two
// views, spot addressing through parents, ranges, surfaces and steps.
#include <gtest/gtest.h>

#include <string>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::StrID;
using State = Entity::State;

namespace {

class EntityQueries : public EntityTest
{
protected:
  // An entity with a state table of five global states: own states at their
  // indices (1-based entries), parent slots linked by pointer.
  static void Table(Entity& e, std::vector<int32_t> table)
  {
    // An entry n above 0 is own state n - 1, an entry -n is parent slot n - 1, and 0 means no such
    // state. In {1, -2, 0}, index 0 is the first own state and index 1 comes from the second slot.
    e.m_StateTable = table;
    e.m_nStateTableSize = int32_t(table.size());
    // Marks the table as finished, since it is written by hand here and not built from the
    // parents.
    e.m_bResolved = true;
  }
  // uOwn own states and that table; the first state.
  static State& WithOwnStates(Entity& e, size_t uOwn, std::vector<int32_t> table)
  {
    // At least one state must be asked for, because the first is returned. The reference is lost
    // when m_States grows later.
    e.m_States.resize(uOwn);
    e.m_nOwnStates = int32_t(uOwn);
    Table(e, table);
    return e.m_States[0];
  }
  static Entity::Surface Tri(Point a, Point b, Point c)
  {
    Entity::Surface s;
    s.m_Corners[0] = a;
    s.m_Corners[1] = b;
    s.m_Corners[2] = c;
    return s;
  }
};

} // namespace

TEST_F(EntityQueries, StatesFollowParentChainsInTheLogicView)
{
  Entity x, y, z;
  WithOwnStates(x, 1, {0, 1});
  y.m_States.resize(1); // its mesh pseudo-state for X
  y.m_Parents[0].pParent = &x;
  y.m_Parents[0].pMeshState = &y.m_States[0];
  Table(y, {0, -1});
  z.m_States.resize(3);
  z.m_nOwnStates = 1;
  z.m_Parents[1].pParent = &y;
  z.m_Parents[1].pMeshState = &z.m_States[2];
  Table(z, {1, -2, 0, 0, 0});

  // The default view follows the chain to its end: entry -2 leads to slot 1 and y, whose entry -1
  // leads to slot 0 and x, which has the state itself. The other view stops at once at z's own
  // mesh pseudo-state for that slot.
  EXPECT_EQ(z.GetState(1), &x.m_States[0]);
  EXPECT_EQ(z.GetState(1, true), &z.m_States[2]);
  EXPECT_EQ(z.GetState(0), &z.m_States[0]);
  EXPECT_EQ(z.GetState(2), nullptr);
  EXPECT_EQ(z.GetState(-1), nullptr);
  EXPECT_EQ(z.GetState(5), nullptr);
  EXPECT_TRUE(z.IsInheritedState(1));
  // The direct parent is returned, not x, where the state is finally found.
  EXPECT_EQ(z.GetInheritingParent(1), &y);
  EXPECT_EQ(z.GetInheritingParent(0), nullptr);
  // -1 starts a walk over the states and is also the answer at its end. An index outside the table
  // ends the walk as well.
  EXPECT_EQ(z.GetNextStateIdx(-1), 0);
  EXPECT_EQ(z.GetNextStateIdx(0), 1);
  EXPECT_EQ(z.GetNextStateIdx(1), -1);
  EXPECT_EQ(z.GetNextStateIdx(9), -1);
  EXPECT_FALSE(z.HasState(2));

  // Without a table only the idle state exists.
  Entity idle;
  idle.m_States.resize(1);
  idle.m_nStateTableSize = 2;
  EXPECT_EQ(idle.GetState(0), &idle.m_States[0]);
  EXPECT_EQ(idle.GetState(1), nullptr);
  EXPECT_TRUE(idle.HasState(0));
  EXPECT_EQ(idle.GetNextStateIdx(-1), 0);
  EXPECT_EQ(idle.GetNextStateIdx(0), -1);
}

TEST_F(EntityQueries, SpotsAreAddressedThroughParentSlots)
{
  Entity parent, child;
  parent.m_Name = StrID("SpotParent");
  child.m_Name = StrID("SpotChild");
  parent.m_Spots.resize(5);
  parent.m_Spots[3].m_Name = StrID("Door");
  parent.m_Spots[3].m_Pos = Point(1, 2, 3);
  child.m_Spots.resize(1);
  child.m_Spots[0].m_Name = StrID("Origin");
  child.m_Parents[0].pParent = &parent;

  // Each parent slot has 6000 numbers of its own: 6003 is 6000 * (0 + 1) + 3, spot 3 of the parent
  // in slot 0. Numbers below 6000 are the entity's own spots.
  EXPECT_EQ(child.GetSpot(6003), &parent.m_Spots[3]);
  EXPECT_EQ(child.GetSpotPos(6003), Point(1, 2, 3));
  EXPECT_EQ(child.GetSpot(0), &child.m_Spots[0]);
  // -1 stands for no spot and is answered without a message, unlike other numbers that lead
  // nowhere.
  EXPECT_EQ(child.GetSpot(-1), nullptr);
  EXPECT_EQ(Messages(), "");
  // 12000 is the first spot of slot 1, which has no parent. The second call checks that the
  // message is not repeated.
  EXPECT_EQ(child.GetSpot(12000), nullptr);
  EXPECT_EQ(child.GetSpot(12000), nullptr);
  EXPECT_EQ(Count("Invalid spot accessed for entity SpotChild"), 1u);
  // An empty name inside the array is no spot; the parent is blamed where the lookup failed.
  EXPECT_EQ(child.GetSpotAxis(6002), Point(0, 0, 4096));
  EXPECT_EQ(Count("Invalid spot accessed for entity SpotParent"), 1u);

  // Another object with the same name: its bad access adds no message, so the memory of what was
  // reported goes by name and not by entity.
  Entity other;
  other.m_Name = StrID("SpotChild");
  EXPECT_EQ(other.GetSpotScale(7), 100);
  EXPECT_EQ(Count("Invalid spot accessed for entity SpotChild"), 1u);
}

TEST_F(EntityQueries, SpotQueriesAndTheirDefaults)
{
  Entity e;
  e.m_Name = StrID("SpotDefaults");
  e.m_Spots.resize(1);
  Entity::Attach& spot = e.m_Spots[0];
  spot.m_Name = StrID("Hand");
  spot.m_Note = StrID("n");
  spot.m_Bone = StrID("b");
  spot.m_nAngle = 60;
  spot.m_nScale = 50;
  Corvel::Mat4F matrix = Corvel::Mat4Identity();
  // An entry that is 0 in the identity matrix, so the spot's matrix can be told from the default
  // one returned further down.
  matrix.m[3][0] = 2.0f;
  // The spot stores an index into the shared list of matrices, not the matrix itself.
  spot.m_nMatrix = g_SpotMatrices.Add(matrix);
  RegisterSpotType(StrID("Hand"));
  EXPECT_EQ(e.GetSpotName(0), StrID("Hand"));
  EXPECT_EQ(e.GetSpotNote(0), StrID("n"));
  EXPECT_EQ(e.GetSpotBone(0), StrID("b"));
  EXPECT_EQ(e.GetSpotAngle(0), 60);
  EXPECT_EQ(e.GetSpotScale(0), 50);
  EXPECT_EQ(e.GetSpotMatrix(0).m[3][0], 2.0f);
  EXPECT_EQ(e.GetSpotType(0), 0x100000);

  // -1 and numbers past the array give neutral answers: empty names, zero position and angle, type
  // -1 and the identity matrix.
  EXPECT_EQ(e.GetSpotName(-1), StrID());
  EXPECT_EQ(e.GetSpotNote(4), StrID());
  EXPECT_EQ(e.GetSpotPos(4), Point(0, 0, 0));
  EXPECT_EQ(e.GetSpotAngle(4), 0);
  EXPECT_EQ(e.GetSpotType(4), -1);
  EXPECT_EQ(e.GetSpotMatrix(4).m[3][0], 0.0f);
  EXPECT_EQ(e.GetSpotMatrix(4).m[2][2], 1.0f);
}

TEST_F(EntityQueries, SpotRangesOfOwnAndInheritedStates)
{
  for (const char* pName : {"Door", "Origin", "Window"})
    RegisterSpotType(StrID(pName));
  Entity parent, child;
  State& many = WithOwnStates(parent, 2, {1, 2});
  many.m_SpotTypeRanges.assign(3, State::SpotRange());
  // Ranges are stored by type, each with an exclusive end, and types without spots keep the
  // default range.
  many.m_SpotTypeRanges[2] = {4, 8};
  many.m_uFirstSpot = 2;
  many.m_uEndSpot = 8;
  State& single = parent.m_States[1];
  // A state with one spot stores its type and index directly instead of a list of ranges. The
  // query turns index 7 into the range 7 to 8.
  single.m_nSingleSpotType = 1;
  single.m_nSingleSpotIndex = 7;
  child.m_Parents[1].pParent = &parent;
  Table(child, {-2, -2});

  int32_t nStart = 0, nEnd = 0;
  child.GetSpotRange(0, kSpotTypeBase + 2, nStart, nEnd);
  // Ranges of an inherited state are moved into the slot's numbers: slot 1 begins at 12000, so 4
  // to 8 becomes 12004 to 12008 and can be passed to the child's spot queries. Asked directly, the
  // parent gives the plain 4.
  EXPECT_EQ(nStart, 12004);
  EXPECT_EQ(nEnd, 12008);
  child.GetAllSpotsRange(0, nStart, nEnd);
  EXPECT_EQ(nStart, 12002);
  EXPECT_EQ(nEnd, 12008);
  parent.GetSpotRange(0, kSpotTypeBase + 2, nStart, nEnd);
  EXPECT_EQ(nStart, 4);
  parent.GetSpotRange(1, kSpotTypeBase + 1, nStart, nEnd);
  EXPECT_EQ(nStart, 7);
  EXPECT_EQ(nEnd, 8);
  // A single spot of another type: (-1, -1), unshifted even when inherited.
  child.GetSpotRange(1, kSpotTypeBase, nStart, nEnd);
  EXPECT_EQ(nStart, -1);
  EXPECT_EQ(nEnd, -1);
  // A type registered after the ranges were built.
  parent.GetSpotRange(0, kSpotTypeBase + 9, nStart, nEnd);
  EXPECT_EQ(nStart, -1);
  child.GetSpotRange(4, kSpotTypeBase, nStart, nEnd);
  // A state that does not exist gives (0, 0), while a state without spots of that type gives (-1,
  // -1). Both ranges are empty for a loop.
  EXPECT_EQ(nStart, 0);
  EXPECT_EQ(nEnd, 0);
}

TEST_F(EntityQueries, SurfacesAsRectanglesAndBounds)
{
  Entity e;
  State& state = WithOwnStates(e, 1, {1});
  state.m_pSurfaces = std::make_unique<State::Surfaces>();
  std::vector<Entity::Surface>& build = state.m_pSurfaces->m_Lists[stBuild];
  build.push_back(Tri(Point(0, 0), Point(100, 0), Point(100, 100)));
  build.push_back(Tri(Point(0, 0), Point(100, 100), Point(0, 100)));
  build.push_back(Tri(Point(5, 5), Point(5, 5), Point(5, 5)));
  std::vector<Point> boxes;
  e.GetSurfacesAsBoxes(0, stBuild, boxes);
  // The first two triangles are halves of one square and come back as one rectangle, given by
  // three of its corners. The triangle shrunk to a point gives three points at InvalidZ.
  std::vector<Point> expected = {Point(100, 100), Point(0, 0), Point(100, 0), Point(0, 0, InvalidZ),
                                 Point(0, 0, InvalidZ), Point(0, 0, InvalidZ)};
  EXPECT_EQ(boxes, expected);

  std::vector<Entity::Surface>& walk = state.m_pSurfaces->m_Lists[stWalk];
  walk.push_back(Tri(Point(0, 0), Point(99, 0), Point(0, 49)));
  // Filled beforehand to show that the call replaces old contents, also when the state has no
  // surface of that type.
  std::vector<Point> rect{Point(1, 1, 1)};
  e.GetSurfaceRect(0, stWalk, 10, rect);
  // The far side is exclusive before the border is added: 99 + 1 + 10 = 110 and 49 + 1 + 10 = 60.
  // The near side is 0 - 10.
  EXPECT_EQ(rect, (std::vector<Point>{Point(-10, -10, 0), Point(-10, 60, 0), Point(110, 60, 0), Point(110, -10, 0)}));
  e.GetSurfaceRect(0, stRoad, 10, rect);
  EXPECT_TRUE(rect.empty());

  EXPECT_EQ(e.GetSurfaceCount(0, stBuild), 3);
  EXPECT_EQ(e.GetSurfaceCount(0, 16), 0);
  EXPECT_EQ(e.GetSurfaceList(0, -1), nullptr);
  // The index comes before the type here, while GetSurfaceCount takes the type directly after the
  // state. Both are plain integers, so a mix-up compiles.
  EXPECT_EQ(e.GetSurfaceTriangle(0, 1, stBuild).m_Corners[1], Point(100, 100));
  EXPECT_EQ(e.GetSurfaceTriangle(0, 9, stBuild).m_Corners[0], Point(0, 0, InvalidZ));
  EXPECT_EQ(e.GetOccluderCount(0), 0);
}

TEST_F(EntityQueries, StepVectorsScaleWithRateAndModifier)
{
  Entity e;
  State& s = WithOwnStates(e, 1, {1});
  s.m_nDuration = 1000;
  s.m_StepVector = Point(100, 0, 0);
  s.m_nStepLength = 200;
  s.m_nCompensation = 1;
  // The last argument is a length of time and not an end: 100 * 500 / 1000 = 50. With -1 it means
  // the whole animation.
  EXPECT_EQ(e.GetStepVector(0, 250, 500), Point(50, 0, 0));
  EXPECT_EQ(e.GetStepVector(0, 0, -1), Point(100, 0, 0));
  EXPECT_EQ(e.GetStepVector(3, 0, 10), Point(-1, -1, -1));
  e.SetStateRate(0, 200);
  // At a rate of 200 the 1000 of the animation take 500, so 250 covers half of the step.
  EXPECT_EQ(e.GetStepVector(0, 250, 250), Point(50, 0, 0));
  EXPECT_EQ(e.GetStateEffectiveDuration(0), 500);
  e.SetStateRate(0, 100);
  e.SetStateStepModifier(0, 150);
  // The modifier is a percentage on both length and vector: 200 * 150 / 100 = 300 and 100 * 150 /
  // 100 = 150.
  EXPECT_EQ(e.GetStepLength(0), 300);
  EXPECT_EQ(e.GetStepVector(0, 0, -1), Point(150, 0, 0));
  EXPECT_EQ(e.GetStepLength(4), -1);

  // Root motion wraps over whole cycles of a looping animation, and stops
  // at the end of one that does not loop.
  e.SetStateStepModifier(0, 100);
  s.m_nCompensation = 2;
  s.m_bLooping = true;
  // 1200 starting at 900 runs through the end and on into later cycles: 100 * 1200 / 1000 = 120.
  EXPECT_EQ(e.GetStepVector(0, 900, 1200), Point(120, 0, 0));
  s.m_bLooping = false;
  // A request that runs past the end gives no displacement at all here, although 100 of the 1000
  // are still left at 900.
  EXPECT_EQ(e.GetStepVector(0, 900, 1200), Point(0, 0, 0));
  // No duration, no displacement.
  s.m_nDuration = 0;
  s.m_nCompensation = 1;
  EXPECT_EQ(e.GetStepVector(0, 250, 500), Point(0, 0, 0));
}

TEST_F(EntityQueries, AbsentStatesGiveNeutralValues)
{
  Entity e;
  Table(e, {0});
  // The outputs start with other values so that the zeros below are known to be written by the
  // calls.
  Point a(7, 7, 7), b(7, 7, 7);
  e.GetStateBBox(0, a, b);
  EXPECT_EQ(a, Point(0, 0, 0));
  int32_t nRadius = 9, nWidth = 9, nDepth = 9;
  e.GetStateBSphere(0, a, nRadius);
  e.GetStateSize(0, nWidth, nDepth);
  EXPECT_EQ(nRadius + nWidth + nDepth, 0);
  EXPECT_EQ(e.GetStateEffectiveDuration(0), 0);
  EXPECT_EQ(e.GetActionTime(0), 0);
  EXPECT_EQ(e.GetStateStepModifier(0), 100);
  EXPECT_FALSE(e.IsStateLooping(0));
  EXPECT_FALSE(e.IsTerrainDecal(0));
  EXPECT_EQ(e.GetStateAnimFile(0), nullptr);
  EXPECT_EQ(e.GetStateLabel(0), nullptr);
  EXPECT_EQ(e.GetCompensationMode(0), 0);
  EXPECT_EQ(e.GetStateFlags(0), 0u);
  EXPECT_EQ(e.GetLODCount(0), 0u);
  EXPECT_EQ(e.GetStateMeshName(0, 0), nullptr);
  EXPECT_EQ(e.GetMaterialFile(0, 0, 0), nullptr);
  Corvel::Box box(Point(1, 1, 1), Point(2, 2, 2));
  uint32_t uMask = 5;
  e.GetSurfacesBox(0, box, uMask);
  // Box and mask are the exception: for an absent state they stay as the caller passed them
  // instead of being cleared.
  EXPECT_EQ(box.min, Point(1, 1, 1));
  EXPECT_EQ(uMask, 5u);
  int32_t nCount = 3;
  EXPECT_EQ(e.GetCollisionSpheres(0, nCount), nullptr);
  EXPECT_EQ(nCount, 0);
  EXPECT_EQ(e.GetStateRenderData(0, true), nullptr);
}

TEST_F(EntityQueries, RenderDataBelongsToTheEntity)
{
  struct CountedData : Entity::StateRenderData
  {
    explicit CountedData(int& n) : nAlive(n) { ++nAlive; }
    ~CountedData() override { --nAlive; }
    int& nAlive;
  };
  // Declared outside the block because the data objects refer to it while the entity is being
  // destroyed.
  int nAlive = 0;
  {
    Entity e;
    e.m_States.resize(2);
    e.m_nOwnStates = 1;
    e.m_Parents[0].pMeshState = &e.m_States[1];
    // Index 0 is the own state. Index 1 comes through slot 0, which has a mesh state but no
    // parent, enough for the view that asks for the mesh state.
    Table(e, {1, -1});
    e.SetStateRenderData(0, false, new CountedData(nAlive));
    e.SetStateRenderData(0, false, new CountedData(nAlive));
    e.SetStateRenderData(1, true, new CountedData(nAlive));
    // Three objects were handed over and two are left: setting new data deletes what the same
    // state held before, so the caller must not keep or free it.
    EXPECT_EQ(nAlive, 2);
    EXPECT_NE(e.GetStateRenderData(1, true), nullptr);
    EXPECT_EQ(e.GetStateLabel(0), std::string("default"));
  }
  EXPECT_EQ(nAlive, 0);
}
