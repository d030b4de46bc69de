// Making an object where it stands: CreateObjectPlaced against making the
// object at its spot and then setting its position, tilt, colour and flags,
// for classes whose records are written at once and for those left to the
// setters.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "common/testGameWorld.h"
#include "common/testSurfaceLinks.h"

namespace {

using Corvel::Box;
using Corvel::Point;
using Pelgin::GameObject;

// What the links heard while one object was made.
std::vector<Point>* s_pCullerMarks = nullptr;

std::string Text(const Point& p)
{
  return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
}

std::string Text(const Box& b) { return "[" + Text(b.min) + " " + Text(b.max) + "]"; }

// A class of its own for each case, shaped by the case.
struct Case
{
  const char* pName;
  // Changes the fresh class and entity before anything is made from them. The entity is tied to
  // the class afterwards, and only if this gave it a state.
  void (*shape)(Pelgin::ClassRecord& c, Pelgin::Entity& e);
  Point pos;
  Point axis;
  int32_t nAngle;
  uint32_t uColor;
  uint32_t uFlags;
  // The expected answer of InitPlaced. With false, CreateObjectPlaced must still end in the same
  // object, by way of the setters.
  bool bAtOnce; // the record is written as it is made
};

// An entity of one state, the idle one.
void OneState(Pelgin::Entity& e)
{
  e.m_States.emplace_back();
  e.m_nStateTableSize = 1;
}

constexpr uint32_t kGrass = Pelgin::gofDirtyVisuals | Pelgin::gofPermanent;

// The cases up to the always drawn one are written at once, even with odd angles, a place outside
// the map or fade distances. A permanent class, surfaces, a terrain decal and height surfaces are
// left to the setters.
const Case kCases[] = {
    {"plain", [](auto&, auto&) {}, Point(2000, 3000), Point(0, 0, 4096), 0, 0x123456, kGrass, true},
    {"tilted at a height", [](auto&, auto&) {}, Point(2500, 2600, 640), Point(-2048, 1024, 0), 700, 0xFF0080,
     kGrass, true},
    {"angle beyond a turn", [](auto&, auto&) {}, Point(2500, 2600), Point(3000, 2000, 1000), -21600 - 5, 0, 0,
     true},
    {"on the minimap", [](auto& c, auto&) { c.m_nMinimapSize = 3; }, Point(4000, 1000), Point(0, 4096, 0), 900,
     0x010203, kGrass, true},
    {"with a billboard",
     [](auto& c, auto& e) {
       c.m_uClassFlags |= Pelgin::cfHasBillboard;
       e.m_nBillboardIndex = 0;
       OneState(e);
     },
     Point(5000, 5000), Point(4096, 0, 0), 300, 0x445566, kGrass, true},
    {"state fitted to the entity",
     [](auto&, auto& e) {
       e.m_States.emplace_back();
       e.m_StateTable = {0, 1};
       e.m_nStateTableSize = 2;
     },
     Point(6000, 100), Point(0, 0, 4096), 0, 0x646464, kGrass, true},
    {"class flags of moves and fades",
     [](auto& c, auto&) {
       c.m_uGameFlags = Pelgin::gofFading | Pelgin::gofInterpolating | Pelgin::gofOnGround | Pelgin::gofRealTimeAnim;
     },
     Point(7000, 7000), Point(1, 1, 0), 60, 0x0000FF, kGrass, true},
    {"fade distances",
     [](auto& c, auto&) { c.m_nFadeDistanceMin = c.m_nFadeDistanceMax = c.m_nFadeDistanceRange = 400; },
     Point(100, 9000), Point(0, 0, 4096), 0, 0x646464, kGrass, true},
    {"drawn by code", [](auto& c, auto&) { c.m_uClassFlags |= Pelgin::cfCodeRenderable; }, Point(800, 800),
     Point(0, 0, 4096), 10, 0x111111, kGrass, true},
    {"outside the map", [](auto& c, auto&) { c.m_nMinimapSize = 2; }, Point(-500, 2000), Point(0, 0, 4096), 0,
     0x222222, kGrass, true},
    {"asked to be always drawn", [](auto&, auto&) {}, Point(1200, 1300), Point(0, 0, 4096), 0, 0x333333,
     Pelgin::gofAlwaysRenderable | Pelgin::gofPermanent, true},
    {"permanent class", [](auto& c, auto&) { c.m_uGameFlags = Pelgin::gofPermanent; }, Point(1500, 1500),
     Point(-2048, 1024, 0), 700, 0x444444, kGrass, false},
    {"with surfaces",
     [](auto& c, auto& e) {
       c.m_uEnumFlags |= Pelgin::efSurfaces;
       Pelgin::Test::AddTriangleState(e, Pelgin::stWalk);
     },
     Point(3000, 3000), Point(-2048, 1024, 0), 700, 0x555555, kGrass, false},
    {"terrain decal",
     [](auto&, auto& e) {
       OneState(e);
       e.m_States[0].m_bTerrainDecal = true;
     },
     Point(3500, 3500, 900), Point(-2048, 1024, 0), 700, 0x666666, kGrass, false},
    {"height surfaces", [](auto&, auto& e) { Pelgin::Test::AddTriangleState(e, Pelgin::stHeight); }, Point(3600, 3600),
     Point(0, 0, 4096), 0, 0x777777, kGrass, false},
};

// Compares two ways of making an object by turning all that can be observed of each into text.
// Both ways run in a realm of their own, so neither sees traces of the other.
class PlacedTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    Pelgin::Test::ReportSurfaceBoxes();
    // The hook writes through s_pCullerMarks without a check, so that pointer must be set before
    // an object is placed; Make and WrittenAtOnce do so before they create the realm.
    Pelgin::GetWorldLinks().pfnMarkCullerCell = [](GameObject* p) { s_pCullerMarks->push_back(p->m_pos); };
  }

  void TearDown() override
  {
    // Puts the default links back, so that the hook set above does not outlast the test.
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    GameWorldTest::TearDown();
  }

  // The object made in a realm of its own, by CreateObjectPlaced or by the
  // setters, as text: its fields, its map entry, the minimap and billboard
  // changes, the reported boxes and the culler marks.
  std::string Make(Pelgin::ClassRecord* pClass, const Case& c, bool bPlaced)
  {
    // Both lists are declared before the realm and are therefore destroyed after it, so whatever
    // the realm's end still reports finds them alive.
    std::vector<Point> marked;
    std::vector<Box> boxes;
    s_pCullerMarks = &marked;
    Pelgin::Test::g_pReportedBoxes = &boxes;
    std::unique_ptr<Pelgin::Realm> pRealm(Pelgin::Realm::Create("t/maps/Small", nullptr));
    EXPECT_NE(pRealm, nullptr);
    pRealm->CloseBatch(false);
    Pelgin::SetCurrentRealm(pRealm.get());
    auto& map = dynamic_cast<Pelgin::CMap&>(*pRealm->GetMap());
    Box minimap, billboards; // a loaded map is news to both as a whole
    map.TakeMinimapChange(minimap);
    map.TakeBillboardChange(billboards);
    Pelgin::ObjectPlacement placement{c.pos, c.axis, c.nAngle, c.uColor, c.uFlags};
    GameObject* p = nullptr;
    if (bPlaced) {
      p = Pelgin::CreateObjectPlaced(pClass, placement);
    } else {
      p = Pelgin::CreateObject(pClass->m_Name, c.pos);
      // On the setters' way the minimap change is noted here by hand, for an object whose flags
      // show it there, so that the minimap box can match the placed one.
      if (p && (p->m_enumFlags & Pelgin::efVisibleOnMinimap))
        map.NoteMinimapChange(c.pos);
      // The setters that take a time all get the object's own, with a duration of 0 where there is
      // one, so that nothing is left half way between two values.
      int32_t t = p ? p->GetTime() : 0;
      if (p) {
        p->SetPos(c.pos, t, 0);
        p->SetAxisAndAngle(c.axis, c.nAngle, t);
        p->SetColorModifier(c.uColor, t, 0);
        p->SetFlags(c.uFlags);
      }
    }
    // std::hex applies to the numbers streamed directly; points and boxes pass through to_string
    // and stay decimal.
    std::ostringstream out;
    if (!p) {
      // Two empty texts would compare equal, so a missing object has to be reported here.
      ADD_FAILURE() << "no object";
      return "";
    }
    out << std::hex << "pos " << Text(p->m_pos) << " axis " << Text(p->GetAxis()) << " angle " << p->m_angle << " colour "
        << p->m_colorModifier << " game " << p->m_gameFlags << " enum " << p->m_enumFlags << " ground "
        << p->m_groundZ << " state " << p->m_state << " kind " << int(p->m_renderKind) << " fade "
        << p->m_fadeDistances << " scale " << p->m_scale << " owns ex " << p->OwnsEx() << " always drawn "
        << Pelgin::GetAlwaysRenderableList().Contains(p) << "\n";
    // The map entry is written only for an object that has a chunk, so a difference in having one
    // shows up as a missing line.
    if (p->m_pMapChunk) {
      const Pelgin::MapChunk& chunk = *p->m_pMapChunk;
      out << "cell " << p->m_mapCell << " mask " << chunk.uMasks[p->m_mapEntry] << " offset "
          << chunk.uOffsets[p->m_mapEntry] << " chunk " << chunk.uUnion << "\n";
    }
    out << "unplaced " << map.GetUnplacedMask(p) << "\n";
    minimap = billboards = Box();
    map.TakeMinimapChange(minimap);
    map.TakeBillboardChange(billboards);
    out << "minimap " << Text(minimap) << " billboards " << Text(billboards) << "\nboxes";
    // The boxes, like the marks, are listed in the order they came, so a changed order fails the
    // comparison as well as a changed value.
    for (const Box& box : boxes)
      out << " " << Text(box);
    out << "\nmarks";
    for (const Point& m : marked)
      out << " " << Text(m);
    // The object ends after the text is complete, so what its removal reports is not compared, and
    // while its realm is still the current one.
    p->Done(false);
    Pelgin::SetCurrentRealm(nullptr);
    return out.str();
  }

  // Whether the record is written at once: InitPlaced on a spare record,
  // which it leaves untouched when it refuses.
  bool WrittenAtOnce(Pelgin::ClassRecord* pClass, const Case& c)
  {
    std::vector<Point> marked;
    std::vector<Box> boxes;
    s_pCullerMarks = &marked;
    Pelgin::Test::g_pReportedBoxes = &boxes;
    std::unique_ptr<Pelgin::Realm> pRealm(Pelgin::Realm::Create("t/maps/Small", nullptr));
    pRealm->CloseBatch(false);
    Pelgin::SetCurrentRealm(pRealm.get());
    // A bare record is taken here because InitPlaced, unlike CreateObjectPlaced, tells through its
    // result whether it accepted the placement.
    GameObject* p = Pelgin::NewObjectRecord();
    Pelgin::ObjectPlacement placement{c.pos, c.axis, c.nAngle, c.uColor, c.uFlags};
    bool bAtOnce = GameObject::InitPlaced(pClass, p, placement);
    // An accepted record is a full object and has to leave through Done; a refused one was not set
    // up and just goes back to the pool.
    if (bAtOnce)
      p->Done(false);
    else
      Pelgin::DestroyObjectRecord(p);
    Pelgin::SetCurrentRealm(nullptr);
    return bAtOnce;
  }
};

