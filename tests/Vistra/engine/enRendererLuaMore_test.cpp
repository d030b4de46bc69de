// The material, entity-state, screenshot and light-debug script functions,
// and the spline functions added beside the first ones: what scripts get
// back for good and bad calls.
#include "Vistra/engine/enRendererLua.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "common/testRenderHost.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enDebugLua.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enSplineLua.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/granny/grnStateRenderDataLua.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/render/reRenderHost.h"

namespace Vistra {
namespace {

// "wood" is one material, "multi" a material with two more records after
// it; texture handle h is named "tex<h>".
struct FakeMaterials final : IScriptMaterials
{
  MaterialRecord wood;
  MaterialRecord multi[3];
  FakeMaterials()
  {
    // Shows up as Diffuse, and slot 1 as Normal. The slots left alone read as empty names.
    wood.Textures[0] = 7;
    wood.Textures[1] = 3;
    wood.Flags = 0x2 | 0x200;
    wood.BlendMode = 2;
    wood.WindKind = 2;
    wood.SpecialKind = 9; // outside the names: read as "none"
    wood.Opacity = 80;
    // Counts the records after the first, so the material has three in all and valid sub-material
    // indices run from 0 to 2. They must lie next to each other in the array.
    multi[0].SubMaterialCount = 2;
    multi[0].Textures[0] = 7;
    multi[1].Textures[2] = 5;
    // This flag is what makes sub-material 1 report twosidedshading as true.
    multi[1].Flags = 0x10000;
    multi[2].Textures[0] = 4;
  }
  const MaterialRecord* Find(const char* pName) override
  {
    std::string name(pName);
    // The pointers lead into this object and stay its property. Null stands for an unknown name,
    // for which the material functions return no values.
    return name == "wood" ? &wood : name == "multi" ? &multi[0] : nullptr;
  }
  // Handle -1 marks an empty slot and gives an empty name instead of "tex-1".
  std::string GetTextureName(int32_t h) override { return h == -1 ? "" : "tex" + std::to_string(h); }
  std::vector<std::pair<const void*, bool>> forced;
  void ForceHiResTextures(const void* pObject, bool bForce) override { forced.push_back({pObject, bForce}); }
};

struct RendererLuaMoreTest : LuaStateTest
{
  FakeMaterials materials;
  decltype(Pelgin::LuaLinks::pfnFindEntityByName) pfnPrevFind = nullptr;

