// The utility globals of the scripts: math and angles, geometry tests and
// splines, colours and flags, localisation, text encodings, random numbers
// and system queries.
#include <gtest/gtest.h>

#include "Corvel/core/crRandom.h"
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "luaLibTestState.h"

namespace {

using LuaUtilTest = LuaLibTest;

// Reduces console output to one entry per failure by dropping the stack trace below it: lines
// starting with "[string" and lines containing the end marker. The rfind from position 0 is a
// starts-with test. Other lines are kept, so callers read the console once beforehand to keep
// earlier output out of their counts.
std::vector<std::string> FailureLines(const std::vector<Pelgin::ConsoleLine>& lines)
{
  std::vector<std::string> heads;
  for (const auto& line : lines)
    if (line.text.find("--- end of stack") == std::string::npos && line.text.rfind("[string", 0) != 0)
      heads.push_back(line.text);
  return heads;
}

// The registration table in its order: a fresh state records each global as it is set.
TEST(LuaUtilRegistration, GlobalsInTableOrder)
{
  const char* kExpected =
      "WcharToUtf8 UnicodeEscapeCharactersToUtf8 ConsolePrint OutputDebugString SyncRand AsyncRand SyncSetSeed "
      "AsyncSetSeed SuperFastHash IsDeveloper InternalRange "
      "abs sqrt sin cos sincos asin acos atan AngleNormalize AngleBetweenVectors "
      "TestRaySphere RayIntersectsSphere SegmentIntersectsSphere SphereTestSphere RayIntersectsAABB "
      "SegmentIntersectsAABB AABBTestAABB AABBTestSphere HermiteSpline CatmullRomSpline "
      "CheckStartInSafeMode IsFlagSet SetFlag Min Max Clamp GetRGB GetRGBA SetR SetG SetB SetA RGB RGBA "
      "InterpolateRGB "
      "GetProcessorDescription GetBuildType GetUserUpdateString ExtractVideoModeEx AuthenticateFile "
      "GetLanguage GetVoiceLanguage GetLocale IsBracketed IsEntangled ContainsEntangleCharacter Entangle "
      "Disentangle Translate Translatef "
      "GetFsStats DumpFsLog SaveLoadOrder SaveAllocStats ResetAllocStats GetClock IsThereInternetConnection "
      "FileAgeOlderThanDays "
      "ObfuscateData UnobfuscateData Obfuscate Unobfuscate "
      "GetTextureId CreateSynthTex DestroySynthTex GetTextureSize GetTextureFormat SaveTextureToFile "
      "LoadBlendImage FreeBlendImage BlendImages MeasureBlendImage "
      "WritePlayerProfile ReadPlayerProfile CreateCustomTexture LoadCustomTexture GetCustomTextureStatus "
      "StringToLuaCode TableStrlen GetStack Encode64 Decode64 Encode16 Decode16 WaitProcess MD5File";
  lua_State* L = luaL_newstate();
  // base and table are opened before the recorder is installed, so their own globals stay out of
  // the list; table.concat is needed later to join it.
  for (lua_CFunction pfnOpen : {luaopen_base, luaopen_table}) {
    lua_pushcfunction(L, pfnOpen);
    lua_call(L, 0, 0);
  }
  // __newindex runs only for keys that are still absent, and rawset then stores the value. A
  // function name set a second time would thus be recorded once, at its first position.
  ASSERT_EQ(luaL_dostring(L, "names = {} setmetatable(_G, { __newindex = function(t, k, v)\n"
                             "  if type(v) == 'function' then names[#names + 1] = k end rawset(t, k, v) end })"),
            0);
  ASSERT_EQ(Pelgin::RegisterUtilityLib(L), 1);
  lua_settop(L, 0);
  EXPECT_EQ(Pelgin::Test::LuaRunText(L, "return table.concat(names, ' ')"), kExpected);
  // The registered names are ordinary globals that a script may overwrite.
  EXPECT_EQ(Pelgin::Test::LuaRunText(L, "abs = 5 return abs"), "5");
  lua_close(L);
}

// Angles are in minutes of arc, 21600 to the circle, and sines are scaled by 4096: sin(1800) is 30
// degrees and gives 2048. The angle is cut to whole degrees towards zero, so 5399 acts as 5340 and
// -30 as 0.
TEST_F(LuaUtilTest, IntegerMathAndAngles)
{
  // The edges matter here. abs leaves -2147483648 alone because 32 bits have no positive
  // counterpart, asin limits 5000 to 4096, and AngleNormalize maps both -10800 and 10800 to 10800.
  // Clamp tests the lower bound first, so reversed bounds 10 and 0 turn 5 into 10. The vectors of
  // length 100000 have squares of 10000000000, beyond 32 bits.
  Check({
    {"abs(-5), abs(-2147483648), sqrt(15), sqrt(16)", "5, -2147483648, 3, 4"},
    {"sin(5399) == sin(5340), sin(5399) ~= sin(5400)", "true, true"},
    {"sin(-30), sin(-60) == -sin(60), sin(1800), cos(0)", "0, true, 2048, 4096"},
    {"sincos(10800)", "0, -4096"},
    {"asin(4096), asin(5000), acos(4096), acos(0), asin(0)", "5400, 5400, 0, 5400, 0"},
    {"atan(0, 0), atan(1, 0), atan(0, -1), atan(-1, -1)", "0, 5400, 10800, -8100"},
    {"AngleNormalize(10800), AngleNormalize(-10800), AngleNormalize(21600), AngleNormalize(32400)",
     "10800, 10800, 0, 10800"},
    {"AngleBetweenVectors(point(3, 4), point(3, 4)), AngleBetweenVectors(point(1, 0), point(-1, 0))", "0, 10800"},
    {"AngleBetweenVectors(point(100000, 0), point(0, 100000))", "5400"},
    {"Max(5), Max(1, 7, 3), Min(4, -2, 9)", "5, 7, -2"},
    {"Clamp(5, 10, 0), Clamp(-5, 10, 0), Clamp(7, 0, 10)", "10, 10, 7"},
  });
}

TEST_F(LuaUtilTest, MathFailuresReportAndReturnZero)
{
  Console();
  // Each of the five calls fails once and still yields 0, so the reports below come in call order.
  // Min returns 0 even though its first argument was valid.
  Check({{"sqrt(-1), Max(), Min(3, 'x'), sin('a'), AngleBetweenVectors(point(0, 0), point(1, 1))", "0, 0, 0, 0, 0"}});
  auto heads = FailureLines(Console());
  ASSERT_EQ(heads.size(), 5u);
  EXPECT_EQ(heads[0], "Pelgin::l_Sqrt: n >= 0");
  EXPECT_EQ(heads[1], "Invalid number of arguments at least 1 expected, got 0");
  EXPECT_EQ(heads[2], "\narg 2 - 'number' expected, got 'string'.");
  EXPECT_EQ(heads[3], "Pelgin::l_Sin: \narg 1 - 'number' expected, got 'string'.");
  EXPECT_EQ(heads[4], "Pelgin::l_AngleBeteenVectors: len1");
}

TEST_F(LuaUtilTest, GeometryTestsAndSplines)
{
  // The last spline argument runs from 0 to 65536 for the whole curve. A ray starting inside the
  // sphere reports its exit, 600, while one from outside reports the entry, 400; a segment ending
  // at 300 misses. Touching counts as a hit: centres 150 apart with radii 100 and 50 meet.
  // AABBTestSphere compares axis by axis: (15, 15, 15) is about 8.66 from the box corner, yet
  // radius 5 hits. The two AABB intersection functions return the point and the flag in opposite
  // orders.
  Check({
    {"HermiteSpline(100, 0, 200, 0, 32768), HermiteSpline(100, 40, 200, 0, 0), HermiteSpline(100, 40, 200, 0, 65536)",
     "143, 100, 200"},
    {"HermiteSpline(point(0, 0, 0), point(0, 0, 0), point(1000, 0, 0), point(0, 0, 0), 32768)", "(500, 0, 0)"},
    {"CatmullRomSpline(point(0, 0, 0), point(100, 0, 0), point(200, 0, 0), point(300, 0, 0), 0)", "(100, 0, 0)"},
    {"CatmullRomSpline(point(0, 0, 0), point(100, 0, 0), point(200, 0, 0), point(300, 0, 0), 65536)", "(200, 0, 0)"},
    {"CatmullRomSpline(point(0, 0, 0), point(-170, 0, 0), point(0, 0, 0), point(0, 0, 0), 0)", "(-169, 0, 0)"},
    {"RayIntersectsSphere(point(0, 0, 0), point(1000, 0, 0), point(500, 0, 0), 100)", "true, (400, 0, 0)"},
    {"RayIntersectsSphere(point(500, 0, 0), point(1000, 0, 0), point(500, 0, 0), 100)", "true, (600, 0, 0)"},
    {"RayIntersectsSphere(point(0, 0, 0), point(1000, 0, 0), point(-500, 0, 0), 100)", "false"},
    {"SegmentIntersectsSphere(point(0, 0, 0), point(300, 0, 0), point(500, 0, 0), 100)", "false"},
    {"TestRaySphere(point(0, 0, 0), point(1, 0, 0), point(500, 0, 0), 100)", "true"},
    {"TestRaySphere(point(0, 0, 0), point(-1, 0, 0), point(500, 0, 0), 100)", "false"},
    {"RayIntersectsAABB(point(0, 0, 0), point(1000, 0, 0), box(500, -100, -100, 600, 100, 100))", "(500, 0, 0), true"},
    {"RayIntersectsAABB(point(0, 0, 0), point(-1000, 0, 0), box(500, -100, -100, 600, 100, 100))", "false"},
    {"SegmentIntersectsAABB(point(0, 0, 0), point(1000, 0, 0), box(500, -100, -100, 600, 100, 100))",
     "true, (500, 0, 0)"},
    {"SegmentIntersectsAABB(point(0, 0, 0), point(300, 0, 0), box(500, -100, -100, 600, 100, 100))", "false"},
    {"SphereTestSphere(point(0, 0, 0), 100, point(150, 0, 0), 50), SphereTestSphere(point(0, 0, 0), 100, point(10, 0, 0), 5)",
     "true, true"},
    {"SphereTestSphere(point(0, 0, 0), 100, point(300, 0, 0), 50)", "false"},
    {"AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(10, 0, 0, 20, 10, 10))", "true"},
    {"AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(11, 0, 0, 20, 10, 10))", "false"},
    {"AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(15, 15, 15), 5)", "true"},
    {"AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(16, 15, 15), 5)", "false"},
  });
  Console();
  // A wrong argument count gives nil here, unlike the zero of the integer functions.
  EXPECT_EQ(Eval("HermiteSpline(point(0, 0), point(0, 0), point(1, 1))"), "nil");
  auto heads = FailureLines(Console());
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0], "Pelgin::l_HermiteSpline: Invalid number of arguments - 5 expected, got 3");
}

