// How scripts tint, fade, mirror and scale objects, their fade distances and
// renderer parameters, and the look-at records of named model parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geLookat.h"
#include "common/testObjectWorld.h"

namespace {

using Pelgin::GameObject;
using Pelgin::LookatData;
using Pelgin::LookatTarget;

constexpr char kVisualScripts[] = R"(
class("Tree", {"CObject"}, {})
FinishObjectClasses()
)";

// Two visible objects, t and u, share a realm. Tests set values through script calls and read them
// back either through scripts or from the object's fields, with u often serving as the untouched
// counterpart.
class ObjectVisualTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    for (const char* pName : {"CObject", "Tree"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    RegisterObjectScripts(kVisualScripts);
    Run("t = Tree:new() t:SetPos(point(1000, 1000)) u = Tree:new() u:SetPos(point(2000, 1000))");
  }

  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  // The game clock moves at most a second a step: longer waits go in steps.
  void Wait(int32_t nMs)
  {
    // Wait(600) advances by 500 and then by the remaining 100.
    for (; nMs > 0; nMs -= 500)
      Advance(uint32_t(std::min(nMs, 500)));
  }

  // Answers null when the object has no record of that exact name. The lock covers the search
  // only, so tests look the record up anew after script calls that may change the records.
  LookatTarget* Record(const char* pObject, const char* pName)
  {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
    return Pelgin::FindLookat(Obj(pObject), Corvel::StrID(pName));
  }
};

TEST_F(ObjectVisualTest, OpacityFadesOnTheGameClockAndIsClamped)
{
  // Fades from 100 to 0 over a second: 500 ms leave 50, and at 1100 ms, past the end, the value
  // rests at 0.
  Run("t:SetOpacity(0, 1000)");
  EXPECT_EQ(Eval("t:GetOpacity()"), "100");
  Wait(500);
  EXPECT_EQ(Eval("t:GetOpacity()"), "50");
  Wait(600);
  EXPECT_EQ(Eval("t:GetOpacity()"), "0");
  struct Case
  {
    const char* pGiven;
    const char* pStored;
  } cases[] = {{"150", "100"}, {"-3", "0"}, {"42", "42"}};
  for (const Case& c : cases) {
    Run((std::string("t:SetOpacity(") + c.pGiven + ")").c_str());
    EXPECT_EQ(Eval("t:GetOpacity()"), c.pStored) << c.pGiven;
  }
  // Views 1 and 2 have stored opacities. For view 2 the 300 is clamped to 100, while view 3 takes
  // no value and reads as 0.
  Run("t:SetViewOpacity(2, 300) t:SetViewOpacity(3, 10)");
  EXPECT_EQ(Eval("t:GetViewOpacity(1), t:GetViewOpacity(2), t:GetViewOpacity(3)"), "100|100|0");
  Run("t:SetViewOpacity(1, 20)");
  EXPECT_EQ(Eval("t:GetViewOpacity(1)"), "20");
  EXPECT_TRUE(Obj("t")->GetGameFlags() & Pelgin::gofDirtyVisuals);
}

TEST_F(ObjectVisualTest, ColourAlphaAndRendererValues)
{
  // The low byte goes from 0xc8 = 200 to 0x64 = 100 in a second, so halfway it is 150. The
  // remainder by 256 isolates that byte from the rest of the colour.
  Run("t:SetColorModifier(0x0000c8) t:SetColorModifier(0x000064, 1000)");
  Wait(500);
  EXPECT_EQ(Eval("t:GetColorModifier() % 256"), "150");
  // Both numbers keep only their low eight bits and are not clamped: 300 - 256 = 44, and 0x1ff
  // becomes 255.
  Run("t:SetAlphaRef(300) t:SetSIModulation(0x1ff) t:SetMaterialID('glass')");
  EXPECT_EQ(Eval("t:GetAlphaRef(), t:GetSIModulation(), t:GetMaterialID(), u:GetMaterialID()"), "44|255|glass|");
  EXPECT_EQ(Eval("t:GetTweakVisualParam(4), t:GetTweakVisualParam(12)"), "0|0");
  // The first accepted write also brings in the defaults, so parameter 4, which read 0 before, now
  // reads 1000. Number 12 is out of range: writing it has no effect and reading it gives 0.
  Run("t:SetTweakVisualParam(1, 7) t:SetTweakVisualParam(12, 9)");
  EXPECT_EQ(Eval("t:GetTweakVisualParam(4), t:GetTweakVisualParam(1), t:GetTweakVisualParam(12)"), "1000|7|0");
  Run("t:SetMirrored(true)");
  EXPECT_EQ(Eval("t:GetMirrored(), u:GetMirrored()"), "true|false");
  EXPECT_EQ(Eval("t:HasParticles(), t:GetParticlesName()"), "false|");
}