  // The reports made since the last call, by their first lines.
  static std::vector<std::string> Reports()
  {
    // A report spans several console lines and closes with an "end of stack" line. Only the line
    // that opens each report is kept, so the size of the result is the number of reports.
    std::vector<std::string> reports;
    bool bNext = true;
    for (const Pelgin::ConsoleLine& line : Console()) {
      if (bNext)
        reports.push_back(line.text);
      bNext = line.text.find("--- end of stack") != std::string::npos;
    }
    return reports;
  }

  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    RegisterRendererFunctions(L);
    RegisterDebugFunctions(L);
    RegisterSplineFunctions(L);
    SetScriptMaterials(&materials);
    Pelgin::g_nIdleState = 0;
    // Saved before InstallEntityLinks() puts its own function there, so that TearDown can restore
    // the link for later tests.
    pfnPrevFind = Pelgin::GetLuaLinks().pfnFindEntityByName;
    Pelgin::InstallEntityLinks();
  }
  void TearDown() override
  {
    Pelgin::GetLuaLinks().pfnFindEntityByName = pfnPrevFind;
    // The fake is a member of the fixture, so the script functions must let go of it before it is
    // destroyed.
    SetScriptMaterials(nullptr);
    Pelgin::Entity::DeleteAll();
    LuaStateTest::TearDown();
  }
  // Several return values come back joined, so three numbers read as "2, 0, 0".
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk.c_str(), ", "); }

  // An entity with states at the global indices; each state's LOD l has
  // the mesh "<name>_s<state>_l<l>" and the given material names.
  struct StateSpec
  {
    // Slot in the entity's state table, which has 8 entries, so it must lie between 0 and 7.
    int32_t nIndex;
    int nLods;
    std::vector<std::string> materials;
    std::string file;
  };
  // Builds the entity by hand and registers it under its name, which is how the script functions
  // find it. g_Entities owns it; the returned pointer is good until TearDown deletes the entities.
  static Pelgin::Entity* MakeEntity(const char* pName, const std::vector<StateSpec>& states)
  {
    auto p = std::make_unique<Pelgin::Entity>();
    p->m_Name = Corvel::StrID(pName);
    p->m_States.resize(states.size());
    // Zero means that no state has this index.
    p->m_StateTable.assign(8, 0);
    for (size_t i = 0; i < states.size(); ++i) {
      Pelgin::Entity::State& s = p->m_States[i];
      s.m_Name = Corvel::StrID(("s" + std::to_string(states[i].nIndex)).c_str());
      s.m_AnimFile = states[i].file;
      s.m_LODs.resize(size_t(states[i].nLods));
      for (int l = 0; l < states[i].nLods; ++l) {
        s.m_LODs[size_t(l)].m_MeshFile = std::string(pName) + "_s" + std::to_string(states[i].nIndex) + "_l" +
                                         std::to_string(l);
        s.m_LODs[size_t(l)].m_Materials.resize(states[i].materials.size());
        for (size_t k = 0; k < states[i].materials.size(); ++k) {
          s.m_LODs[size_t(l)].m_Materials[k].m_File = states[i].materials[k];
          s.m_LODs[size_t(l)].m_Materials[k].m_Id = Corvel::StrID(("id" + std::to_string(k)).c_str());
        }
      }
      // Positions are stored plus one to keep 0 free for "no state". For "House" with states 1 and
      // 2, slot 1 holds 1, slot 2 holds 2 and slot 3 stays 0, so state 3 counts as missing.
      p->m_StateTable[size_t(states[i].nIndex)] = int32_t(i + 1);
    }
    p->m_nOwnStates = int32_t(states.size());
    p->m_nStateTableSize = 8;
    // Taken before the move below, after which p is empty.
    Pelgin::Entity* pRaw = p.get();
    Pelgin::g_Entities[p->m_Name] = std::move(p);
    Pelgin::g_EntityNames.push_back(pRaw->m_Name);
    return pRaw;
  }
};

// Lua helpers that turn tables into comparable text. pairs() has no fixed order, so props() sorts
// the keys first; it also writes a space after each entry, the last one included.
const char kTableText[] = R"(
function props(t)
  if t == nil then return 'none' end
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  local s = ''
  for _, k in ipairs(keys) do s = s .. k .. '=' .. tostring(t[k]) .. ' ' end
  return s
end
function list(t) return table.concat(t, ',') end)";