TEST_F(LuaUtilTest, ColoursAndFlags)
{
  // Colours are packed as signed 32-bit values with alpha on top, so opaque red 0xFFFF0000 reads
  // as -65536. Channels are limited to 0..255: 300 becomes 255 and -5 becomes 0. InterpolateRGB
  // takes a step and a step count; step 1 of 2 turns 255 into 127, and a count of zero returns the
  // second colour.
  Check({
    {"RGB(255, 0, 0), RGBA(0, 0, 0, 0)", "-65536, 0"},
    {"GetRGBA(RGBA(300, -5, 128, 255))", "255, 0, 128, 255"},
    {"GetRGB(SetA(RGB(1, 2, 3), 0))", "1, 2, 3"},
    {"GetRGBA(SetA(RGB(1, 2, 3), 0))", "1, 2, 3, 0"},
    {"GetRGBA(SetR(RGBA(1, 2, 3, 4), 999))", "255, 2, 3, 4"},
    {"GetRGBA(-1)", "255, 255, 255, 255"},
    {"GetRGBA(InterpolateRGB(0, RGBA(0, 255, 0, 255), 1, 2))", "0, 127, 0, 127"},
    {"InterpolateRGB(1, 12345, 5, 0), InterpolateRGB(0, 100, 3, 1)", "12345, 44"},
    {"InterpolateRGB(0, 255, 2147483647, 1)", "0"},
    {"SetFlag(6, 2, false), SetFlag(0, -2147483648, true)", "4, -2147483648"},
    {"IsFlagSet(-2147483648, -2147483648), IsFlagSet(6, 1)", "true, false"},
  });
  Console();
  EXPECT_EQ(Eval("GetRGBA('x')"), "nil");
  EXPECT_EQ(FailureLines(Console()).at(0), "Pelgin::l_IntGetRGBA: \narg 1 - 'number' expected, got 'string'.");
}

