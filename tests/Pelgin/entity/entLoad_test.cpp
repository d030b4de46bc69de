// Loading entities from description files: names, the error entity, the
// state list, and how each state is built from its description.
#include <gtest/gtest.h>

#include <cstring>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::StrID;
using State = Entity::State;

namespace {

// The load falls back to this path when the requested description does not exist, so it must match
// the loader's own path. A test that writes a description here decides what such an entity
// contains.
const char kLoadErrorFile[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";

class EntityLoad : public EntityTest
{
protected:
  // Loads one description written under that name and returns the entity.
  Entity* LoadText(const char* pName, const std::string& xml)
  {
    // The file is named after the entity because a load takes the entity's name from its path:
    // "Ent/Shapes.ent.xml" gives "Shapes".
    std::string path = std::string("Ent/") + pName + ".ent.xml";
    Write(path, xml);
    Entity* pEntity = Load(pName, path);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failure the test goes on with a null pointer.
    EXPECT_NE(pEntity, nullptr) << pName;
    return pEntity;
  }
  // The result of the search is dereferenced unchecked, so the name must be one of the states in
  // the description the test has just loaded.
  static State& Own(Entity* pEntity, const char* pName) { return *pEntity->FindOwnState(StrID(pName)); }
};

} // namespace

// The name runs from the last slash or backslash to the first dot after it. The dot in the
// directory of "a/b.c/d" therefore cuts nothing, and "Tree.old.ent.xml" loses everything from
// ".old" on.
TEST_F(EntityLoad, NamesComeFromThePathAndMissingFilesUseTheErrorEntity)
{
  Write(kLoadErrorFile, R"(<entity><state id="broken"/></entity>)");
  const struct
  {
    const char* pPath;
    const char* pName;
  } cases[] = {{"Missing/Peasant.ent.xml", "Peasant"}, {"a/b.c/d", "d"}, {"x\\y\\Tree.old.ent.xml", "Tree"}};
  for (const auto& c : cases) {
    Entity entity;
    bool bFailed = false;
    ASSERT_TRUE(entity.LoadFromXml(c.pPath, &bFailed)) << c.pPath;
    // Falling back to the error entity counts as a success. The entity keeps the name and path
    // that were asked for and takes just its contents, here the state "broken", from the error
    // file.
    EXPECT_FALSE(bFailed);
    EXPECT_STREQ(entity.GetName().c_str(), c.pName);
    EXPECT_EQ(entity.GetPath(), c.pPath);
    ASSERT_EQ(entity.m_States.size(), 1u);
    EXPECT_STREQ(entity.m_States[0].m_Name.c_str(), "broken");
  }
  EXPECT_EQ(Count("Entity 'Missing/Peasant.ent.xml' can not be loaded!"), 1u);
}

TEST_F(EntityLoad, WithoutTheErrorEntityTheLoadGivesUp)
{
  Entity entity;
  bool bFailed = false;
  EXPECT_FALSE(entity.LoadFromXml("Missing/Peasant.ent.xml", &bFailed));
  // A false result with the flag still clear means there was nothing to load. The flag is set when
  // a description was found but could not be used, as with an unregistered parent, and the
  // registry then refuses the entity.
  EXPECT_FALSE(bFailed);
  ASSERT_NE(entity.m_pDefaultState, nullptr);
  EXPECT_TRUE(entity.m_States.empty());
  // The registry still takes such an entity.
  Load("Peasant", "Missing/Peasant.ent.xml");
  EXPECT_NE(Entity::Find(StrID("Peasant")), nullptr);
}

TEST_F(EntityLoad, StateListEndsWithOneMeshPseudoStatePerParent)
{
  LoadText("P1", R"(<entity><state id="idle"/></entity>)");
  LoadText("P2", R"(<entity><state id="idle"/></entity>)");
  Entity* pChild = LoadText("Child", R"(<entity>
    <inherit entity="P1" mesh_ref="look"/><inherit entity="P2" mesh_ref="other"/>
    <state id="work"/><mesh_description id="look"/><mesh_description id="other"/></entity>)");
  // One own state followed by one pseudo-state for each of the two inherit entries makes 3. Own
  // states come first, so GetOwnStateCount() is also the index of the first pseudo-state.
  ASSERT_EQ(pChild->m_States.size(), 3u);
  EXPECT_EQ(pChild->GetOwnStateCount(), 1);
  EXPECT_EQ(pChild->GetParentCount(), 2);
  EXPECT_STREQ(pChild->m_States[1].m_Name.c_str(), "_mesh");
  EXPECT_STREQ(pChild->m_States[2].m_Name.c_str(), "_mesh2");
  EXPECT_STREQ(pChild->m_States[2].m_MeshDesc.c_str(), "other");
  EXPECT_EQ(pChild->m_Parents[0].name, "P1");
  // The slots point straight into m_States, so growing that vector after the load would leave
  // these pointers dangling.
  EXPECT_EQ(pChild->m_Parents[0].pMeshState, &pChild->m_States[1]);
  EXPECT_EQ(pChild->m_Parents[1].pMeshState, &pChild->m_States[2]);
  // Loading records the parent's name and leaves the pointer null, even though P1 is already
  // registered. The pointers are needed before any query that goes through a parent.
  EXPECT_EQ(pChild->m_Parents[0].pParent, nullptr);
  EXPECT_NE(StateIdx("_mesh2"), -1);
}

// A parent has to be registered before its child is loaded. Otherwise nothing is registered and no
// message is written, so the null result and the flag are the caller's only signs.
TEST_F(EntityLoad, AnUnregisteredParentFailsTheLoad)
{
  Write("Ent/Child.ent.xml", R"(<entity><inherit entity="Later" mesh_ref="m"/><state id="idle"/></entity>)");
  bool bFailed = false;
  EXPECT_EQ(Load("Child", "Ent/Child.ent.xml", &bFailed), nullptr);
  EXPECT_TRUE(bFailed);
  EXPECT_EQ(Entity::GetEntityCount(), 0);
  EXPECT_EQ(Messages(), "");
}

TEST_F(EntityLoad, StateNamesRegisterGlobally)
{
  RegisterDefaultStates();
  EXPECT_EQ(StateIdx("idle"), 0);
  EXPECT_EQ(StateIdx("walk"), 1);
  Entity* pEntity = LoadText("E", R"(<entity><state id="work"/><state id="IDLE"/><state id="walk"/></entity>)");
  EXPECT_EQ(StateIdx("work"), 2);
  // IDLE becomes "iDLE": a new global state that takes over the idle index.
  EXPECT_EQ(StateIdx("iDLE"), 3);
  // The match with the idle name ignores case while the global state list does not. That is why
  // "iDLE" gets an index of its own and still becomes the idle state.
  EXPECT_EQ(g_nIdleState, 3);
  EXPECT_EQ(g_nWalkState, 1);
  // Four names: idle, walk, work and iDLE. The "walk" of the description finds its existing entry
  // and adds none.
  EXPECT_EQ(g_nStateCount, 4);
  EXPECT_TRUE(pEntity->m_pDefaultState->m_Name.IsEmpty());
}

TEST_F(EntityLoad, SphereAndBoxCompleteEachOther)
{
  Entity* p = LoadText("Shapes", R"(<entity>
    <mesh_description id="m"><bsphere value="9,9,9,90"/><box min="-10,-20,0" max="10,20,30"/></mesh_description>
    <state id="own_sphere"><mesh_ref ref="m"/><bsphere value="1,2,3,4"/></state>
    <state id="centre_outside"><box min="100,0,0" max="300,400,0"/></state>
    <state id="sphere_only"><bsphere value="0,20,30,500"/></state>
    <state id="decal"><flags terraindecal="1"/><bsphere value="0,0,0,5"/><box min="0,0,0" max="300,400,0"/></state>
    </entity>)");
  State& own = Own(p, "own_sphere");
  EXPECT_EQ(own.m_BSphereCentre, Point(1, 2, 3));
  EXPECT_EQ(own.m_nBSphereRadius, 4);
  // Each shape is taken on its own: the state's sphere replaces the one of the mesh description,
  // while the box, which the state does not give, still comes from there. The depth is 20 - (-20)
  // = 40.
  EXPECT_EQ(own.m_BoxMin, Point(-10, -20, 0));
  EXPECT_EQ(own.m_nBoxDepth, 40);
  State& outside = Own(p, "centre_outside");
  // With no sphere given, the centre is the middle of the box: (100 + 300) / 2 = 200 and (0 + 400)
  // / 2 = 200.
  EXPECT_EQ(outside.m_BSphereCentre, Point(200, 200, 0));
  EXPECT_EQ(outside.m_nBSphereRadius, 223); // half of the integer length of (200, 400)
  State& sphere = Own(p, "sphere_only");
  // A missing box is built around the sphere, centre minus and plus radius: 20 - 500 = -480 and 20
  // + 500 = 520 in y. The width stays 0, so it does not follow from such a derived box.
  EXPECT_EQ(sphere.m_BoxMin, Point(-500, -480, -470));
  EXPECT_EQ(sphere.m_BoxMax, Point(500, 520, 530));
  EXPECT_EQ(sphere.m_nBoxWidth, 0);
  State& decal = Own(p, "decal");
  // For a terrain decal the box wins over the given radius of 5: half the length of (300, 400) is
  // 500 / 2 = 250.
  EXPECT_EQ(decal.m_nBSphereRadius, 250);
  EXPECT_TRUE(decal.m_bTerrainDecal);
  // Radius: the largest centre length plus radius over the own states.
  EXPECT_EQ(p->GetRadius(), 536);
  EXPECT_EQ(g_nMaxEntityRadius, 536);
}

TEST_F(EntityLoad, LevelsOfDetailAndFiles)
{
  // Empty files are enough here, because the load looks at whether they exist and not at what they
  // hold.
  Write("Data/Ent/base.gr2", "");
  Write("Data/Ent/walk.gr2", "");
  // The bank file carries the entity's name, which is how the entity comes to have "Files" as its
  // sound bank.
  Write("Game/Sound/Banks/Files.xml", "");
  Entity* p = LoadText("Files", R"(<entity path="Data/Ent">
    <mesh_description id="m"><mesh file="base.gr2"/><material id="mat" file="a.mtl"/><fade_dist min="5" max="6"/>
      <lod idx="7" distance="3000"><mesh file="far.gr2"/></lod><lod idx="8" distance="1000"><mesh file="near.gr2"/></lod>
      <lod idx="9" distance="2000"/></mesh_description>
    <state id="idle"><mesh_ref ref="m"/><anim file="walk.gr2"/></state>
    <state id="own"><mesh file="Data/Ent/walk.gr2"/><anim file="Data/Ent/walk.gr2" looping="0"/></state>
    <state id="none"><mesh file="x.gr2"/><anim file="y.gr2" looping="0"/></state>
    </entity>)");
  State& idle = Own(p, "idle");
  // The base mesh counts as a level too, at distance 0 and with index 0. The level with idx 9 has
  // no mesh of its own and is still kept.
  ASSERT_EQ(idle.m_LODs.size(), 4u);
  EXPECT_EQ(idle.m_LODs[0].m_MeshFile, "Data/Ent/base.gr2");
  EXPECT_EQ(idle.m_LODs[0].m_Materials[0].m_File, "Data/Ent/a.mtl");
  // Levels are ordered by distance, not by idx or by their place in the description: 1000, 2000
  // and 3000 belong to idx 8, 9 and 7.
  const uint32_t distances[] = {0, 1000, 2000, 3000}, indices[] = {0, 8, 9, 7};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(idle.m_LODs[i].m_uDistance, distances[i]);
    EXPECT_EQ(idle.m_LODs[i].m_uIndex, indices[i]);
  }
  EXPECT_EQ(idle.m_LODs[1].m_MeshFile, "Data/Ent/near.gr2");
  EXPECT_EQ(idle.m_uFadeMax, 6u);
  EXPECT_STREQ(idle.m_MeshDesc.c_str(), "m");
  EXPECT_EQ(idle.m_AnimFile, "Data/Ent/walk.gr2");
  // A file name that already holds the full path is left as it is, without the entity's path put
  // in front a second time.
  EXPECT_EQ(Own(p, "own").m_LODs[0].m_MeshFile, "Data/Ent/walk.gr2");
  EXPECT_EQ(Own(p, "own").m_AnimFile, "Data/Ent/walk.gr2");
  EXPECT_FALSE(Own(p, "own").m_bLooping);
  // A file that exists nowhere still gets the entity's path in front.
  EXPECT_EQ(Own(p, "none").m_LODs[0].m_MeshFile, "Data/Ent/x.gr2");
  EXPECT_EQ(Own(p, "none").m_AnimFile, "Data/Ent/y.gr2");
  // The cache has an entry for a file that does not exist as well, so its key being present says
  // that the path was looked up, not that it was found.
  EXPECT_EQ(p->m_ExistCache.count("Data/Ent/x.gr2"), 1u);
  EXPECT_STREQ(p->m_SoundBank.c_str(), "Files");
}

