// The description reader: what each element fills, its context rules, the
// surface helpers and the file-level steps (material paths, origin spots).
#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crText.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/entity/entDesc.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::InvalidZ;
using Corvel::Point;

namespace {

// Hands the text to the reader as the parser's handler, with no file involved, so the steps
// LoadFile adds (joining material paths) do not run. ASSERT_EQ returns from this helper only:
// after a parse error the calling test still goes on and checks a half-filled reader.
void Parse(EntityPersist& reader, const std::string& xml)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  // The length is passed explicitly, so the block ends with the last character of the text and
  // leaves out the terminator.
  Corvel::CreateStaticMemBlock(block, const_cast<char*>(xml.data()), uint32_t(xml.size()));
  Corvel::RCPtr<Corvel::IXmlParser> parser = Corvel::CreateXmlParser();
  ASSERT_EQ(parser->Parse(block, &reader), nullptr);
}

// One entity that puts most elements where they count and a few where they must have no effect:
// terraindecal and sortkey inside a mesh description, and a bone after its anim_mask has closed.
const char kFullEntity[] = R"(<entity path="Data/Ent">
  <mesh file="top.gr2"/>
  <inherit entity="Base" mesh_ref="body"/>
  <state id="Idle">
    <mesh file="idle.gr2"/>
    <mesh_ref ref="body"/>
    <material id="skin" file="skin.mtl"/>
    <flags noshadow="1" terraindecal="1"/>
    <step length="250" vector="10,20,30"/>
    <anim file="idle.gr2" duration="1200" looping="1" compensate="VDA"/>
    <bsphere value="1,2,3,40"/>
    <box min="-1,-2,-3" max="4,5,6"/>
    <sortkey value="7"/>
    <moment id="a" time="300"/>
    <lod idx="2" distance="900"/>
  </state>
  <state id="_Walk"><anim file="walk.gr2" action_moment="5"/></state>
  <mesh_description id="body">
    <mesh file="body.gr2"/>
    <material id="m0" file="body.mtl"/>
    <lod idx="1" distance="500"><mesh file="body_lod1.gr2"/><material id="m1" file="lod1.mtl"/></lod>
    <fade_dist min="100" max="200"/>
    <collision_sphere value="1,2,3,4"/>
    <collision_box value="1,2,3,4,5,6,7,8,9,10,11,12"/>
    <flags noshadow="1" terraindecal="1"/>
    <sortkey value="99"/>
    <attach name="smoke" spot_pos="1,2,3"/>
  </mesh_description>
  <anim_mask id="upper"><bone id="spine" weight="50"/></anim_mask>
  <bone id="stray" weight="1"/>
</entity>)";

} // namespace