// The scripts' translator stands in with the default text of the brackets.
bool TranslateToDefault(const char* pText, std::string& out)
{
  std::string text = pText;
  // For "[[ID][Text][]]" the separators are at 4 and 10, so the result is the 4 characters from
  // position 6. Searching again from behind the first separator keeps the matches apart.
  size_t uFirst = text.find("][");
  size_t uSecond = uFirst == std::string::npos ? uFirst : text.find("][", uFirst + 2);
  // With fewer than two separators the output string stays untouched.
  if (uSecond == std::string::npos)
    return false;
  out = text.substr(uFirst + 2, uSecond - uFirst - 2);
  return true;
}

TEST_F(LuaUtilTest, Localisation)
{
  // The translator and the translation table are shared by the whole process, so this test sets
  // them up and must remove them again.
  Corvel::Loc::SetScriptTranslator(&TranslateToDefault);
  Corvel::Loc::CreateTranslationTable();
  Check({
    {"IsBracketed(''), IsBracketed('[[ID][Text][]]'), IsBracketed('[[ID][Text]]'), IsBracketed('plain')",
     "true, true, false, false"},
    {"Entangle('abc'), Disentangle('abc'), IsEntangled('abc'), ContainsEntangleCharacter('abc')",
     "abc, abc, true, false"},
    {"select('#', GetLocale())", "0"},
    {"Translatef('[[ID][%s1 and %s2][]]', 'a', 5)", "a and 5"},
    {"Translate('[[ID][Text][]]')", "Text"},
  });
  Console();
  // Translate hands unbracketed text back unchanged while reporting it; the other four failures
  // yield empty strings.
  Check({{"Translate('plain'), Translatef(5), Translatef(), Translatef('[[ID][%s1][]]', {}), Entangle()",
          "plain, , , , "}});
  auto heads = FailureLines(Console());
  // Clean-up comes before the ASSERT below, which leaves the test on failure and would otherwise
  // let the translator leak into later tests.
  Corvel::Loc::DestroyTranslationTable();
  Corvel::Loc::SetScriptTranslator(nullptr);
  ASSERT_EQ(heads.size(), 5u);
  EXPECT_EQ(heads[0], "Pelgin::l_Translate: Corvel::Loc::IsBracketed(pchStr)");
  EXPECT_EQ(heads[1], "Pelgin::l_Translatef: lua_type(L, 1) == LUA_TSTRING");
  EXPECT_EQ(heads[2], "Pelgin::l_Translatef: iArgs > 0");
  EXPECT_EQ(heads[3], "Pelgin::l_Translatef: lua_isstring(L, i) || lua_isnumber(L, i)");
  EXPECT_EQ(heads[4], "Pelgin::l_Entangle: Invalid number of arguments - 1 expected, got 0");
  Run("local l = GetLanguage() assert(type(l) == 'string' and l ~= '' and GetLanguage() == l)");
}