TEST_F(PlacedTest, AnObjectMadeWhereItStandsIsWhatTheSettersMake)
{
  // Classes keep raw pointers to these entities. Holding them by unique_ptr keeps their addresses
  // while the vector grows, and the vector keeps them alive until the test ends.
  std::vector<std::unique_ptr<Pelgin::Entity>> entities;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pName);
    // The class is named after the case, so the flags and sizes set by one shape do not reach the
    // next.
    Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(c.pName, Pelgin::efVisible);
    entities.push_back(std::make_unique<Pelgin::Entity>());
    c.shape(*pClass, *entities.back());
    // A case that adds no state runs with a class that has no entity.
    if (!entities.back()->m_States.empty())
      pClass->m_pEntity = entities.back().get();
    EXPECT_EQ(WrittenAtOnce(pClass, c), c.bAtOnce);
    std::string placed = Make(pClass, c, true);
    std::string set = Make(pClass, c, false);
    EXPECT_EQ(placed, set);
  }
  // Without a realm's map there is nothing to place on: the setters run.
  Pelgin::ObjectPlacement placement{Point(100, 100), Point(0, 0, 4096), 0, 0x646464, kGrass};
  // Both helpers leave no current realm behind. The plain class was accepted in the loop, so the
  // refusal here comes from the missing map and not from the class.
  GameObject* p = Pelgin::NewObjectRecord();
  EXPECT_FALSE(GameObject::InitPlaced(Pelgin::Test::ObjectPools::Class("plain"), p, placement));
  Pelgin::DestroyObjectRecord(p);
}

} // namespace