TEST(EntityDescReader, ElementsFillTheirTargets)
{
  EntityPersist reader;
  Parse(reader, kFullEntity);
  EXPECT_EQ(reader.m_Path, "Data/Ent");
  // A mesh directly under the entity belongs to the default state; the meshes nested in states and
  // descriptions must not overwrite it.
  EXPECT_EQ(reader.m_DefaultState.mesh, "top.gr2");
  ASSERT_EQ(reader.m_Inherits.size(), 1u);
  EXPECT_EQ(reader.m_Inherits[0].entity, "Base");
  EXPECT_EQ(reader.m_Inherits[0].meshRef, "body");

  ASSERT_EQ(reader.m_States.size(), 2u);
  const StateDesc& idle = reader.m_States[0];
  // State ids are put in lower case ("Idle" becomes "idle"), but "_Walk" with its leading
  // underscore keeps its capital. Code that looks up a state by id depends on this.
  EXPECT_EQ(idle.id, "idle");
  EXPECT_EQ(reader.m_States[1].id, "_Walk");
  EXPECT_EQ(idle.mesh, "idle.gr2");
  EXPECT_EQ(idle.meshRef, "body");
  ASSERT_EQ(idle.materials.size(), 1u);
  EXPECT_EQ(idle.materials[0].id, "skin");
  EXPECT_TRUE(idle.bNoShadow);
  EXPECT_TRUE(idle.bTerrainDecal);
  EXPECT_EQ(idle.nStepLength, 250);
  EXPECT_EQ(idle.stepVector[2], 30);
  EXPECT_EQ(idle.anim, "idle.gr2");
  EXPECT_EQ(idle.nDuration, 1200);
  EXPECT_TRUE(idle.bLooping);
  EXPECT_EQ(idle.compensate, "VDA");
  // -1 stands for an action moment that was not given, which keeps it apart from a moment at time
  // 0.
  EXPECT_EQ(idle.nActionMoment, -1);
  EXPECT_EQ(reader.m_States[1].nActionMoment, 5);
  EXPECT_EQ(idle.bsphere[3], 40);
  EXPECT_EQ(idle.boxMin[0], -1);
  EXPECT_EQ(idle.boxMax[2], 6);
  EXPECT_EQ(idle.nSortKey, 7);
  ASSERT_EQ(idle.moments.size(), 1u);
  EXPECT_EQ(idle.moments[0].nTime, 300);
  ASSERT_EQ(idle.lods.size(), 1u);
  EXPECT_EQ(idle.lods[0].nDistance, 900);
  // The comparison is exact, so it also fixes what sets no bit: the mesh_ref, terrain decal, step,
  // animation, sort key, moments and lods were all read into this state, yet none of them shows up
  // in uFlags.
  EXPECT_EQ(idle.uFlags, uint32_t(sdfMesh | sdfMaterials | sdfNoShadow | sdfBSphere | sdfBox));

  ASSERT_EQ(reader.m_MeshDescs.size(), 1u);
  const MeshDesc& body = reader.m_MeshDescs[0];
  EXPECT_EQ(body.mesh, "body.gr2");
  // The lod's own material goes to the lod: "m0" stays alone here and "m1" is found in lods[0].
  // Without that split both lists would have the wrong size.
  ASSERT_EQ(body.materials.size(), 1u);
  ASSERT_EQ(body.lods.size(), 1u);
  EXPECT_EQ(body.lods[0].mesh, "body_lod1.gr2");
  ASSERT_EQ(body.lods[0].materials.size(), 1u);
  EXPECT_EQ(body.nFadeMax, 200);
  ASSERT_EQ(body.collisionSpheres.size(), 1u);
  // Of the four numbers the first three are the centre and the last is the radius.
  EXPECT_EQ(body.collisionSpheres[0].centre, Point(1, 2, 3));
  EXPECT_EQ(body.collisionSpheres[0].nRadius, 4);
  ASSERT_EQ(body.collisionBoxes.size(), 1u);
  // The twelve numbers are read in threes, so the last point takes values 10 to 12.
  EXPECT_EQ(body.collisionBoxes[0].edgeC, Point(10, 11, 12));
  EXPECT_TRUE(body.bNoShadow);
  EXPECT_FALSE(reader.m_DefaultState.bTerrainDecal); // terraindecal in a mesh description is ignored
  // The 99 given in the mesh description must not leak into the default state, which is where
  // elements outside a state would otherwise land.
  EXPECT_EQ(reader.m_DefaultState.nSortKey, 0);
  ASSERT_EQ(body.attaches.size(), 1u);
  EXPECT_EQ(body.attaches[0].name, "Smoke");

  ASSERT_EQ(reader.m_AnimMasks.size(), 1u);
  // Still one bone: the stray one with weight 1 follows the closed mask and is dropped, not added
  // to the last mask read.
  ASSERT_EQ(reader.m_AnimMasks[0].bones.size(), 1u);
  EXPECT_EQ(reader.m_AnimMasks[0].bones[0].nWeight, 50);
}

