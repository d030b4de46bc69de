// Unit trails, the DSG graphs and the grass remover handshake as scripts use them.
#include "Vistra/engine/enDebugLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Vistra/engine/enUnitLog.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/render/reStatGraphs.h"

namespace Vistra {
namespace {

// Writes each segment Draw reports as "x,y+dx,dy:colour " and leaves out z. The 100 given to Draw
// shows up as a shift of the start point: a step from (0, 0) to (2000, 0) begins at 100,100.
std::string Trail(const UnitLog& log, const void* pObject)
{
  std::string text;
  log.Draw(pObject, 100, [&](const Corvel::Point& o, const Corvel::Point& v, uint32_t uColor) {
    text += std::to_string(o.x) + "," + std::to_string(o.y) + "+" + std::to_string(v.x) + "," +
            std::to_string(v.y) + ":" + std::to_string(uColor) + " ";
  });
  return text;
}

TEST(UnitLog, SamplesNeedDistanceOrTime)
{
  auto pLog = std::make_unique<UnitLog>();
  int a = 0, b = 0, c = 0;
  struct
  {
    const void* pObj;
    int32_t x, nTime;
  } steps[] = {{&a, 0, 0}, {&a, 500, 4000}, {&b, 0, 0}, {&b, 1100, 100}, {&c, 0, 0}, {&c, 0, 5000}};
  // Log answers true for the skipped sample of a as well, so true means the object has a record,
  // not that a sample was stored.
  for (auto s : steps)
    EXPECT_TRUE(pLog->Log(s.pObj, Corvel::Point(s.x, 0, 0), 7, s.nTime));
  // 500 units count as 5 m, so a metre is 100 units.
  EXPECT_EQ(pLog->SampleCount(&a), 1) << "5 m within 4 s";
  EXPECT_EQ(pLog->SampleCount(&b), 2) << "11 m";
  EXPECT_EQ(pLog->SampleCount(&c), 2) << "the same point after 5 s";
}

TEST(UnitLog, DrawWalksTheTrailInOrder)
{
  auto pLog = std::make_unique<UnitLog>();
  int a = 0;
  pLog->Log(&a, Corvel::Point(0, 0, 0), 1, 0);
  EXPECT_EQ(Trail(*pLog, &a), "") << "one sample draws nothing";
  pLog->Log(&a, Corvel::Point(2000, 0, 0), 2, 0);
  pLog->Log(&a, Corvel::Point(2000, 3000, 0), 3, 0);
  // A segment takes the colour of the sample it ends at, which is why colour 1 never appears.
  EXPECT_EQ(Trail(*pLog, &a), "100,100+2000,0:2 2100,100+0,3000:3 ");
  // Past the ring's end the oldest samples go and the order holds.
  for (int i = 3; i < 205; ++i)
    pLog->Log(&a, Corvel::Point(i * 2000, 0, 0), 4, 0);
  // A full ring holds one sample less than its size.
  EXPECT_EQ(pLog->SampleCount(&a), UnitLog::kSamples - 1);
  std::string trail = Trail(*pLog, &a);
  EXPECT_EQ(trail.find("2100,100+0,3000"), std::string::npos);
  // The last step runs from 203 * 2000 = 406000 to 408000, and its text is 20 characters long, so
  // it has to close the trail.
  EXPECT_EQ(trail.rfind("406100,100+2000,0:4 "), trail.size() - 20) << trail.substr(trail.size() - 40);
}

TEST(UnitLog, RecordsRunOutAndComeBack)
{
  auto pLog = std::make_unique<UnitLog>();
  // The addresses of the elements serve as object keys, one more than there are records. The
  // values are not used.
  std::vector<int> objs(UnitLog::kRecords + 1);
  for (int i = 0; i < UnitLog::kRecords; ++i)
    ASSERT_TRUE(pLog->Log(&objs[i], Corvel::Point(0, 0, 0), 0, 0));
  const void* pLast = &objs.back();
  // When all records are taken a new object is turned away; no older trail is dropped to make
  // room.
  EXPECT_FALSE(pLog->Log(pLast, Corvel::Point(0, 0, 0), 0, 0)) << "the 2501st gets no record";
  EXPECT_EQ(Trail(*pLog, pLast), "");
  pLog->Release(&objs[10]);
  EXPECT_TRUE(pLog->Log(pLast, Corvel::Point(0, 0, 0), 0, 0));
  EXPECT_EQ(pLog->SampleCount(pLast), 1) << "the freed record starts empty";
}

// The graphs and the grass are global, so both are emptied before and after each test to keep one
// test's data out of the next. The base set-up goes first and its tear-down last, as the
// registrations work on its L.
struct DebugLuaTest : LuaStateTest
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    RegisterDebugFunctions(L);
    DsgDeleteAll();
    Grass::Get().Replace({});
  }
  void TearDown() override
  {
    DsgDeleteAll();
    Grass::Get().Replace({});
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
};

TEST_F(DebugLuaTest, GraphWindowAndValues)
{
  Run("DSG.Create('ft') DSG.SetWindow('ft', box(10, 20, 14, 60)) DSG.PushValue('ft', 9) DSG.PushValue('ft', 8)");
  DsgGraph* p = DsgFind("ft");
  ASSERT_NE(p, nullptr);
  // The box gives its corners: 14 - 10 is the width and 60 - 20 the height.
  EXPECT_EQ(p->nWidth, 4);
  EXPECT_EQ(p->nHeight, 40);
  EXPECT_FLOAT_EQ(p->samples[0], 9.0f);
  EXPECT_EQ(p->nWrite, 2);
  // The push after the inverted box checks that a graph of zero width still accepts a value.
  Run("DSG.SetWindow('ft', box(30, 0, 20, 10)) DSG.PushValue('ft', 1)");
  EXPECT_EQ(p->nWidth, 0) << "max x below min x";
  Run("DSG.Create('a', 'b')");
  EXPECT_EQ(DsgFind("a"), nullptr) << "count-checked";
}

TEST_F(DebugLuaTest, RemoverHandshakeThroughTheScripts)
{
  Grass::Grid grid;
  grid.nWidth = grid.nHeight = 1;
  grid.cells.resize(1);
  grid.names = {Corvel::StrID("Tuft")};
  grid.cells[0].records.resize(1);
  grid.cells[0].records[0].instances = {Grass::Instance::FromWords(0x80000000u, 0x80646464u),
                                        Grass::Instance::FromWords(0x80FFFF00u, 0x80646464u)};
  Grass::Get().Replace(grid);
  Run("Grass_RemoverRequestData()");
  EXPECT_EQ(Grass::Get().RemoverState(), 0) << "no box: unchanged";
  Run("Grass_RemoverRequestData(box(0, 0, 100, 100))");
  EXPECT_EQ(Grass::Get().RemoverState(), 1);
  // select('#') counts the values returned, which tells a function that returns nothing from one
  // that returns nil.
  EXPECT_EQ(Eval("return Grass_RemoverCheckDataReady(), Grass_RemoverGetSize(), "
                 "select('#', Grass_RemoverGetElementPos(1))"),
            "false|0|0")
      << "the render side still owns the list";
  // Plays the render side's turn: it answers the request by collecting the list, and only then may
  // the script read it.
  Grass::Get().ProcessRemover();
  // Elements are numbered from 1, so with two of them both 0 and 3 give no position.
  EXPECT_EQ(Eval("return Grass_RemoverCheckDataReady(), Grass_RemoverGetSize(), "
                 "select('#', Grass_RemoverGetElementPos(0)), select('#', Grass_RemoverGetElementPos(3))"),
            "true|2|0|0");
  EXPECT_EQ(Eval("local p = Grass_RemoverGetElementPos(2) return p:x(), p:y()"), "4799|4799");
  // Element 5 does not exist and is ignored. Done only hands the list back, so the removal waits
  // for the next ProcessRemover and the finished check before it is still false.
  Run("Grass_RemoverDelElement(2) Grass_RemoverDelElement(5) Grass_RemoverDone()");
  EXPECT_EQ(Eval("return Grass_RemoverCheckFinished()"), "false");
  Grass::Get().ProcessRemover();
  EXPECT_EQ(Eval("return Grass_RemoverCheckFinished()"), "true");
  // The script's element 2 is index 1 here. The instance stays in its record and is only marked as
  // removed.
  EXPECT_TRUE(Grass::Get().Snapshot().cells[0].records[0].instances[1].IsRemoved());
}

} // namespace
} // namespace Vistra