// A render object with fixed answers that notes its destruction.
class FakeRenderObj : public Corvel::CRefCounted, public Pelgin::IRenderObj
{
public:
  // Keeps a reference to the caller's flag, which must therefore outlive the render object.
  explicit FakeRenderObj(bool& bGone) : m_bGone(bGone) {}
  ~FakeRenderObj() override { m_bGone = true; }
  int32_t GetCurrentLOD() override { return 2; }
  int32_t GetLastFrame() override { return 417; }

private:
  bool& m_bGone;
};

TEST_F(ObjectVisualTest, RendererAnswersComeFromTheRenderObject)
{
  bool bGone = false;
  auto* pRender = new FakeRenderObj(bGone);
  pRender->AddRef(); // the object's reference
  ASSERT_TRUE(Obj("t")->ExchangeRenderObj(nullptr, pRender));
  EXPECT_EQ(Eval("t:HasRenderObject(), t:GetCurrentLOD(), t:GetLastFrame()"), "true|2|417");
  // Without a render object the level of detail is -1 and the last frame 0, so neither can be
  // taken for the fake's answers.
  EXPECT_EQ(Eval("u:HasRenderObject(), u:GetCurrentLOD(), u:GetLastFrame()"), "false|-1|0");
  // One AddRef and this one release destroy the fake, so a leaked or doubled reference in the
  // object would show up in bGone.
  Run("t:DestroyRenderObj()");
  EXPECT_TRUE(bGone) << "the object's reference was its last";
  EXPECT_EQ(Eval("t:HasRenderObject(), t:GetCurrentLOD(), t:GetLastFrame()"), "false|-1|0");
}

TEST_F(ObjectVisualTest, FadeDistancesDecodeAndGroupsRegenerate)
{
  EXPECT_EQ(Eval("t:GetFadeDistances()"), "-1|-1");
  Obj("t")->m_fadeDistances = 0x0C85;
  EXPECT_EQ(Eval("t:GetFadeDistances()"), "90|100");
  int32_t distances[3] = {1000, 2000, 100};
  // The group's distances must be set before the script picks the group, because that call
  // regenerates the object's distances at once.
  Pelgin::SetFadeGroupDistances(3, distances);
  // The group number is kept in eight bits: 259 - 256 = 3, the group filled above.
  Run("t:SetCustomFadeGroup(259)");
  EXPECT_EQ(Eval("t:GetCustomFadeGroup()"), "3");
  EXPECT_NE(Obj("t")->m_fadeDistances, 0x0C85) << "a new group regenerates the distances";
  // The group table is global, so its entry is zeroed again for the tests that follow.
  Pelgin::SetFadeGroupDistances(3, std::array<int32_t, 3>{0, 0, 0}.data());
}