// Covers how attach names are normalised, how spot_scale text becomes a whole percentage, and
// which defaults remain when attributes are absent or cut short.
TEST(EntityDescReader, AttachNamesAndScales)
{
  EntityPersist reader;
  Parse(reader, R"(<entity><state id="s">
    <attach name="LEFT_HAND" spot_scale="1.5"/>
    <attach spot_scale="0.999"/>
    <attach name="x" spot_scale="-2.0"/>
    <attach name="x" spot_scale="150"/>
    <attach name="x" spot_scale="-5"/>
    <attach name="x" bone="Hand" spot_note="n" spot_rot="0,0,-1,90" spot_pos="1,2"/>
  </state></entity>)");
  const std::vector<AttachDesc>& a = reader.m_States[0].attaches;
  // Six attaches in, six out: parsing alone adds no Origin spot. The ASSERT also guards the
  // indexing below.
  ASSERT_EQ(a.size(), 6u);
  // Only the first letter ends up a capital, and the one after the underscore stays small.
  EXPECT_EQ(a[0].name, "Left_hand");
  // An attach without a name is kept with an empty one, not rejected.
  EXPECT_EQ(a[1].name, "");
  // In these cases a number with a decimal point is a factor and one without is already a
  // percentage. So 1.5 gives 150, 0.999 is cut to 99 and not rounded to 100, and -2.0 ends at 0,
  // while 150 and -5 pass unchanged. The last attach has no scale and gets 100.
  const int32_t expected[] = {150, 99, 0, 150, -5, 100};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(a[i].nScale, expected[i]) << i;
  EXPECT_EQ(a[5].bone, "Hand");
  EXPECT_EQ(a[5].note, "n");
  EXPECT_EQ(a[5].rot[2], -1.0f);
  EXPECT_EQ(a[5].rot[3], 90.0f);
  // The list stopped early: z keeps its default.
  EXPECT_EQ(a[5].pos[1], 2);
  EXPECT_EQ(a[5].pos[2], 0);
  // However many attaches a state has, and whatever they contain, they set this single bit.
  EXPECT_EQ(reader.m_States[0].uFlags, uint32_t(sdfAttaches));
}

// A value of 2 is not taken as true: it sets neither the bool nor the bit in uFlags. The flags
// element directly under the entity addresses the default state, the nested one its own state, and
// the two do not mix.
TEST(EntityDescReader, FlagsOnlyTakeTheValueOne)
{
  EntityPersist reader;
  Parse(reader, R"(<entity><flags noshadow="2"/><state id="s"><flags noshadow="1"/></state></entity>)");
  EXPECT_FALSE(reader.m_DefaultState.bNoShadow);
  EXPECT_EQ(reader.m_DefaultState.uFlags, 0u);
  EXPECT_TRUE(reader.m_States[0].bNoShadow);
  EXPECT_EQ(reader.m_States[0].uFlags, uint32_t(sdfNoShadow));
}

TEST(EntityDescReader, SurfacesAndTheirHashes)
{
  EntityPersist reader;
  Parse(reader, R"(<entity><state id="s">
    <surf type="WALK" points="0,0;10,0;0,10" name="a"/>
    <surf name="b"/>
    <surf type="lava" points="1,1;2,2;3,3" name="c"/>
    <surf_hash type="Road" value="9"/>
    <surf_hash type="lava" value="5"/>
  </state>
  <mesh_description id="m"><surf type="build" points="0,0;1,0;0,1"/><surf_hash type="walk" value="7"/></mesh_description>
  </entity>)");
  const StateDesc& s = reader.m_States[0];
  // Three surf elements give two surfaces, because the one with the unknown type "lava" is dropped
  // along with its points.
  ASSERT_EQ(s.surfaces.size(), 2u);
  EXPECT_EQ(s.surfaces[0].nType, int32_t(stWalk));
  EXPECT_EQ(s.surfaces[0].name, "a");
  // An empty type repeats the previous surface under the new name.
  EXPECT_EQ(s.surfaces[1].nType, int32_t(stWalk));
  EXPECT_EQ(s.surfaces[1].points, s.surfaces[0].points);
  EXPECT_EQ(s.surfaces[1].name, "b");
  // Hash types are not matched the way surf types are: "WALK" was accepted above, but "Road"
  // leaves the road slot at 0. The unknown "lava" is not dropped either; its 5 arrives in the
  // stBlockPass slot.
  EXPECT_EQ(s.surfHashes[stRoad], 0u);
  EXPECT_EQ(s.surfHashes[stBlockPass], 5u);
  EXPECT_EQ(s.uFlags, uint32_t(sdfSurfaces | sdfSurfHashes));
  ASSERT_EQ(reader.m_MeshDescs[0].surfaces.size(), 1u);
  EXPECT_EQ(reader.m_MeshDescs[0].surfaces[0].nType, int32_t(stBuild));
  // The lower-case "walk" reaches its own slot, and the hash is stored as given although this
  // description has no walk surface to compute it from.
  EXPECT_EQ(reader.m_MeshDescs[0].surfHashes[stWalk], 7u);
}

