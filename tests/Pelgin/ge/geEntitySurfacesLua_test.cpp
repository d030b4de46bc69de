// The scripts' questions about an entity's surfaces, asked of a small
// entity written for the test.
#include "Pelgin/ge/geEntitySurfacesLua.h"

#include <string>

#include "Pelgin/entity/entScriptFixture.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaLib/luaPoint.h"

using namespace Pelgin;

namespace {

// Puts script calls to the surface functions as strings and compares the printed answers with the
// expected text. SetUp registers the functions, loads one small entity and defines two Lua
// globals, idle and fmt, which the expressions rely on. The console separates the two tests: a
// question that merely finds nothing stays silent, while a failed call is reported under its
// function's name.
class EntitySurfaceFunctions : public EntityScriptTest
{
protected:
  void SetUp() override
  {
    EntityScriptTest::SetUp();
    RegisterPointType(L);
    RegisterEntitySurfaceFunctions(L);
    InstallEntityLinks();
    lua_settop(L, 0);
    // A walk triangle and a build rectangle made of two halves.
    Write("Ent/Pad.ent.xml", R"(<entity><state id="idle">
      <surf type="walk" points="0,0;100,0;0,100"/>
      <surf type="build" points="0,0;100,0;100,100"/>
      <surf type="build" points="0,0;100,100;0,100"/>
    </state></entity>)");
    ASSERT_NE(Load("Pad", "Ent/Pad.ent.xml"), nullptr);
    Entity::ResolveAll();
    // fmt keeps a missing result apart from an empty one: nil prints as "nil", a table without
    // points as "[]".
    Run(("idle = " + std::to_string(StateIdx("idle")) + R"(
      function fmt(t) if not t then return "nil" end
        local s = {} for i, p in ipairs(t) do s[i] = tostring(p) end return "[" .. table.concat(s, " ") .. "]" end)")
            .c_str());
  }

  std::string Eval(const std::string& expression) { return Global(expression.c_str()); }
};

TEST_F(EntitySurfaceFunctions, BoundsOfOneSurfaceTypeGrowByAPositiveMargin)
{
  // The type argument is a bit mask: 4 finds the walk triangle, 128 the build halves. Bounds end
  // one past the largest coordinate, so 0 to 100 gives 0 and 101, and a margin of 10 gives -10 and
  // 111. One matching bit is enough for HasSurfaces, but GetSurfacesAsBoxes answers nil to 4 +
  // 128. The radius reaches the corner (100, 100): 141.4, cut to 141.
  const std::pair<const char*, const char*> cases[] = {
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 4, 10))", "[(-10, -10, 0) (-10, 111, 0) (111, 111, 0) (111, -10, 0)]"},
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 4, -10))", "[(0, 0, 0) (0, 101, 0) (101, 101, 0) (101, 0, 0)]"},
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 4 + 32, 10))", "[]"},
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 0, 10))", "[]"},
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 8, 10))", "[]"},
      {"fmt(GetSurfacesAsBoxes('Pad', idle, 128))", "[(100, 100) (0, 0) (100, 0)]"},
      {"fmt(GetSurfacesAsBoxes('Pad', idle, 8))", "[]"},
      {"fmt(GetSurfacesAsBoxes('Pad', idle, 4 + 128))", "nil"},
      {"fmt(GetSurfacesAsBoxes('Pad', idle, -1))", "nil"},
      {"HasSurfaces('Pad', 4)", "true"},
      {"HasSurfaces('Pad', 8 + 128)", "true"},
      {"HasSurfaces('Pad', 8)", "false"},
      {"GetSurfacesRadius('Pad', idle)", "141"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  EXPECT_EQ(ConsoleCount("Pelgin::l_"), 0u);
}

TEST_F(EntitySurfaceFunctions, FailuresGiveTheirOwnResults)
{
  // The third row fails because its margin argument is left out; the others name an unknown
  // entity.
  const std::pair<const char*, const char*> cases[] = {
      {"HasSurfaces('Nothing', 4)", "false"},
      {"GetSurfacesRadius('Nothing', idle)", "100"},
      {"fmt(GetSurfacesConvexBounds('Pad', idle, 4))", "[]"},
      {"fmt(GetSurfacesAsBoxes('Nothing', idle, 4))", "[]"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  std::string console;
  for (const ConsoleLine& line : TakeConsoleLines())
    console += line.text + "\n";
  for (const char* pName : {"Pelgin::l_HasSurfaces: ", "Pelgin::l_GetSurfacesRadius: ",
                            "Pelgin::l_GetSurfacesConvexBounds: ", "Pelgin::l_GetSurfacesAsBoxes: "})
    EXPECT_NE(console.find(pName), std::string::npos) << pName;
}

} // namespace