TEST_F(EntityLoad, AnimationStepAndMoments)
{
  Entity* p = LoadText("Anim", R"(<entity>
    <state id="vda"><anim file="a.gr2" duration="800" compensate="VDA"/><step length="120" vector="0,120,0"/>
      <moment id="hit" time="100"/><moment id="A" time="400"/><moment id="a" time="500"/></state>
    <state id="lower"><anim file="a.gr2" compensate="vda"/><step length="10"/><moment id="hit" time="1"/></state>
    <state id="still"><anim compensate="VDA"/></state>
    </entity>)");
  State& vda = Own(p, "vda");
  // The case of the attribute matters: "VDA" gives mode 2, while "vda" in the next state gives 1.
  EXPECT_EQ(vda.m_nCompensation, 2);
  EXPECT_EQ(vda.m_nDuration, 800);
  EXPECT_EQ(vda.m_nStepLength, 120);
  EXPECT_EQ(vda.m_StepVector, Point(0, 120, 0));
  // The action time is that of the moment "A" at 400, neither the earlier "hit" at 100 nor the
  // later "a" at 500. All three stay in the list of moments.
  EXPECT_EQ(vda.m_nActionTime, 400);
  ASSERT_EQ(vda.m_Moments.size(), 3u);
  EXPECT_STREQ(vda.m_Moments[0].name.c_str(), "hit");
  // No looping attribute is given, yet this state does not loop, while "still", which has no file,
  // step or moment, does.
  EXPECT_FALSE(vda.m_bLooping);
  EXPECT_EQ(Own(p, "lower").m_nCompensation, 1);
  // -1 says that the state has moments but none of them is the action moment. The state "still",
  // without any moments, gives 0.
  EXPECT_EQ(Own(p, "lower").m_nActionTime, -1);
  State& still = Own(p, "still");
  // The mode is dropped for a state that names neither an animation file nor a step.
  EXPECT_EQ(still.m_nCompensation, 0);
  EXPECT_EQ(still.m_nStepLength, 0);
  EXPECT_EQ(still.m_nActionTime, 0);
  EXPECT_TRUE(still.m_bLooping);
}