TEST_F(LuaUtilTest, TextEncodings)
{
  Check({
    {"Encode16('\\127\\128\\255\\0'), Decode16('7f80ff00') == '\\127\\128\\255\\0'", "7F80FF00, true"},
    {"Decode16('ABC') == '\\171', Decode16('zz') == '\\0'", "true, true"},
    {"Encode64('abc'), Encode64('ab'), Encode64('a')", "YWJj, YWI=, YQ=="},
    {"Encode64(string.rep('x', 57)):sub(-1) == '\\n', #Encode64(string.rep('x', 57))", "true, 77"},
    {"Decode64('YWI='), Decode64('YW Jj\\nYWJj'), #Decode64('YWJjYW')", "ab, abcabc, 6"},
    {"UnicodeEscapeCharactersToUtf8('\\\\u00e9') == '\\195\\169'", "true"},
    {"UnicodeEscapeCharactersToUtf8('a\\\\u00'), UnicodeEscapeCharactersToUtf8('ab\\\\u0000cd')", "a\\u00, ab"},
    {"WcharToUtf8(0x20AC) == '\\226\\130\\172', WcharToUtf8(0)", "true, "},
    {"StringToLuaCode('a\"b\\n') == '\"a\\\\\"b\\\\n\"', StringToLuaCode('\\0\\26\\r\\\\')",
     "true, \"\\000\\026\\r\\\\\""},
    {"TableStrlen({'ab', 123, true}), TableStrlen(5)", "5, 0"},
    {"SuperFastHash(''), SuperFastHash('abc') == SuperFastHash('abc'), SuperFastHash('abc') ~= 0", "0, true, true"},
  });
  Console();
  // Encode64 checks the first byte as a C string would, so text beginning with a zero byte is
  // refused as empty despite its length of 2.
  Check({{"Encode16(''), Encode64('\\0x'), Decode16(), Decode64({})", ", , , "}});
  auto heads = FailureLines(Console());
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(heads[1], "Pelgin::lua_Encode64: str && *str");
}

