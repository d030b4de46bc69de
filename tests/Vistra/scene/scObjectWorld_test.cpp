// The one world matrix of a game object: real objects placed by scripts
// (scaled, tilted, mirrored, hung on a spot of a scaled parent) give the
// matrix their model, overlay shapes and lights are placed by.
#include "Vistra/scene/scObjectWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::StrID;
using Corvel::Vec3F;

// A cart whose hand spot is 1 m ahead and 0.5 m up.
constexpr char kCart[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle">
    <mesh file="cart.gr2"/>
    <box min="-100,-50,0" max="200,50,80"/>
    <attach name="hand" spot_pos="100,0,50"/>
  </state>
</entity>)";

constexpr char kScripts[] = R"(
class("Cart", {"CObject"}, {})
class("Crate", {"CObject"}, {})
FinishObjectClasses()
)";

class ObjectWorldMatrix : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    OpenWorld();
    WriteDisk("ents/Cart.ent.xml", kCart);
    Pelgin::RegisterDefaultStates();
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(StrID("Cart"), "t/ents/Cart.ent.xml", &bFailed);
    ASSERT_FALSE(bFailed);
    Pelgin::Entity::ResolveAll();
    for (const char* pName : {"CObject", "Cart", "Crate"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("Cart")->m_pEntity = Pelgin::Entity::Find(StrID("Cart"));
    Pelgin::Test::ObjectPools::Class("Crate")->m_pEntity = Pelgin::Entity::Find(StrID("Cart"));
    Pelgin::InstallEntityLinks();
    RegisterObjectScripts(kScripts);
  }
  void TearDown() override
  {
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }
};

Vec3F At(const Corvel::Mat4F& m, const Vec3F& local) { return Corvel::Vec3TransformCoord(local, m); }

void ExpectNear(const Vec3F& got, const Vec3F& want, const std::string& what)
{
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

// Each object's origin and the world ends of its local unit axes (metres),
// and the same matrix from the overlay shapes' adapter.
TEST_F(ObjectWorldMatrix, ScaleTiltMirrorAndSpotsOfAScaledParent)
{
  Run("cart = Cart:new() cart:SetPos(point(5000, 5000, 0)) cart:SetScale(200) "
      "crate = Crate:new() crate:SetPos(point(5000, 5000, 0)) cart:Attach(crate, 0)");
  const struct
  {
    const char* pScript; // places "o"
    Vec3F origin, x, y, z; // world ends of local (1,0,0), (0,1,0), (0,0,1)
  } cases[] = {
      {"o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetScale(50)", {10, 20, 3}, {10.5f, 20, 3},
       {10, 20.5f, 3}, {10, 20, 3.5f}},
      {"o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetScale(130)", {10, 20, 3}, {11.3f, 20, 3},
       {10, 21.3f, 3}, {10, 20, 4.3f}},
      {"o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetScale(200) o:SetAngle(5400)", {10, 20, 3},
       {10, 22, 3}, {8, 20, 3}, {10, 20, 5}},
      // Tilted 90 degrees about x: its up points along -y.
      {"o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetAxis(point(4096, 0, 0)) o:SetAngle(5400)",
       {10, 20, 3}, {11, 20, 3}, {10, 20, 4}, {10, 19, 3}},
      // Mirrored: its local y turns over, heading and up stay.
      {"o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetMirrored(true)", {10, 20, 3}, {11, 20, 3},
       {10, 19, 3}, {10, 20, 4}},
      // On the hand of the cart at 200 %: 2 m ahead, 1 m up, and twice its size.
      {"o = crate", {52, 50, 1}, {54, 50, 1}, {52, 52, 1}, {52, 50, 3}},
  };
  for (const auto& c : cases) {
    Run(c.pScript);
    Pelgin::GameObject* p = Obj("o");
    ASSERT_NE(p, nullptr) << c.pScript;
    const Corvel::Mat4F m = Vistra::GetObjectWorldMatrix(*p, true);
    ExpectNear(At(m, {0, 0, 0}), c.origin, std::string(c.pScript) + ": origin");
    ExpectNear(At(m, {1, 0, 0}), c.x, std::string(c.pScript) + ": x");
    ExpectNear(At(m, {0, 1, 0}), c.y, std::string(c.pScript) + ": y");
    ExpectNear(At(m, {0, 0, 1}), c.z, std::string(c.pScript) + ": z");
    // Without scale only the turn, the mirror and the place stay.
    const Corvel::Mat4F u = Vistra::GetObjectWorldMatrix(*p, false);
    EXPECT_NEAR(Corvel::Vec3Length(Corvel::Vec3Sub(At(u, {1, 0, 0}), At(u, {0, 0, 0}))), 1.0f, 1e-4f) << c.pScript;
    // The overlay's shapes stand on the same matrix.
    std::unique_ptr<Vistra::ICRObject> cr = Vistra::MakeGameObjectCR(p);
    float overlay[16];
    cr->GetWorldMatrix(overlay);
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(overlay[i], m.m[i / 4][i % 4]) << c.pScript << " element " << i;
  }
}

} // namespace