TEST(EntityDescReader, SurfacePointLists)
{
  // A point with two numbers gets InvalidZ, not 0, as its height. A closing semicolon adds no
  // extra point. In " -3 , 4" the blank before the comma ends the reading, so y stays 0. A lone 7
  // yields no point, and an unreadable third number leaves z at InvalidZ.
  const struct
  {
    const char* pText;
    std::vector<Point> points;
  } cases[] = {
    {"0,0;100,0,50;0,100", {Point(0, 0, InvalidZ), Point(100, 0, 50), Point(0, 100, InvalidZ)}},
    {"5,6;", {Point(5, 6, InvalidZ)}},
    {" -3 , 4", {Point(-3, 0, InvalidZ)}},
    {"7;1,2,x", {Point(1, 2, InvalidZ)}},
    {"", {}},
  };
  for (const auto& c : cases) {
    // The list starts with a leftover point to show that the parser replaces the contents, even
    // when the text is empty and nothing takes its place.
    std::vector<Point> out{Point(9, 9, 9)};
    ParseSurfacePoints(c.pText, out);
    EXPECT_EQ(out, c.points) << c.pText;
  }
}

TEST(EntityDescReader, SurfaceHashesIgnoreOrder)
{
  // Left uninitialised on purpose of the check below: with no surfaces at all, every one of the 16
  // slots must still be written with 0.
  uint32_t hashes[16];
  ComputeSurfaceHashes({}, hashes);
  for (uint32_t h : hashes)
    EXPECT_EQ(h, 0u);

  auto surf = [](int32_t nType, std::vector<Point> points) { return SurfDesc{points, nType, ""}; };
  // Two walk triangles and one build surface that is too short. The second list swaps the
  // triangles, rotates the corners of one and leaves the build surface out, yet every slot must
  // come out the same.
  std::vector<SurfDesc> a = {surf(stWalk, {Point(5, 0, 1), Point(0, 0, 2), Point(0, 9, 3)}),
                             surf(stWalk, {Point(40, 1, 0), Point(30, 1, 0), Point(20, 1, 0)}),
                             surf(stBuild, {Point(1, 1, 1), Point(2, 2, 2)})};
  std::vector<SurfDesc> b = {a[1], surf(stWalk, {Point(0, 9, 3), Point(5, 0, 1), Point(0, 0, 2)})};
  uint32_t ha[16], hb[16];
  ComputeSurfaceHashes(a, ha);
  ComputeSurfaceHashes(b, hb);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(ha[i], hb[i]) << i;
  EXPECT_EQ(ha[stBuild], 0u); // two points are no triangle

  // The hashed bytes: corners sorted by x then y, triangles by descending first corner.
  const int32_t bytes[18] = {20, 1, 0, 30, 1, 0, 40, 1, 0, 0, 0, 2, 0, 9, 3, 5, 0, 1};
  // Corners (5,0), (0,0), (0,9) sort to (0,0), (0,9), (5,0), and the other triangle to x values
  // 20, 30, 40. As 20 is greater than 0, that triangle is hashed first. Heights travel with their
  // corners, and the hash runs over all 18 integers in one call.
  EXPECT_EQ(ha[stWalk], Corvel::SuperFastHash(bytes, sizeof(bytes)));
}