TEST_F(LuaUtilTest, RandomNumbers)
{
  Check({{"AsyncRand(0), AsyncRand(-5), AsyncRand(1), SyncRand(10)", "0, 0, 0, 0"}});
  Corvel::RandomGenMercenneTwister gen;
  // The link borrows a generator living on this test's stack, so it has to be reset before the
  // test returns.
  Pelgin::GetLuaUtilLinks().pSyncRandom = &gen;
  std::string first = Eval("SyncSetSeed(7) local t = {} for i = 1, 8 do t[i] = SyncRand(1000) end return unpack(t)");
  std::string second = Eval("SyncSetSeed(7) local t = {} for i = 1, 8 do t[i] = SyncRand(1000) end return unpack(t)");
  Pelgin::GetLuaUtilLinks().pSyncRandom = nullptr;
  EXPECT_EQ(first, second);
  // Without this, two runs of nothing but zeros would pass the comparison above.
  EXPECT_NE(first, "0, 0, 0, 0, 0, 0, 0, 0");
  Run("for i = 1, 100 do local n = AsyncRand(6) assert(n >= 0 and n < 6) end");
}

TEST_F(LuaUtilTest, SystemFunctions)
{
  Check({
    {"IsDeveloper(), GetBuildType()", "false, goldmaster, retail"},
    {"type(GetProcessorDescription()), select(2, GetProcessorDescription()) >= 1", "string, true"},
    {"type(GetClock()), type(IsThereInternetConnection()), type(InternalRange())", "number, boolean, boolean"},
    {"select(2, ExtractVideoModeEx())", "65541"},
    {"type(CheckStartInSafeMode)", "function"},
  });
  Run("local function f() return GetStack() end local s = f()\n"
      "assert(s:find('end of stack') and GetStack(0) == GetStack(1))");
  // The coroutine is left suspended in yield so that it still has frames to list.
  Run("local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
      "assert(type(GetStack(co, 1, true)) == 'string')");
  Console();
  Run("OutputDebugString(5) ConsolePrint('hello')");
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  // "hello" being first shows that OutputDebugString(5) put no line on the console.
  EXPECT_EQ(lines[0].text, "hello");
  EXPECT_FALSE(lines[0].bError);
  EXPECT_NE(Eval("ConsolePrint({})").find("string expected"), std::string::npos);
}

} // namespace