TEST_F(EntityLoad, SpotsAreMergedSortedAndRegistered)
{
  Entity* p = LoadText("Spots", R"(<entity>
    <mesh_description id="m"><attach name="origin"/><attach name="smoke" spot_pos="5,5,5"/></mesh_description>
    <state id="idle"><mesh_ref ref="m"/><attach name="door" spot_pos="1,2,3" spot_rot="0,0,-1,90" spot_scale="1.5"/>
      <attach name="Origin"/><attach name="9lives"/></state>
    <state id="carry"><attach name="carry" bone="Hand_R" spot_pos="9,9,9" spot_rot="0,1,0,45"/>
      <attach name="same" spot_pos="5,5,5"/></state>
    </entity>)");
  State& idle = Own(p, "idle");
  // The end index is exclusive. Three spots of the state and two of its mesh description make
  // four, because both name an origin and that spot is kept once.
  ASSERT_EQ(idle.m_uEndSpot - idle.m_uFirstSpot, 4);
  // Names get a capital first letter before sorting, and digits sort ahead of letters.
  const char* names[] = {"9lives", "Door", "Origin", "Smoke"};
  for (int i = 0; i < 4; ++i)
    EXPECT_STREQ(p->m_Spots[size_t(idle.m_uFirstSpot + i)].m_Name.c_str(), names[i]);
  const Entity::Attach& door = p->m_Spots[size_t(idle.m_uFirstSpot + 1)];
  EXPECT_EQ(door.m_Pos, Point(1, 2, 3));
  // An axis that points down is turned up and the angle is reversed to match: 360 - 90 = 270
  // degrees, times 60 minutes is 16200. The axis is scaled to length 4096, and the scale 1.5
  // becomes 150 percent.
  EXPECT_EQ(door.m_Axis, Point(0, 0, 4096));
  EXPECT_EQ(door.m_nAngle, 16200);
  EXPECT_EQ(door.m_nScale, 150);
  // The bad name is reported, but the spot is kept, as the first name above shows.
  EXPECT_EQ(Count("Invalid attach name \"9lives\" in entity \"Ent/Spots.ent.xml\" state \"idle\""), 1u);

  State& carry = Own(p, "carry");
  const Entity::Attach& hand = p->m_Spots[size_t(carry.m_uFirstSpot)];
  EXPECT_STREQ(hand.m_Name.c_str(), "Carry");
  EXPECT_STREQ(hand.m_Bone.c_str(), "hand_r");
  // This spot names a bone, and the position and rotation written beside it are not taken over.
  EXPECT_EQ(hand.m_Pos, Point(0, 0, 0));
  EXPECT_EQ(hand.m_nAngle, 0);
  // Equal transforms share one matrix; the unused tail of the array stays empty.
  const Entity::Attach& same = p->m_Spots[size_t(carry.m_uFirstSpot + 2)];
  EXPECT_EQ(same.m_nMatrix, p->m_Spots[size_t(idle.m_uFirstSpot + 3)].m_nMatrix);
  EXPECT_NE(hand.m_nMatrix, same.m_nMatrix);
  ASSERT_EQ(p->m_Spots.size(), 8u);
  EXPECT_TRUE(p->m_Spots[7].m_Name.IsEmpty());
  // Type ids count up from the base in order of registration, and idle registers its spots in
  // sorted order: "9lives" is 0 and "Door" is 1.
  EXPECT_EQ(GetSpotTypeId(StrID("Door")) - kSpotTypeBase, 1);
  EXPECT_EQ(g_SpotTypes.size(), 6u);
}