// The class's fade range, spread by a band and scaled with the object, is
// taken only when the distances are generated; beyond the coded range the
// object has none.
TEST_F(ObjectVisualTest, GeneratedFadeDistancesFollowTheClassAndTheScale)
{
  Pelgin::ClassRecord* pTree = Pelgin::Test::ObjectPools::Class("Tree");
  // The band is centred on the distance and scaled with it. 500 with a band of 40 gives 480 to
  // 520; at scale 200 that is 960 to 1040, and the limit of 62 pulls the start up to 978 while the
  // end stays. Likewise 950 to 1050 becomes 988 to 1050.
  struct Case
  {
    int32_t nMin, nMax, nBand, nScale;
    const char* pExpected;
  } cases[] = {
      {500, 500, 40, 100, "480|520"},    {500, 500, 40, 200, "978|1040"}, // the band is at most 62 wide
      {1000, 1000, 100, 100, "988|1050"}, {1500, 1500, 0, 200, "-1|-1"},   // 3000 is past the coded range
      {0, 0, 0, 100, "-1|-1"},
  };
  for (const Case& c : cases) {
    std::string before = Eval("u:GetFadeDistances()");
    pTree->m_nFadeDistanceMin = c.nMin;
    pTree->m_nFadeDistanceMax = c.nMax;
    pTree->m_nFadeDistanceRange = c.nBand;
    // Written to the field directly, because SetScale with a new value would regenerate the
    // distances itself and spoil the check before the call.
    Obj("u")->m_scale = uint16_t(c.nScale);
    EXPECT_EQ(Eval("u:GetFadeDistances()"), before) << "nothing changes before the call";
    Run("u:GenerateFadeDistances()");
    EXPECT_EQ(Eval("u:GetFadeDistances()"), c.pExpected) << c.nMin << " " << c.nBand << " " << c.nScale;
  }
  // A number in place of an object must not crash: the call answers false and names itself on the
  // console.
  EXPECT_EQ(Eval("CObject.GenerateFadeDistances(5)"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GenerateFadeDistances: "), std::string::npos);
}

// The renderer reads a packed word of 0 as no fade at all, and gathers
// objects beyond the fade cull radius (90 m) only with efVisibleAfterFCR:
// an object whose fade end comes out 0 keeps the flag like one without fade.
TEST_F(ObjectVisualTest, ObjectsWithoutFadeStayVisiblePastTheFadeCullRadius)
{
  Pelgin::ClassRecord* pTree = Pelgin::Test::ObjectPools::Class("Tree");
  // The cases run on the same object, so the flag has to be cleared for 60, inside the 90 m
  // radius, and set again for 500.
  struct Case
  {
    int32_t nMin, nMax;
    const char* pExpected;
    bool bFar;
  } cases[] = {{0, 0, "-1|-1", true}, {60, 60, "60|60", false}, {500, 500, "500|500", true}};
  for (const Case& c : cases) {
    pTree->m_nFadeDistanceMin = c.nMin;
    pTree->m_nFadeDistanceMax = c.nMax;
    pTree->m_nFadeDistanceRange = 0;
    Obj("u")->m_scale = 100;
    Run("u:GenerateFadeDistances()");
    EXPECT_EQ(Eval("u:GetFadeDistances()"), c.pExpected) << c.nMax;
    EXPECT_EQ((Obj("u")->GetEnumFlags() & Pelgin::efVisibleAfterFCR) != 0, c.bFar) << c.nMax;
  }
}

TEST_F(ObjectVisualTest, ScaleIsSixteenBitsAndAttachmentsHaveAWorldScale)
{
  // The scale wraps instead of clamping: 70000 - 65536 = 4464. An object that is attached to
  // nothing has a world scale equal to its own.
  Run("t:SetScale(70000)");
  EXPECT_EQ(Eval("t:GetScale(), t:GetWorldScale()"), "4464|4464");
  Run("t:SetScale(200) u:SetScale(50)");
  EXPECT_EQ(Eval("u:GetScale(), u:GetWorldScale()"), "50|50");
  // 77 is just a marker value that a regeneration would overwrite.
  Obj("t")->m_fadeDistances = 77;
  Run("t:SetScale(200)");
  EXPECT_EQ(Obj("t")->m_fadeDistances, 77) << "an unchanged scale regenerates nothing";
}

TEST_F(ObjectVisualTest, LookatRecordsByExactName)
{
  EXPECT_EQ(Eval("t:IsLookAtTargetSet('Head')"), "false");
  EXPECT_EQ(Obj("t")->Ex().m_pLookatData, nullptr) << "asking creates nothing";
  // Limits are given in degrees and stored in radians in the same order, so index 1 holds the 90
  // and index 3 the 45. Setting constraints alone already creates the record, which is why
  // IsLookAtTargetSet('Head') is true below.
  Run("t:SetLookatConstraints('Head', -90, 90, 0, 45)");
  LookatTarget* pHead = Record("t", "Head");
  ASSERT_NE(pHead, nullptr);
  EXPECT_FLOAT_EQ(pHead->m_limits[1], LookatTarget::kPi / 2);
  EXPECT_FLOAT_EQ(pHead->m_limits[3], LookatTarget::kPi / 4);
  EXPECT_EQ(pHead->m_forward[0], 1.0f);
  Run("t:SetLookatTarget('head', point(100, 200, 300), 250)");
  EXPECT_EQ(Eval("t:IsLookAtTargetSet('Head'), t:IsLookAtTargetSet('head'), t:IsLookAtTargetSet('HEAD')"),
            "true|true|false");
  LookatTarget* pLower = Record("t", "head");
  ASSERT_NE(pLower, nullptr);
  EXPECT_NE(pLower, Record("t", "Head"));
  EXPECT_FLOAT_EQ(pLower->m_point[2], 3.0f);
  EXPECT_EQ(pLower->m_blendTime, 250);
  // Axes are scaled to unit length: (0, 300, 400) has length 500, so y becomes 0.6. A zero vector
  // has no length to divide by and is stored as it is.
  Run("t:SetLookatAxes('head', point(0, 0, 0), point(0, 300, 400))");
  pLower = Record("t", "head");
  EXPECT_EQ(pLower->m_forward[0], 0.0f) << "a zero axis stays zero";
  EXPECT_FLOAT_EQ(pLower->m_up[1], 0.6f);
  Run("t:RemoveLookatTarget('head')");
  EXPECT_EQ(Eval("t:IsLookAtTargetSet('head')"), "true") << "until the renderer removed it";
  {
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
    // Takes the renderer's part: the script call only flagged the record, and this step erases it.
    // The lock is held because the record list changes.
    dynamic_cast<LookatData*>(Obj("t")->Ex().m_pLookatData)->RemoveFlagged();
  }
  EXPECT_EQ(Eval("t:IsLookAtTargetSet('head'), t:IsLookAtTargetSet('Head')"), "false|true");
}

TEST_F(ObjectVisualTest, LookatObjectTargetsCarryTheFlagAndAreKeptByHandle)
{
  Run("t:SetLookatTarget('Head', u, -1, 100)");
  EXPECT_TRUE(Obj("u")->GetGameFlags() & Pelgin::gofLookatTarget);
  EXPECT_EQ(Record("t", "Head")->GetTargetObject(), Obj("u"));
  // Replacing the target has to take gofLookatTarget off the old object as well, or u would stay
  // marked with no record aiming at it.
  Run("t:SetLookatTarget('Head', point(0, 0), 0)");
  EXPECT_FALSE(Obj("u")->GetGameFlags() & Pelgin::gofLookatTarget) << "a point replaces the object";
  EXPECT_EQ(Record("t", "Head")->GetTargetObject(), nullptr);
  Run("t:SetLookatTarget('Head', u, -1, 100)");
  // Ends u while the record still aims at it; the collections that follow let the map finish
  // removing it.
  Obj("u")->Done(false, L);
  for (int i = 0; i < 4; ++i)
    m_pRealm->GetMap()->RunGC();
  EXPECT_EQ(Record("t", "Head"), nullptr) << "a record aimed at a gone object goes with it";
}

TEST_F(ObjectVisualTest, LookatDataWritesAndReadsItsRecords)
{
  Run("t:SetLookatConstraints('Head', -10, 10, -20, 20) t:SetLookatTarget('Arm', point(100, 0, 50), 0)");
  auto* pData = dynamic_cast<LookatData*>(Obj("t")->Ex().m_pLookatData);
  ASSERT_NE(pData, nullptr);
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
  Corvel::CreatePersistWriter(writer, block);
  // One Persist method serves both directions, depending on the stream it is given, so writing and
  // reading must handle the fields in the same order. A null result means success.
  ASSERT_EQ(pData->Persist(writer.Get()), nullptr);
  LookatData copy;
  Corvel::CreatePersistReader(reader, block);
  ASSERT_EQ(copy.Persist(reader.Get()), nullptr);
  // Records come back in the order they were made, Head at 0 and Arm at 1. Values are stored
  // converted, so no second conversion may happen on reading: x is 1.0 for the script's 100, and
  // the limit of -20 degrees is still in radians.
  ASSERT_EQ(copy.m_records.size(), 2u);
  EXPECT_STREQ(copy.m_records[1].m_name.c_str(), "Arm");
  EXPECT_FLOAT_EQ(copy.m_records[1].m_point[0], 1.0f);
  EXPECT_FLOAT_EQ(copy.m_records[0].m_limits[2], -20 * LookatTarget::kPi / 180);
}

} // namespace
