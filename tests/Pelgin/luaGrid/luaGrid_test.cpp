// Grid script values: their life as script values, the operators, the
// method and global tables with their checks, and the area cutting.
#include "Pelgin/luaGrid/luaGrid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Pelgin/luaGrid/luaGridTestState.h"

namespace {

using Pelgin::LuaGridEntry;

// Several script values can share one grid. free empties the value it is called on, and the grid
// lives on as long as another value holds it. Bad calls do not raise Lua errors; they answer with
// a fallback result and leave a report on the console.
TEST_F(GridScriptTest, ValuesHoldTheirGridUntilFreed)
{
  Run("g = grid(8)");
  Check({"IsGrid(g), g:packing(), g:size(), g:sum(), IsGrid(5), IsGrid({})", "true, 32, 8, 0, false, false", nullptr});
  // 12 is refused because it is no power of two. 4 and 0 get past that check and end up as a grid
  // of packing 1.
  Check({"grid(64, 12)", "nil", "Pelgin::lua_GridCreate: IsPowerOf2(bitsPerElement)"});
  Check({"grid(64, 4):packing(), grid(4, 0):packing(), grid(4, 16):packing(), grid(4, 8):packing()", "1, 1, 16, 8",
         nullptr});
  Check({"grid(), grid(0), grid(16385)", "nil, nil, nil", "Pelgin::lua_GridCreate: size >= 1 && size <= 16384"});
  Check({"grid()", "nil", "Pelgin::lua_GridCreate: Invalid number of arguments - at least 1 expected, got 0"});
  Run("g:set(2, 3, 512)");
  // The optional third argument of get is the scale that stands for 1.0, in place of 1024: the
  // cell holds 0.5, so a scale of 1 gives 0 after the fraction is cut. Calling the grid is the
  // same as get.
  Check({"g:get(2, 3), g:get(2, 3, 1), g(2, 3)", "512, 0, 512", nullptr});
  Check({"g:get(8, 0), g:get(-1, 0), g:set(0, 8, 1)", "0, 0, 0",
         "Pelgin::lua_GridSample: x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize"});
  // A second value for the same grid keeps it alive after the first is freed.
  Run("h = g:abs_i() g:free()");
  // abs_i works in place and returns a new value for the same grid, so g and h are different
  // values. Freeing g leaves the 512 readable through h.
  Check({"IsGrid(g), IsGrid(h), h:get(2, 3), rawequal(g, h)", "false, true, 512, false", nullptr});
  // A freed value is still of the grid type and is reported as empty; the number 5 in the next
  // case is the wrong type and gets the other message.
  Check({"g:size()", "0", "Pelgin::lua_GridSize: 'Pelgin.XMGrid' data is empty"});
  Check({"h.size(5)", "0", "Pelgin::lua_GridSize: 'Pelgin.XMGrid' expected "});
  Check({"h.packing(5), h.free(5)", "nil, nil", "Pelgin::lua_GridPacking: 'Pelgin.XMGrid' expected "});
  Check({"getmetatable(h).__gc(5)", "nil", "Pelgin::lua_GCUserData: p"});
  // The collector now meets both kinds of value, the freed g and h as the last holder of the grid.
  Run("h = nil g = nil collectgarbage()");
}

TEST_F(GridScriptTest, OperatorsTakeAGridOfTheSameSideOrAScaledNumber)
{
  // In grid terms g has 1.0 and h has 0.5 in the first cell, b is a one-bit grid, and small has
  // another side so that it fails the size check.
  Run("g = grid(4) g:set(0, 0, 1024) h = grid(4) h:set(0, 0, 512) b = grid(4, 1) b:set(0, 0, 1) small = grid(2)");
  // Numbers are scaled by 1024 unless a further argument gives the scale, so __add(512, 512) adds
  // 1.0. Unary minus fails because Lua hands the operand to __unm twice, while a direct call
  // passes it once. AddAngle wraps: 1.0 + 4.0 less a full turn of 6.2832 is -1.2832, or -1313. On
  // a size mismatch the left grid's values come back unchanged.
  const Case cases[] = {
      {"(g + h):get(0, 0), (g - h):get(0, 0), (g * h):get(0, 0), (g / h):get(0, 0)", "1536, 512, 512, 2048", nullptr},
      {"(g + 512):get(0, 0), (g + 512):get(1, 1), g:__add(512, 512):get(1, 1)", "1536, 512, 1024", nullptr},
      {"IsGrid(512 + g)", "false", "Pelgin::lua_GridAdd: 'Pelgin.XMGrid' expected "},
      {"IsGrid(g + small), (g + small):get(0, 0)", "true, 1024", "Pelgin::lua_GridAdd: g1->m_uSize == g2->m_uSize"},
      {"(b + g):packing(), (b + g):get(0, 0), (b + 1024):packing(), (g + b):packing()", "32, 2048, 1, 32", nullptr},
      {"IsGrid(-g)", "false", "Pelgin::lua_GridNegate: Invalid number of arguments - 1 expected, got 2"},
      {"g:__unm():get(0, 0), g:AddAngle(h):get(0, 0), g:AddAngle(4096):get(0, 0)", "-1024, 1536, -1313", nullptr},
      {"rawequal(g:add_i(h), g), g:get(0, 0), rawequal(g:mul_i(2048), g), g:get(0, 0)", "true, 1536, true, 3072",
       nullptr},
      {"IsGrid(g:sub_i(small)), g:get(0, 0)", "true, 3072", "Pelgin::lua_GridSubInplace: g1->m_uSize == g2->m_uSize"},
  };
  // The rows share g and must run in order: the rows with in-place operators come last, since
  // add_i turns its first cell into 1536 and mul_i doubles that to 3072 for the row after.
  for (const Case& c : cases)
    Check(c);
}

// Adds a set of grids that the method tables share: f for values, o with an odd side, i16 and bits
// for the packing checks, m as a mask of two cells, and w built with SetGridValue and
// AddGridValue.
class GridMethods : public GridScriptTest
{
protected:
  void SetUp() override
  {
    // The base class must register the grid functions before this script calls them. In w the
    // point (300, 300) at a step of 300 is cell (1, 1), which is set to 1.0 and then raised to
    // 2.0.
    GridScriptTest::SetUp();
    // f holds x + 4y in cell (x, y).
    Run("f = grid(4) for y = 0, 3 do for x = 0, 3 do f:set(x, y, (x + 4 * y) * 1024) end end "
        "o = grid(5) i16 = grid(4, 16) bits = grid(4, 1) "
        "m = grid(4) m:set(1, 1, 1024) m:set(2, 2, 1024) "
        "h2 = grid(2) h2:set(0, 0, 1536) h2:set(1, 0, -256) h2:set(0, 1, 2048) "
        "w = grid(4) SetGridValue(w, 300, point(300, 300), 1024) AddGridValue(w, 300, point(300, 300), 1024)");
  }
};

TEST_F(GridMethods, CellAccessShapeAndDataAnswerAsTheirTablesSay)
{
  // f sums to 0 + 1 + ... + 15 = 120, or 122880. Halving the side averages blocks: 0, 1, 4 and 5
  // give 2.5, or 2560. clone with a point and offset both wrap round the edges but in opposite
  // directions: clone(point(-1, 0)) and offset(1, 0) each bring the 3 from the end of the row to
  // cell 0. GetGridValue blends neighbours, so x = 450 at step 300 lies halfway between 1 and 2.
  const Case cases[] = {
      {"f:get(3, 3), f(2, 1), f:sum()", "15360, 6144, 122880", nullptr},
      {"f:resize(4):get(3, 3), i16:resize(4):packing(), f:resize(2):get(0, 0), f:resize(8):get(7, 7)",
       "15360, 16, 2560, 15360", nullptr},
      {"IsGrid(f:resize(3))", "true", "Pelgin::lua_GridResize: (size < n && IsPowerOf2(size)"},
      {"IsGrid(i16:resize(8))", "true", "Pelgin::lua_GridResize: g->m_packing == Corvel::Float32"},
      {"f:extend(6, 1024):get(5, 5), f:extend(2):get(1, 1)", "1024, 5120", nullptr},
      {"f:clone():get(3, 3), f:clone(point(1, 0)):get(3, 0), f:clone(point(-1, 0)):get(0, 0), "
       "f:clone(point(0, 0), 2):size(), i16:clone(point(0, 0)):packing()",
       "15360, 0, 3072, 2, 16", nullptr},
      {"IsGrid(i16:clone(point(1, 0)))", "false", "Pelgin::lua_GridClone: pGrid->m_packing == Corvel::Float32"},
      {"f:offset(1, 0):get(0, 0), f:offset(4, 4):get(2, 1), f:offset(-5, 0):get(3, 0)", "3072, 6144, 0", nullptr},
      {"f:repack(8):packing(), f:repack(8):get(3, 3), f:repack(12):packing()", "8, 15360, 1", nullptr},
      {"h2:GetBinData(0, 3), f:GetBinData(14, 100), f:GetBinData(-5, 1), f:GetBinData(3, -1)",
       "3AUAAAb////QBwAA, sDYAAJg6AAA=, AAAAAA==, ", nullptr},
      {"(SetGridData(GetGridData(f)) - f):sum(), SetGridData(GetGridData(bits)):packing()", "0, 1", nullptr},
      {"SetGridData(3, 4, 'short')", "nil", "Pelgin::lua_GridSetData: length == pGrid->m_uBytes"},
      {"SetGridData(4, 1, 'x')", "nil", "Pelgin::lua_GridSetData: packing >= 0 && packing <= 3"},
      {"SetGridData(3, 4)", "nil", "Pelgin::lua_GridSetData: lua_isstring(L, 3)"},
      {"GridFromBase64(f:GetBinData(0, 16), 4):size(), f:GetBinData(0, 16):find('\\n') ~= nil", "4, true", nullptr},
      {"GridFromBase64('AAAA', 2)", "nil", "Pelgin::lua_GridFromBase64: decoded bytes >= pGrid->m_uBytes"},
      {"GetGridValue(f, 300, point(450, 0)), GetGridValue(f, 0, point(0, 0))", "1536, 0",
       "Pelgin::lua_GridGetValue: step > 0"},
      {"w:get(1, 1), SetGridValue(w, -1, point(0, 0), 1)", "2048, 0", "Pelgin::lua_GridSetValue: step > 0"},
      {"gridscale(1, 2), select('#', GridUseDtmMemory(true)), select('#', GridStatsGet(1))", "1024, 0, 0", nullptr},
      {"noise(16, 5):GetBinData(0, 256) == noise(16, 5):GetBinData(0, 256), "
       "noise(16, 5):GetBinData(0, 256) == noise(16, 6):GetBinData(0, 256)",
       "true, false", nullptr},
      {"noise(16)", "nil", "Pelgin::lua_GridNoise: Invalid number of arguments - 2 expected, got 1"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST_F(GridMethods, TransformsFiltersAndReductionsAnswerAsTheirTablesSay)
{
  // The cross-shaped filter averages the neighbours 1, 4, 6 and 9 of cell (1, 1) to 5. With m as
  // mask, f:minmax sees the cells 5 and 10 alone. chooseRandomPos has one sure answer because its
  // lower bound of 14 is left out, so 15 at (3, 3) is the sole candidate. getmaxidx counts its
  // grids from 1, hence 2048 for the doubled second one.
  const Case cases[] = {
      {"IsGrid(f:filter(1, -1))", "true", "Pelgin::lua_GridFilter: div > 0"},
      {"f:filter(0, 1, 0, 1, 0, 1, 0, 1, 0):get(1, 1), f:filter(0, 0, 0, 0, 1, 0, 0, 0, 0, -1):get(1, 1)",
       "5120, -5120", nullptr},
      {"o:normalize(), o:invert()", "false, false", "Pelgin::lua_GridNormalize: grid->m_uSize % 2 == 0"},
      {"f:normalize():get(3, 3), f:invert():get(0, 0), f:normalize(m):get(2, 2)", "1024, 15360, 1024", nullptr},
      {"IsGrid(i16:level(512)), o:level(512)", "true, false", "Pelgin::lua_GridLevel: g->m_packing == Corvel::Float32"},
      {"f:SetCircle(1024, point(0, 0), 3, 0)", "nil", "Pelgin::lua_GridSetCircle: step > 0"},
      {"i16:AddCircle(1024, point(0, 0), 3, 1)", "nil", "Pelgin::lua_GridAddCircle: grid->m_packing == Corvel::Float32"},
      {"f:minmax()", "0, 15360, (0, 0), (3, 3)", nullptr},
      {"f:minmax(m)", "5120, 10240, (1, 1), (2, 2)", nullptr},
      {"o:minmax()", "false", "Pelgin::lua_GridMinMax: grid->m_uSize % 2 == 0"},
      {"f:slope():size(), IsGrid(i16:slope())", "4, true", "Pelgin::lua_GridSlope: g->m_packing == Corvel::Float32"},
      {"bits:DistanceTransform():packing(), grid(4):DistanceTransform():size()", "32, 4", nullptr},
      {"f:orientation(1):size(), f:outline(5120):packing(), f:erode():size(), f:dilate():size()", "4, 1, 4, 4",
       nullptr},
      {"IsGrid(f:blur(1, i16)), f:blur(1):size()", "true, 4",
       "Pelgin::lua_GridBlur: !mask || mask->m_packing == Corvel::Float32"},
      {"grid(4):floodfill(0, 0, 2048):get(3, 3)", "2048", nullptr},
      {"IsGrid(f:floodfill(9, 0, 1))", "true", "Pelgin::lua_GridFloodfill: x >= 0 && y >= 0"},
      {"f:clamp(1024, 2048):get(3, 3), f:band(1024, 2048):get(3, 3), f:mask(1024, 2048):get(2, 0), "
       "f:bitmask(1024, 2048):packing()",
       "2048, 0, 1024, 1", nullptr},
      {"f:oneminus():get(1, 0), f:abs():get(1, 0), rawequal(f:muladd_i(1024, 0), f)", "0, 1024, true", nullptr},
      {"f:Interpolate(grid(4), 50):get(2, 0), grid(4):addmul_i(f, 2048):get(1, 0)", "1024, 2048", nullptr},
      {"grid(4):addmul_i(o, 1)", "nil", "Pelgin::lua_GridAddScaled: g1->m_uSize == g2->m_uSize"},
      {"f:rasterizeAdd(grid(4, 8), 0, 0)", "nil", "Pelgin::lua_GridRasterizeAdd: g2->m_packing == g1->m_packing"},
      {"bits:rasterizeCopyMask(bits, f, 0, 0)", "nil",
       "Pelgin::lua_GridRasterizeCopyMask: g1->m_packing == Corvel::UInt1 && g1->m_packing == g2->m_packing"},
      {"f:chooseRandomPos(14336, 20000)", "(3, 3)", nullptr},
      {"min(f)", "nil", "Pelgin::lua_GridMultipleGrids: params >= 2"},
      {"min(f, i16)", "nil", "Pelgin::lua_GridMultipleGrids: g->m_packing >= Corvel::Float32"},
      {"max(f, grid(8))", "nil", "Pelgin::lua_GridMultipleGrids: i == 1 || size == -1 || size == g->m_uSize"},
      {"getmaxidx(f, 5)", "nil", "Pelgin::lua_GridMultipleGrids: 'Pelgin.XMGrid' expected "},
      {"max(f, f * 2048):get(3, 3), min(f, f * 2048):get(1, 0), getmaxidx(f, f * 2048, f):get(3, 3)",
       "30720, 1024, 2048", nullptr},
      {"select('#', grid(4):clear_i()), f:sum()", "0, 122880", nullptr},
  };
  // The rows share f, so those that expect a result from it must leave it as it was: muladd_i
  // multiplies by 1.0 and adds 0, and the last row's sum of 122880 shows that nothing changed.
  for (const Case& c : cases)
    Check(c);
}

TEST_F(GridScriptTest, AreaCutNumbersRegionsInScanOrder)
{
  // 64 x 64 of 1.0 in blocks of 16: row 0 is shifted by (0 + 1) mod 5 = 1,
  // so cells 0..14 fall into block 0 (region 1) and 15..30 into block 1.
  Run("a = grid(64) + 1024 r, t = a:AreaCutFast(16) _, top = r:minmax()");
  // A cell holds its region number times 1024. With the shift of 1, cell 30 gives 31 / 16 = 1 and
  // cell 31 gives 32 / 16 = 2, which starts region 3.
  Check({"r:get(0, 0), r:get(14, 0), r:get(15, 0), r:get(30, 0), r:get(31, 0)", "1024, 1024, 2048, 2048, 3072",
         nullptr});
  // Regions are numbered from 1 without gaps, so the highest number in the grid is also the number
  // of records.
  Check({"#t == top / 1024, t[1].cener, t[2].cener:y() < 16 * 300, t[1].rotation >= 0 and t[1].rotation < 360",
         "true, (2107, 2250), true, true", nullptr});
  Check({"select('#', a:AreaCutFast(16)), select('#', a:AreaCutFast(0))", "2, 1", "Pelgin::lua_CutAreaFast: step > 0"});
  Check({"IsGrid(grid(4, 16):AreaCutFast(2))", "true", "Pelgin::lua_CutAreaFast: pGrid->m_packing == Corvel::Float32"});
  // With no positive cell there is no region: the grid stays zero and the record table is empty,
  // not missing.
  Run("e, et = grid(8):AreaCutFast(4)");
  Check({"e:sum(), #et", "0, 0", nullptr});
  // Steps that divide no side, and steps below the largest row shift, give
  // every positive cell a region within the records.
  for (int nStep : {1, 2, 3, 7, 11}) {
    Run(("c, ct = (grid(10) + 1024):AreaCutFast(" + std::to_string(nStep) + ") low, high = c:minmax()").c_str());
    // A minimum above 0 means that no cell was left without a region, and the second check that no
    // cell carries a number beyond the last record.
    Check({"low > 0, #ct == high / 1024", "true, true", nullptr});
  }
}

// The upper bounds are exclusive and end at side - 1, so a full grid of side 4 yields 3 x 3 = 9
// cells.
TEST_F(GridScriptTest, PositiveCellsStopShortOfTheLastRowAndColumn)
{
  Run("full = grid(4, 1) + 1 cells, bounds = full:GetPositiveCells()");
  Check({"#cells, cells[1], cells[9], bounds", "9, (0, 0), (2, 2), (0, 0)-(3, 3)", nullptr});
  // A box passed in is clipped in place: the script's own b reads (0, 0)-(3, 3) afterwards.
  Run("b = box(-5, -5, 10, 10) cells, bounds = full:GetPositiveCells(b)");
  Check({"#cells, b", "9, (0, 0)-(3, 3)", nullptr});
  // This box already fits and stays as it is. It spans x = 1 and y = 1 to 2, which makes two
  // cells, with (1, 2) second.
  Run("b = box(1, 1, 2, 3) cells, bounds = full:GetPositiveCells(b)");
  Check({"#cells, cells[2], bounds", "2, (1, 2), (1, 1)-(2, 3)", nullptr});
  Check({"grid(4):GetPositiveCells()", "false", "Pelgin::lua_GetPositiveCells: g->m_packing == Corvel::UInt1"});
}

// A plain test without a script state, since the tables are read straight from C++. Adding or
// removing an entry means changing the counts here too.
TEST(GridRegistration, TablesHoldEveryMethodAndGlobalOnce)
{
  int nMethods = 0, nGlobals = 0;
  const LuaGridEntry* pMethods = Pelgin::GetGridMethods(nMethods);
  const LuaGridEntry* pGlobals = Pelgin::GetGridGlobals(nGlobals);
  EXPECT_EQ(nMethods, 66);
  EXPECT_EQ(nGlobals, 25);
  std::set<std::string> names;
  for (int i = 0; i < nMethods; ++i)
    names.insert(pMethods[i].pName);
  // A set drops duplicates, so as many names as entries means that no method is listed twice.
  EXPECT_EQ(names.size(), 66u);
  EXPECT_TRUE(names.count("__call") && names.count("free") && names.count("frame_i"));
  EXPECT_EQ(std::string(pGlobals[0].pName), "IsGrid");
  EXPECT_EQ(std::string(pGlobals[nGlobals - 1].pName), "AddGridValue");
}

} // namespace
