// Gathering a view's objects through its visible patches: the range test,
// the order of sources, the reflection view's flags and the working volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scViewGather.h"

namespace {

using namespace Vistra;

// Builds an object whose fake pointer carries its id: id 0 becomes address 16 and id 1 becomes 32,
// so no id gives a null pointer. IdOf undoes this, and nothing may follow the pointer. The fade
// end sits above the low five bits of a 16-bit field, so 2047 metres is the largest value that
// fits.
GatherObject At(int32_t nId, int32_t x, int32_t y, uint16_t uFadeEndMetres, uint32_t uEnum = 0x8)
{
  GatherObject o;
  o.pObject = reinterpret_cast<Pelgin::GameObject*>(uintptr_t(nId + 1) * 16);
  o.pos = Corvel::Point(x, y, 0);
  o.uFade = uint16_t(uFadeEndMetres << 5);
  o.uEnumFlags = uEnum;
  return o;
}

int32_t IdOf(const GatherObject& o)
{
  return int32_t(reinterpret_cast<uintptr_t>(o.pObject) / 16) - 1;
}

// A map of objects by point; records what is queued and asked.
struct FakeMap final : IGatherWorld
{
  // Replaces the caller's list, while the two queries below append to theirs. The index picks one
  // of the two lists, so it must be 0 or 1.
  void CopyAlwaysRenderable(int32_t n, std::vector<GatherObject>& out) override { out = always[n]; }
  // The box is half open: an object on the border of two patches belongs to the one that starts
  // there and is found once. An object must have every requested bit, not just one of them.
  void GetObjects(const Corvel::Box& b, uint32_t uReq, std::vector<GatherObject>& out) override
  {
    asked.push_back(uReq);
    for (const GatherObject& o : objs)
      if (o.pos.x >= b.min.x && o.pos.x < b.max.x && o.pos.y >= b.min.y && o.pos.y < b.max.y &&
          (o.uEnumFlags & uReq) == uReq)
        out.push_back(o);
  }
  void GetOutsideObjects(uint32_t uReq, std::vector<GatherObject>& out) override
  {
    for (const GatherObject& o : outside)
      if ((o.uEnumFlags & uReq) == uReq)
        out.push_back(o);
  }
  void RefreshAttachmentTree(const GatherObject&) override { ++nRefreshed; }
  void CullAndQueue(const GatherObject& o, uint32_t uCull, int32_t, int32_t, uint32_t, uint32_t) override
  {
    // Ids and cull flags are pushed together, so entry i of both lists describes the same call.
    queued.push_back(IdOf(o));
    cullFlags.push_back(uCull);
  }
  std::vector<GatherObject> always[2], objs, outside;
  std::vector<int32_t> queued;
  // Only GetObjects writes to asked, so its entries count box queries and leave out the query for
  // outside objects.
  std::vector<uint32_t> cullFlags, asked;
  int nRefreshed = 0;
};

// The view holds pointers to the volumes and patches of this same object, so a Scene must not be
// copied or moved.
struct Scene
{
  Scene()
  {
    volume.AddPlane(Corvel::PlaneF{1.0f, 0.0f, 0.0f, 0.0f});
    volume.AddPlane(Corvel::PlaneF{0.0f, 1.0f, 0.0f, 0.0f});
    v.pVolume = &volume, v.pWorking = &working, v.pReduced = &reduced, v.pPatches = &patches;
  }
  // Takes the distance plainly and stores its square. The returned reference holds only until the
  // next Patch call, which may move the vector's storage.
  TerrainPatchEntry& Patch(int32_t c, int32_t r, float fDist, uint32_t uMask = 0)
  {
    TerrainPatchEntry e;
    e.nColumn = c, e.nRow = r, e.fDistSq = fDist * fDist, e.uClipMask = uMask;
    patches.push_back(e);
    return patches.back();
  }
  ClipVolume volume, working, reduced;
  std::vector<TerrainPatchEntry> patches;
  GatherView v;
  FakeMap map;
  ViewGatherer g;
};

TEST(ViewGatherRange, PatchDistanceBeforeOwnPosition)
{
  GatherObject o = At(0, 100, 0, 0);
  Corvel::Vec3F cam{0.0f, 0.0f, 0.0f};
  float fDistSq = 0.0f;
  struct Case
  {
    float fPatch, fEnd;
    int32_t x;
    bool bIn;
  } cases[] = {
      {50000.0f, 30000.0f, 100, false},  // patch 500 m away, fade 300 m: not even looked at
      {50000.0f, 60000.0f, 100, true},   // fade 600 m: its own distance decides
      {50000.0f, 60000.0f, 60000, false},
      {50000.0f, 60000.0f, 59999, true},
      {-100.0f, 100.0f, 99, true},       // outside the map: only its own distance
      {90000.0f, -100.0f, 90000, true},  // no fade limit
  };
  // The camera is at the origin and y and z are 0, so x is the object's own distance. The fade end
  // itself is already out of range: with an end of 60000, 60000 fails and 59999 passes.
  for (const Case& k : cases) {
    o.pos.x = k.x;
    EXPECT_EQ(IsObjectInRange(o, k.fPatch, k.fEnd, cam, fDistSq), k.bIn) << k.fPatch << " " << k.fEnd << " " << k.x;
  }
  // With no valid z of its own the object is measured at its ground height: 90000 + 160000 +
  // 1440000 = 1690000, scaled by 0.01 to 16900.
  o.pos = Corvel::Point(300, 400, Corvel::InvalidZ);
  o.nGroundZ = 1200;
  ASSERT_TRUE(IsObjectInRange(o, 0.0f, -1.0f, cam, fDistSq));
  EXPECT_FLOAT_EQ(fDistSq, (300.0f * 300.0f + 400.0f * 400.0f + 1200.0f * 1200.0f) * 0.01f);
}

TEST(ViewGatherPatches, ObjectsOfVisiblePatchesByTheirFade)
{
  Scene s;
  s.v.camera = Corvel::Vec3F{0.0f, 0.0f, 0.0f};
  // A patch is 4800 units wide, so objects 1, 2 and 4 lie in column 10 and object 3 on the first
  // edge of column 5.
  s.map.objs = {At(0, 100, 100, 300), At(1, 4800 * 10 + 100, 100, 300), At(2, 4800 * 10 + 200, 100, 600),
                At(3, 4800 * 5, 100, 0), At(4, 4800 * 10 + 300, 100, 0, 0x8 | 0x2)};
  s.map.objs[3].uGameFlags = 0x2000; // waiting for collection: never gathered
  // Both stand 900 m from the camera, so a fade end of 901 m keeps object 5 and one of 899 m drops
  // object 6.
  s.map.outside = {At(5, -90000, 0, 901), At(6, -90000, 0, 899)};
  s.Patch(0, 0, 0.0f);
  s.Patch(10, 0, 480.0f);
  // The one patch with a clip mask comes last, so the working volume checked below is what remains
  // after a masked patch.
  s.Patch(5, 0, 240.0f, 1);
  s.g.Gather(s.v, s.map, nullptr);
  // Patch 10 lies past the fade cull radius: only objects marked for it come.
  EXPECT_EQ(s.map.asked, (std::vector<uint32_t>{0x8, 0x8 | 0x2, 0x8 | 0x2}));
  // Object 0 comes from the near patch. Of those in column 10 only object 4 has bit 0x2. The
  // outside object follows the patches.
  EXPECT_EQ(s.map.queued, (std::vector<int32_t>{0, 4, 5}));
  EXPECT_EQ(s.working.m_uCount, 2u); // the full volume again at the end

  Scene r; // the reflection view asks for objects seen in reflections only
  r.v.bReflection = true;
  r.map.objs = {At(0, 100, 100, 0), At(1, 200, 100, 0, 0x1008)};
  // The fake hands this list over unfiltered, so dropping object 2, which lacks 0x1000, is the
  // gatherer's own work. Object 3 is queued ahead of object 1 because these lists come before the
  // patches.
  r.map.always[0] = {At(2, 0, 0, 0), At(3, 0, 0, 0, 0x1008)};
  r.Patch(0, 0, 0.0f);
  r.g.Gather(r.v, r.map, nullptr);
  EXPECT_EQ(r.map.queued, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(r.map.asked, (std::vector<uint32_t>{0x1008}));
}

TEST(ViewGatherPatches, AlwaysDrawnListsAndSwitches)
{
  Scene s;
  s.map.always[0] = {At(0, 0, 0, 0), At(1, 0, 0, 0)};
  s.map.always[0][1].uGameFlags = 0x2000;
  s.map.always[1] = {At(2, 0, 0, 0)};
  // The view has no patches here, so whatever is queued comes from the two lists. Object 1 is
  // skipped for its 0x2000 flag, and the object of the second list is queued with cull flag 0x40.
  s.g.Gather(s.v, s.map, nullptr);
  EXPECT_EQ(s.map.queued, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(s.map.cullFlags, (std::vector<uint32_t>{0, 0x40}));
  EXPECT_EQ(s.map.nRefreshed, 1);

  // The variable is shared by the whole process, so its old value is kept and put back before the
  // check; otherwise later tests would gather nothing.
  int32_t nOld = Pelgin::Var::vistra::MapObjects;
  Pelgin::Var::vistra::MapObjects.Set(0);
  Scene off;
  off.map.always[0] = {At(0, 0, 0, 0)};
  off.g.Gather(off.v, off.map, nullptr);
  Pelgin::Var::vistra::MapObjects.Set(nOld);
  EXPECT_TRUE(off.map.queued.empty());
}

} // namespace