TEST_F(RendererLuaMoreTest, MaterialPropertiesBySubMaterial)
{
  Run(kTableText);
  // The names come from the record's numbers: blend mode 2 reads as additive, wind kind 2 as tree,
  // and special kind 9 falls back to none.
  EXPECT_EQ(Eval("return props(GetMaterialProperties('wood'))"),
            "AO= Colorization= Diffuse=tex7 EnvMask= Gloss= MTMask= Normal=tex3 SI= SSMask= alphatest=true "
            "blend=additive castshadow=true depthwrite=false envmapped=false numinstances=1 opacity=80 "
            "selfillum=false special=none texscrolltime=0 transparent=true twosided=false twosidedshading=false "
            "windtype=tree ");
  EXPECT_EQ(Eval("return props(GetMaterialProperties('wood', 0)) == props(GetMaterialProperties('wood'))"), "true");
  // select('#', ...) counts the returned values, so "0" means nothing came back at all, while a
  // returned nil would count as 1.
  struct
  {
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {"select('#', GetMaterialProperties('wood', 1))", "0"},
      {"select('#', GetMaterialProperties('wood', -1))", "0"},
      {"select('#', GetMaterialProperties('stone'))", "0"},
      {"GetMaterialProperties('multi', 1).Gloss, GetMaterialProperties('multi', 1).twosidedshading", "tex5, true"},
      {"GetMaterialProperties('multi', 2).Diffuse", "tex4"},
      {"select('#', GetMaterialProperties('multi', 3))", "0"},
      {"GetNumSubMaterials('wood'), GetNumSubMaterials('multi')", "1, 3"},
      {"select('#', GetNumSubMaterials('stone')), select('#', GetNumSubMaterials('a', 'b'))", "0, 0"},
      {"IsMultiMaterial('wood'), IsMultiMaterial('multi')", "false, true"},
      {"select('#', IsMultiMaterial('stone'))", "0"},
      {"IsMultiMaterial()", "nil"},
  };
  for (auto c : cases)
    EXPECT_EQ(Eval(std::string("return ") + c.pCall), c.pResult) << c.pCall;
  // Unknown names and indices out of range stay silent, as does the call to GetNumSubMaterials
  // with one argument too many.
  std::vector<std::string> lines = Reports();
  ASSERT_EQ(lines.size(), 1u) << "only IsMultiMaterial() reports";
  EXPECT_NE(lines[0].find("Vistra::l_IsMultiMaterial: Invalid number of arguments - 1 expected, got 0"),
            std::string::npos)
      << lines[0];
  SetScriptMaterials(nullptr);
  EXPECT_EQ(Eval("return select('#', GetMaterialProperties('wood'))"), "0") << "no material manager";
}

TEST_F(RendererLuaMoreTest, StateListsAreRangeChecked)
{
  // State 1 has two LODs with two materials each. State 2 exists but has no LOD, so asking for its
  // mesh or materials must give nil.
  MakeEntity("House", {{1, 2, {"wood", "multi"}, "house.anim"}, {2, 0, {}, ""}});
  // The meaning of the third argument depends on the count. With three it is the material, so
  // ('House', 1, 1) gives "multi"; with four it is the LOD and the material comes last, so
  // ('House', 1, 1, 0) is material 0 of LOD 1, "wood".
  struct
  {
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {"GetStateLODCount('House', 1), GetStateLODCount('House', 2), GetStateLODCount('House', 3)", "2, 0, 0"},
      {"GetStateMesh('House', 1), GetStateMesh('House', 1, 1)", "House_s1_l0, House_s1_l1"},
      {"GetStateMesh('House', 1, 2), GetStateMesh('House', 1, -1)", "nil, nil"},
      {"GetStateMesh('House', 2), GetStateMesh('House', 3)", "nil, nil"},
      {"GetStateNumMaterials('House', 1), GetStateNumMaterials('House', 1, 1)", "2, 2"},
      {"GetStateNumMaterials('House', 1, 2), GetStateNumMaterials('House', 2)", "nil, nil"},
      {"GetStateMaterial('House', 1, 1), GetStateMaterial('House', 1, 1, 0)", "multi, wood"},
      {"GetStateMaterial('House', 1, 2), GetStateMaterial('House', 1, 2, 0)", "nil, nil"},
      {"GetStateMaterial('House', 1, -1), GetStateMaterial('House', 2, 0)", "nil, nil"},
      {"GetStateMaterialID('House', 1, 1), GetStateMaterialID('House', 1, 1, 1)", "id1, id1"},
      {"GetStateMaterialID('House', 1, 5, 0)", "nil"},
  };
  for (auto c : cases)
    EXPECT_EQ(Eval(std::string("return ") + c.pCall), c.pResult) << c.pCall;
  // An index out of range is an ordinary answer of 0 or nil and writes nothing to the console.
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Eval("return GetStateMesh('Nobody', 1)"), "nil");
  EXPECT_EQ(Reports().size(), 1u) << "an unknown entity is an argument error";
}

