// Carried objects moved on a script thread that holds the game lock, as the
// "Lua" thread does, by the calls the scripts make: attaching, taking off,
// turning the carrier, a new state that refits the spots, taking the
// carrier off the map, and a synchronised child's new state. A position
// change takes the game-object lock and then, moving the children, the
// attach lock (a change of world does the same around its new map); every
// call that moves a child must take the two in that order too. Also run
// under the thread checker (tests/tsan/ThreadTests.cmake), which reports the
// opposite order even where no deadlock happens.
#include "Pelgin/ge/geTestWorld.h"

#include <mutex>
#include <ostream>
#include <thread>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;
using Pelgin::InvalidPos;

// A cart at (1000, 1000) carrying a crate on its one spot, 100 ahead, and
// a second cart and crate, unplaced and free.
struct Carry
{
  GameObject* pCart = nullptr;
  GameObject* pCrate = nullptr;
  GameObject* pOtherCart = nullptr;
  GameObject* pOtherCrate = nullptr;
};

struct CarryCase
{
  const char* pName;
  void (*pfnCall)(Carry&);
  void (*pfnCheck)(const Carry&);
};

void PrintTo(const CarryCase& c, std::ostream* pOut) { *pOut << c.pName; }

class CarryThreads : public GeTest, public ::testing::WithParamInterface<CarryCase>
{
protected:
  void SetUp() override
  {
    GeTest::SetUp();
    // Two states (idle and the next one) sharing one spot 100 ahead.
    m_Entity.m_States.resize(2);
    m_Entity.m_StateTable = {1, 2};
    m_Entity.m_nOwnStates = 2;
    m_Entity.m_Spots.resize(1);
    m_Entity.m_Spots[0].m_Name = Corvel::StrID("hand");
    m_Entity.m_Spots[0].m_Pos = Point(100, 0, 0);
    m_pCartClass = Class("Cart");
    m_pCartClass->m_pEntity = &m_Entity;
    m_pCrateClass = Class("Crate");
    m_pMap = &NewMap(9600, 9600);
    Pelgin::GetWorldLinks().pMap = m_pMap;
  }

  // An object of the class, owned by the map.
  GameObject* Make(Pelgin::ClassRecord* pClass)
  {
    GameObject* pObject = GeTest::Make(pClass);
    m_pMap->Detach(pObject);
    Adopt(pObject);
    return pObject;
  }

  // Runs the setup and the call as the script thread does, with the game lock held.
  template <typename Fn> void OnScriptThread(Fn fn)
  {
    std::thread script([&] {
      std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
      fn();
    });
    script.join();
  }

  Pelgin::Entity m_Entity;
  Pelgin::ClassRecord* m_pCartClass = nullptr;
  Pelgin::ClassRecord* m_pCrateClass = nullptr;
  Pelgin::CMap* m_pMap = nullptr;
};

TEST_P(CarryThreads, CallsThatMoveChildrenTakeTheGameObjectLockFirst)
{
  const CarryCase& c = GetParam();
  Carry carry;
  OnScriptThread([&] {
    carry.pCart = Make(m_pCartClass);
    carry.pCrate = Make(m_pCrateClass);
    carry.pOtherCart = Make(m_pCartClass);
    carry.pOtherCrate = Make(m_pCrateClass);
    carry.pCart->SetPosNow(Point(900, 1000, 0));
    ASSERT_TRUE(carry.pCart->Attach(carry.pCrate, 0));
    // The carrier's move takes its load along under the game-object lock.
    carry.pCart->SetPosNow(Point(1000, 1000, 0));
    ASSERT_EQ(carry.pCrate->m_pos, Point(1100, 1000, 0));
    c.pfnCall(carry);
  });
  c.pfnCheck(carry);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CarryThreads,
    ::testing::Values(
        CarryCase{"Attach", [](Carry&) {},
                  [](const Carry& c) { EXPECT_EQ(c.pCrate->Ex().m_pParent, c.pCart); }},
        CarryCase{"Detach", [](Carry& c) { c.pCrate->DetachFromParent(); },
                  [](const Carry& c) {
                    EXPECT_EQ(c.pCrate->Ex().m_pParent, nullptr);
                    EXPECT_EQ(c.pCrate->m_pos, Point(1100, 1000, 0)) << "it stays where it was carried";
                  }},
        CarryCase{"TurnTheCarrier", [](Carry& c) { c.pCart->SetAngle(5400, 0, 0); },
                  [](const Carry& c) { EXPECT_EQ(c.pCrate->m_pos, Point(1000, 1100, 0)); }},
        CarryCase{"ANewStateRefitsTheSpots", [](Carry& c) { c.pCart->SetState(1, 0, 100, 0); },
                  [](const Carry& c) {
                    EXPECT_EQ(c.pCart->m_state, 1);
                    EXPECT_EQ(c.pCrate->Ex().m_pParent, c.pCart);
                  }},
        CarryCase{"TakeTheCarrierOffTheMap", [](Carry& c) { c.pCart->DetachFromMap(); },
                  [](const Carry& c) { EXPECT_EQ(c.pCrate->m_pos, InvalidPos) << "the load leaves with it"; }},
        // A synchronised child takes the carrier's state and refits what it carries.
        CarryCase{"ASynchronisedChildCarriesToo",
                  [](Carry& c) {
                    c.pOtherCart->Attach(c.pOtherCrate, 0);
                    c.pCart->Attach(c.pOtherCart, 0);
                    c.pCart->SetFlags(Pelgin::gofSyncState);
                    c.pOtherCart->SetFlags(Pelgin::gofSyncState);
                    c.pCart->SetState(1, 0, 100, 0);
                  },
                  [](const Carry& c) {
                    EXPECT_EQ(c.pOtherCart->m_state, 1);
                    EXPECT_EQ(c.pOtherCrate->Ex().m_pParent, c.pOtherCart);
                  }}),
    [](const ::testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.pName); });

} // namespace