TEST(EntityDescReader, FindsSurfaceTypesIgnoringCase)
{
  int32_t nType = -1;
  EXPECT_TRUE(FindSurfaceType("SCAFHEIGHT", &nType));
  EXPECT_EQ(nType, int32_t(stScafHeight));
  EXPECT_TRUE(FindSurfaceType("clear_road", &nType));
  EXPECT_EQ(nType, int32_t(stClearRoad));
  // An unknown name is reported through the return value, so callers must test that before they
  // use the type.
  EXPECT_FALSE(FindSurfaceType("lava", &nType));
}

TEST(EntityDescReader, OriginSpotsAreAddedWhereMissing)
{
  EntityPersist reader;
  Parse(reader, R"(<entity><attach name="top"/>
    <state id="a"><attach name="ORIGIN"/></state><state id="b"><attach name="door"/></state>
    <mesh_description id="m"/></entity>)");
  // Called by hand because Parse only fills the reader.
  reader.AddOriginSpots();
  // The default state is left alone, even though it has an attach and none of them is an Origin.
  EXPECT_EQ(reader.m_DefaultState.attaches.size(), 1u);
  // "ORIGIN" was already normalised to "Origin" while parsing, so it counts as present and no
  // second one is added.
  ASSERT_EQ(reader.m_States[0].attaches.size(), 1u);
  EXPECT_EQ(reader.m_States[0].attaches[0].name, "Origin");
  ASSERT_EQ(reader.m_States[1].attaches.size(), 2u);
  // The new spot goes behind the existing ones, so their indexes do not move, and it has the
  // default scale of 100.
  EXPECT_EQ(reader.m_States[1].attaches[1].name, "Origin");
  EXPECT_EQ(reader.m_States[1].attaches[1].nScale, 100);
  // A mesh description without a single attach gets its Origin as well.
  ASSERT_EQ(reader.m_MeshDescs[0].attaches.size(), 1u);
}

using EntityDescFile = EntityTest;

TEST_F(EntityDescFile, MaterialsJoinTheEntityPath)
{
  Write("e.ent.xml", R"(<entity path="Data/Ent"><material file="top.mtl"/>
    <state id="s"><material file="meshes/a.dds"/><material file="data/ENT/b.dds"/><lod idx="1"/></state>
    <mesh_description id="m"><lod idx="1"><material file="c.dds"/></lod></mesh_description></entity>)");
  Write("bare.ent.xml", R"(<entity><state id="s"><material file="x/a.dds"/></state></entity>)");
  EntityPersist reader;
  ASSERT_TRUE(reader.LoadFile("e.ent.xml"));
  // Materials of the default state keep the name as written; only those of states and mesh
  // descriptions, lods included, are joined to the path.
  EXPECT_EQ(reader.m_DefaultState.materials[0].file, "top.mtl");
  EXPECT_EQ(reader.m_States[0].materials[0].file, "Data/Ent/meshes/a.dds");
  // A name that already begins with the entity path is not joined again. The comparison ignores
  // case and the original spelling stays.
  EXPECT_EQ(reader.m_States[0].materials[1].file, "data/ENT/b.dds");
  EXPECT_EQ(reader.m_MeshDescs[0].lods[0].materials[0].file, "Data/Ent/c.dds");
  EntityPersist bare;
  ASSERT_TRUE(bare.LoadFile("bare.ent.xml"));
  // Without a path attribute there is nothing to join, and no slash is put in front.
  EXPECT_EQ(bare.m_States[0].materials[0].file, "x/a.dds");
}

TEST_F(EntityDescFile, BadFilesFailQuietlyAndKeepWhatWasRead)
{
  Write("broken.ent.xml", R"(<entity><state id="kept"/><state id="x">)");
  EntityPersist reader;
  EXPECT_FALSE(reader.LoadFile("missing.ent.xml"));
  EXPECT_FALSE(reader.LoadFile("broken.ent.xml"));
  // The state "x" was opened before the text ended, so it is in the list too. A false result
  // therefore does not mean an empty reader.
  ASSERT_EQ(reader.m_States.size(), 2u);
  EXPECT_EQ(reader.m_States[0].id, "kept");
  // Neither failure is logged here; a caller that wants a message has to write it from the false
  // result.
  EXPECT_EQ(Messages(), "");
}
