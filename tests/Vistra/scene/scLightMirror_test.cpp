// Light objects register as they are made: a Lamp a script makes has its
// light slot at once, and the type and flags the script gives it before any
// frame are its record's; the scene's refresh and the first frame's
// gathering keep them (a spot light casting shadows gets its shadow view);
// the Lamp's end frees its slot.
#include "Vistra/scene/scLightMirror.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enDebugLua.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scSceneObject.h"
#include "common/testObjectWorld.h"

namespace {

using namespace Vistra::Lights;

constexpr char kLampScripts[] = R"(
class("Lamp", {"CObject"}, {})
FinishObjectClasses()
)";

class LightObjects : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    OpenWorld();
    ResetForTest();
    Init();
    Pelgin::Test::ObjectPools::Class("CObject", Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("Lamp", Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject | Pelgin::cfLight;
    RegisterObjectScripts(kLampScripts);
    Run(Pelgin::Test::kObjectDeleteKit);
    Vistra::RegisterDebugFunctions(L);
    // The light constants as the application puts them in `const`.
    Run("const = const or {}");
    for (const LightConstant& c : g_LightConstants)
      Run(("const." + std::string(c.pName) + " = " + std::to_string(c.nValue)).c_str());
    // The engine hears of light objects being made and leaving while it exists.
    pEngine = std::make_unique<Vistra::Engine>(nullptr, false);
  }
  void TearDown() override
  {
    pEngine.reset();
    CloseWorld();
    ResetForTest();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }
  LightRecord Record(int32_t nSlot)
  {
    LightRecord r;
    EXPECT_TRUE(GetRecord(nSlot, r)) << nSlot;
    return r;
  }

  std::unique_ptr<Vistra::Engine> pEngine;
};

TEST_F(LightObjects, ScriptSettingsHoldFromTheMakingThroughTheFirstFrame)
{
  // A white spot light 3 m up reaching 8 m, its shadows out to 40 m.
  Run("lamp = Lamp:new() "
      "Light_SetType(lamp, const.eLightTypeSpot) "
      "Light_SetFlags(lamp, Light_GetFlags(lamp) + const.elfCastShadow) "
      "lamp:SetUserDataEx(0, 0x64FFFFFF) lamp:SetUserDataEx(1, 0x64FFFFFF) lamp:SetUserDataEx(2, 0x01000000) "
      "lamp:SetUserDataEx(3, 100) lamp:SetUserDataEx(4, 800) lamp:SetUserDataEx(7, 4000) "
      "lamp:SetUserDataEx(8, 90) lamp:SetPos(point(1000, 2000, 300)) "
      "type, flags = Light_GetType(lamp), Light_GetFlags(lamp)");
  Pelgin::GameObject* p = Obj("lamp");
  ASSERT_NE(p, nullptr);
  const int32_t nSlot = p->Ex().m_cookie;
  ASSERT_GE(nSlot, 0) << "a slot from the making";
  EXPECT_EQ(Record(nSlot).m_flags & (kTypeMask | elfCastShadow), eLightTypeSpot | elfCastShadow);
  EXPECT_NE(Record(nSlot).m_flags & elfSeen, 0u) << "active from the making, seen or not";
  lua_getglobal(L, "type");
  EXPECT_EQ(lua_tointeger(L, -1), int(eLightTypeSpot));
  lua_getglobal(L, "flags");
  EXPECT_EQ(uint32_t(lua_tointeger(L, -1)) & elfCastShadow, elfCastShadow);
  lua_pop(L, 2);
  uint32_t uWaiting = 0;
  EXPECT_FALSE(GetPendingFlags(p, uWaiting)) << "nothing waits beside the record";

  // The first frame: the scene refreshes the light from its object and
  // gathers it, looking at it from 20 m away.
  Vistra::LightMirror mirror;
  Vistra::SceneObject o;
  o.pos = o.visualPos = p->m_pos;
  mirror.Sync(*p, o);
  EXPECT_EQ(p->Ex().m_cookie, nSlot) << "the same slot";
  Vistra::SceneView view;
  view.eye = {10.0f, 0.0f, 3.0f};
  LightFrame frame;
  mirror.EndBuild(frame, view, 0, 0);
  const LightRecord r = Record(nSlot);
  EXPECT_EQ(r.m_flags & (kTypeMask | elfCastShadow), eLightTypeSpot | elfCastShadow);
  EXPECT_NEAR(r.m_pos.x, 10.0f, 1e-4f);
  EXPECT_NEAR(r.m_pos.y, 20.0f, 1e-4f);
  EXPECT_NEAR(r.m_radius, 8.0f, 1e-4f);
  ASSERT_EQ(frame.nCount, 1);
  EXPECT_EQ(frame.entries[0].m_shadowViewCount, 1) << "its shadow view in the first frame";

  // Its end frees the slot; the next Lamp takes it.
  Run("lamp:delete()");
  EXPECT_EQ(FindLightObject(p), nullptr);
  EXPECT_NE(Record(nSlot).m_frameReleased, kNever);
  mirror.Drop(p);
  Run("lamp2 = Lamp:new()");
  Pelgin::GameObject* p2 = Obj("lamp2");
  EXPECT_EQ(p2->Ex().m_cookie, nSlot);

  // An owner left under an address by an object that went without leaving
  // the world (its realm torn down) hands nothing to a light made there.
  ASSERT_TRUE(SetFlagsOfSlot(nSlot, eLightTypeBox | elfCastShadow));
  Vistra::OnLightObjectMade(p2);
  ASSERT_GE(p2->Ex().m_cookie, 0);
  EXPECT_EQ(Record(p2->Ex().m_cookie).m_flags & (kTypeMask | elfCastShadow), 0u);
}

} // namespace