TEST_F(RendererLuaMoreTest, IsErrorStateAfterABadArgumentIsTrue)
{
  RegisterStateRenderDataLua(L);
  EXPECT_EQ(Eval("return IsErrorState(5)"), "true");
  EXPECT_EQ(Eval("return IsErrorState('Nobody', 1)"), "true");
  // False stands for no object and is a valid argument, which is why three calls leave two
  // reports.
  EXPECT_EQ(Eval("return IsErrorState(false)"), "false") << "no object: nothing in error";
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("Vistra::l_IsErrorState"), std::string::npos) << reports[0];
}

TEST_F(RendererLuaMoreTest, EntityFilesSortedOnce)
{
  Run(kTableText);
  // "wood" brings tex7 and tex3, "multi" brings tex7, tex5 and tex4 from its three records, and
  // "stone" is unknown and brings nothing. Shared names must be listed once, and state 3 adds
  // neither a mesh nor an animation.
  MakeEntity("House", {{1, 1, {"wood", "multi", "stone"}, "b.anim"}, {2, 1, {"wood"}, "a.anim"}, {3, 0, {}, ""}});
  MakeEntity("Bare", {{1, 1, {"stone"}, ""}});
  EXPECT_EQ(Eval("local t, m, s = GetEntityFiles('House') return list(t), list(m), list(s)"),
            "tex3,tex4,tex5,tex7, House_s1_l0,House_s2_l0, a.anim,b.anim");
  // The empty animation name is left out instead of being listed as an empty entry.
  EXPECT_EQ(Eval("local t, m, s = GetEntityFiles('Bare') return #t, list(m), #s"), "0, Bare_s1_l0, 0");
  EXPECT_EQ(Eval("return GetEntityFiles('House', 1)"), "false");
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(RendererLuaMoreTest, UpsampledSamplesGoToTheNextFrame)
{
  Verdano::Test::IdleRenderHost host;
  Engine engine(&host, false);
  // The sample's phase follows the interface variable: 0 gives phase 0 and 1 gives phase 1.
  struct
  {
    int32_t nInterface;
    int32_t nPhase;
  } cases[] = {{0, 0}, {1, 1}};
  for (auto c : cases) {
    Pelgin::Var::vistra::InterfaceInScreenshot.Set(c.nInterface);
    Run("AddUpsampledScreenshotSample(1, 2)");
    ScreenshotRequest shot;
    ASSERT_TRUE(engine.GetRequests().GetScreenshotRequest(shot));
    EXPECT_EQ(shot.nKind, 2);
    EXPECT_EQ(shot.nSampleX, 1);
    EXPECT_EQ(shot.nSampleY, 2);
    EXPECT_EQ(shot.nPhase, c.nPhase);
    // Ends the request, so the next pass reads its own and none is pending when the bad calls
    // begin.
    engine.GetRequests().ScreenshotServed();
  }
  Pelgin::Var::vistra::InterfaceInScreenshot.Set(0);
  // Throws away earlier console output, so that Reports() below counts the bad calls alone.
  Console();
  EXPECT_EQ(Eval("return AddUpsampledScreenshotSample(1)"), "nil");
  EXPECT_EQ(Eval("return EndUpsampledScreenshot('a.tga', 'x')"), "nil");
  EXPECT_EQ(Eval("return EndAAMotionBlurScreenshot('a.tga')"), "nil");
  EXPECT_EQ(Eval("BeginAAMotionBlurMovie('x', {}) EndAAMotionBlurMovie() return 1"), "1") << "unchecked";
  std::vector<std::string> lines = Reports();
  // One report for each of the three refused calls, in call order, so index 1 belongs to
  // EndUpsampledScreenshot. The movie calls check nothing and add none.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("Vistra::l_EndUpsampledScreenshot"), std::string::npos) << lines[1];
  // A refused call must not leave a screenshot request behind.
  EXPECT_FALSE(engine.GetRequests().IsScreenshotPending());
}

TEST_F(RendererLuaMoreTest, LightDebugRequestIsTakenOnce)
{
  LightDebugRequest request;
  // Clears a request left by an earlier test; whether there was one does not matter.
  TakeLightDebugRequest(request);
  Run("DebugLight()");
  ASSERT_TRUE(TakeLightDebugRequest(request));
  // DebugLight() without arguments asks with object handle 0 and mode 0.
  EXPECT_EQ(request.hObject, 0u);
  EXPECT_EQ(request.nMode, 0);
  EXPECT_FALSE(TakeLightDebugRequest(request)) << "one frame takes it";
  EXPECT_EQ(Eval("return DebugLight(5)"), "nil");
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_FALSE(TakeLightDebugRequest(request)) << "a bad object asks nothing";
}

TEST_F(RendererLuaMoreTest, SplineVectorsKeepFourPoints)
{
  // The list is one instance for the whole process, so it is emptied before the test and again
  // after it.
  DbgSplineVectorsRenderable::Instance().Clear();
  // The empty table is passed over and the number 5 refused, so just the first call adds a spline.
  Run("DbgAddSplineVector({point(0, 0, 0), point(100, 0, 0), point(200, 0, 0), point(300, 0, 0)}, 255)"
      "DbgAddSplineVector({}, 1)");
  EXPECT_EQ(Eval("return DbgAddSplineVector(5, 1)"), "nil");
  std::vector<DbgSpline> splines = DbgSplineVectorsRenderable::Instance().Snapshot();
  ASSERT_EQ(splines.size(), 1u);
  EXPECT_EQ(splines[0].spline.p[3].x, 300);
  EXPECT_EQ(splines[0].uColor, 255u);
  DbgSplineVectorsRenderable::Instance().Clear();
}

TEST_F(RendererLuaMoreTest, MoreSplineForms)
{
  // The points are symmetric about (1500, 500): the outer pair and the inner pair both sum to
  // (3000, 1000). The middle of the curve, coefficient 2048 of 4096, therefore lies exactly there.
  Run("s = {point(0, 0), point(1000, 0), point(2000, 1000), point(3000, 1000)}"
      "function xy(p) return p:x() .. ',' .. p:y() end");
  Console();
  // The closest-point cases show the search range at work. (-50, 0) is nearest the start, but a
  // range from 2048 stops it at 1500,500, and (3100, 1000) is held there by a range ending at
  // 2048. For the full length 4000 is enough, so the coefficient need not reach 4096 exactly.
  struct
  {
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {"BS3_GetSplineCurvature()", "table with 4 points expected"},
      {"BS3_GetSplineCoefForLength()", "table with 4 points expected"},
      {"BS3_GetSplineCoefForLength(s, 10, 1)", "boolean expected"},
      {"BS3_GetSplineCoefForLength(s, 0) == 0", "true"},
      {"BS3_GetSplineCoefForLength(s, BS3_GetSplineLength(s)) >= 4000", "true"},
      {"BS3_GetSplineCurvature(s, 2048) == BS3_GetSplineCurvature(s, 2048)", "true"},
      {"xy(BS3_GetSplineDirection(s, 1024)) == xy(BS3_GetSplineDirection(s[1], s[2], s[3], s[4], 1024))", "true"},
      {"select('#', BS3_GetSplineDirection(s, 1024))", "3"},
      {"BS3_GetSplineDirection({s[1]}, 0)", "table with 4 points expected"},
      {"xy(BS3_GetSplineClosestPoint(s[1], s[2], s[3], s[4], point(-50, 0), 2048, 4096))", "1500,500"},
      {"xy(BS3_GetSplineClosestPoint(s[1], s[2], s[3], s[4], point(-50, 0), 0, 4096, 8))", "0,0"},
      {"xy(BS3_GetSplineClosestPoint(s, point(3100, 1000), 0, 2048, 5))", "1500,500"},
  };
  for (auto c : cases)
    EXPECT_EQ(Eval(std::string("return ") + c.pCall), c.pResult) << c.pCall;
  std::vector<std::string> lines = Reports();
  // Four cases are bad calls, and each returns its message as well as reporting it. Index 2 is the
  // third of them, where a number stands in place of the boolean.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[2].find("Vistra::l_BS3_GetSplineCoefForLength: lua_isboolean(L, 3)"), std::string::npos);
}

} // namespace
} // namespace Vistra