TEST_F(EntityLoad, SurfacesAndCollisionVolumes)
{
  // A small replacement for the terrain lookup: names that begin with g, such as "grass", give 3
  // and others 0. The lambda must not capture anything, or it could not become a plain function
  // pointer.
  GetEntityServices().pfnTerrainTypeIndex = [](const char* pName, const char*) { return pName[0] == 'g' ? 3 : 0; };
  Entity* p = LoadText("Surf", R"(<entity>
    <mesh_description id="m"><collision_box value="0,0,0,100,0,0,0,200,0,0,0,50"/></mesh_description>
    <state id="boxed"><mesh_ref ref="m"/></state>
    <state id="ground"><surf type="blockpass" name="12 gate" points="0,0;100,0;0,50"/>
      <surf type="terrain" name="grass" points="0,0,5;10,0,5;0,10,7"/>
      <surf type="occluder" points="0,0;1,1"/></state>
    <state id="bad"><surf type="walk" points="0,0;1,1"/></state>
    </entity>)");
  const State::Surfaces& boxed = *Own(p, "boxed").m_pSurfaces;
  // The value is a centre and three full axes, so half of each goes to either side: 100 / 2 = 50.
  // The maximum is exclusive, hence 51, 101 and 26.
  EXPECT_EQ(boxed.m_Box, Corvel::Box(Point(-50, -100, -25), Point(51, 101, 26)));
  // 113 is the integer length of (51, 101), the box corner farthest out in the plane, with z left
  // out.
  EXPECT_EQ(boxed.m_nExtent, 113);

  const State::Surfaces& ground = *Own(p, "ground").m_pSurfaces;
  ASSERT_EQ(ground.m_Lists[stBlockPass].size(), 1u);
  // For this type the kind is the number at the start of the name, so "12 gate" gives 12. A
  // terrain surface gets its kind from the lookup set above.
  EXPECT_EQ(ground.m_Lists[stBlockPass][0].m_uKind, 12);
  EXPECT_EQ(ground.m_Lists[stTerrain][0].m_uKind, 3);
  EXPECT_TRUE(ground.m_Lists[stOccluder].empty());
  EXPECT_EQ(ground.m_uTypeMask, (1u << stBlockPass) | (1u << stTerrain));
  // Points given without a z do not pull the box down to 0: its z range, 5 to 7, comes from the
  // terrain triangle alone, while the 100 and 50 come from the blockpass one.
  EXPECT_EQ(ground.m_Box.min, Point(0, 0, 5));
  EXPECT_EQ(ground.m_Box.max, Point(100, 50, 7));
  EXPECT_NE(ground.m_uHashes[stBlockPass], 0u);
  // Triangles of another size set their type bit but add nothing, not even to the box.
  EXPECT_EQ(p->m_uSurfaceTypes, (1u << stBlockPass) | (1u << stTerrain) | (1u << stOccluder) | (1u << stWalk));
  EXPECT_TRUE(Own(p, "bad").m_pSurfaces->m_Box.IsEmpty());
}

TEST_F(EntityLoad, AnEntityWithoutStatesHasOnlyItsDefaultState)
{
  // A mesh outside any state goes to the default state. The entity gives no path, so the file name
  // stays bare, and the default state does not count towards the radius.
  Entity* p = LoadText("Empty", R"(<entity><mesh file="only.gr2"/></entity>)");
  EXPECT_TRUE(p->m_States.empty());
  ASSERT_NE(p->m_pDefaultState, nullptr);
  EXPECT_EQ(p->m_pDefaultState->m_LODs[0].m_MeshFile, "only.gr2");
  EXPECT_EQ(p->GetRadius(), 0);
  EXPECT_TRUE(p->m_Spots.empty());
}
