// The editor's undo property: random strokes of the height brushes through
// the mouse handler, then undo and redo walks must land on the exact grids
// recorded after each stroke. Twenty cases of ten seeds; VERDANO_UNDO_SEEDS
// spreads more seeds over them. A failure prints its seed and the stroke
// list shrunk by dropping strokes while it still fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testFlatWorld.h"

namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;
using Corvel::Point;

namespace {

Point s_UndoCursor(0, 0);

struct StrokeSpec
{
  int32_t nBrush;  // 0 set, 1 change, 2 smooth, 3 path
  int32_t nSize, nStrength, nChange;
  std::vector<Point> points;
};

std::string Describe(const std::vector<StrokeSpec>& ops)
{
  static const char* const kNames[] = {"set", "change", "smooth", "path"};
  std::ostringstream out;
  for (const StrokeSpec& op : ops) {
    out << kNames[op.nBrush] << " R" << op.nSize << " S" << op.nStrength << " dh" << op.nChange << ":";
    for (const Point& p : op.points)
      out << " (" << p.x << "," << p.y << ")";
    out << "\n";
  }
  return out.str();
}

class UndoPropertyTest : public FlatWorldTest, public ::testing::WithParamInterface<int>
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    Pelgin::Var::config::Developer.Set(true);
    MakeFixture();
    EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
      p = s_UndoCursor;
      return true;
    };
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    int32_t n = 0;
    for (Pelgin::LuaInt* p : {&C::ebtTerrainType, &C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight,
                              &C::ebtTerrainSmoothHeight, &C::ebtTerrainMakePath})
      p->Set(++n);
    V::Active.Set(1);
    V::BrushStrengthMultiplier.Set(0.05f);
    V::HeightOperationClearsForcedPassability.Set(1);
    V::PassabilityThreshold.Set(0.5f);
    m_Initial = Snapshot();
  }
  void TearDown() override
  {
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    for (Pelgin::LuaInt* p : {&C::ebtTerrainType, &C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight,
                              &C::ebtTerrainSmoothHeight, &C::ebtTerrainMakePath, &V::Active, &V::BrushType,
                              &V::BrushSize, &V::BrushStrength, &V::BrushHeightChange,
                              &V::HeightOperationClearsForcedPassability})
      p->Set(0);
    V::BrushStrengthMultiplier.Set(0.0f);
    V::PassabilityThreshold.Set(0.0f);
    Pelgin::Var::config::Developer.Set(false);
    FlatWorldTest::TearDown();
  }

  // A basin holding water, a pad whose visible heights differ from its
  // heights, painted types apart from queried ones and forced cells.
  void MakeFixture()
  {
    Pelgin::Terrain& t = Terrain();
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 33; ++x) {
        bool bBasin = x >= 4 && x <= 11 && y >= 4 && y <= 11, bPad = x >= 20 && x <= 26 && y >= 20 && y <= 26;
        t.m_pHeightMap[y * 33 + x] = uint16_t(bBasin ? 600 : 1000 + 37 * ((x * 7 + y * 3) % 11));
        t.m_pVisHeightMap[y * 33 + x] = bPad ? 1500 : t.m_pHeightMap[y * 33 + x];
      }
    for (int32_t i = 0; i < 32 * 32; ++i) {
      t.m_pTypeMap[i] = uint8_t(i % 3);
      t.m_pVisTypeMap[i] = uint8_t((i / 32) % 3);
    }
    Corvel::Box filled;
    t.FillWater(Point(2400, 2400), filled, 33 * 33, 900);
    for (uint32_t i = 0; i < 128; i += 3) {
      t.m_pForcePassMap->SetBit(i, (i * 5) % 128, true);
      t.m_pForceImpassMap->SetBit((i * 7) % 128, i, true);
    }
  }

  std::vector<uint8_t> Snapshot()
  {
    Pelgin::Terrain& t = Terrain();
    std::vector<uint8_t> s;
    auto add = [&](const void* p, size_t n) { s.insert(s.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    size_t uVerts = 33 * 33 * 2;
    add(t.m_pHeightMap, uVerts);
    add(t.m_pVisHeightMap, uVerts);
    add(t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2);
    add(t.m_pTypeMap, 32 * 32);
    add(t.m_pVisTypeMap, 32 * 32);
    for (Pelgin::PassGrid* g : {t.m_pForcePassMap, t.m_pForceImpassMap, t.m_pRoadMap})
      for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
          s.push_back(g->GetBit(x, y));
    return s;
  }

  void Restore(const std::vector<uint8_t>& s)
  {
    Pelgin::Terrain& t = Terrain();
    const uint8_t* p = s.data();
    auto take = [&](void* pTo, size_t n) {
      std::memcpy(pTo, p, n);
      p += n;
    };
    take(t.m_pHeightMap, 33 * 33 * 2);
    take(t.m_pVisHeightMap, 33 * 33 * 2);
    take(t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2);
    take(t.m_pTypeMap, 32 * 32);
    take(t.m_pVisTypeMap, 32 * 32);
    for (Pelgin::PassGrid* g : {t.m_pForcePassMap, t.m_pForceImpassMap, t.m_pRoadMap})
      for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
          g->SetBit(x, y, *p++ != 0);
  }

  static std::vector<StrokeSpec> RandomStrokes(uint32_t uSeed)
  {
    std::mt19937 rng(uSeed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    std::vector<StrokeSpec> ops(size_t(pick(1, 40)));
    for (StrokeSpec& op : ops) {
      op = {pick(0, 3), pick(1, 8) * 300, pick(1, 20), pick(-3000, 3000), {}};
      int32_t nPoints = pick(1, 4);
      for (int32_t i = 0; i < nPoints; ++i)
        op.points.emplace_back(pick(-1500, 11000), pick(-1500, 11000));  // off-map points included
    }
    return ops;
  }

  void RunStroke(const StrokeSpec& op)
  {
    static Pelgin::LuaInt* const kTypes[] = {&C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight,
                                             &C::ebtTerrainSmoothHeight, &C::ebtTerrainMakePath};
    V::BrushType.Set(*kTypes[op.nBrush]);
    V::BrushSize.Set(op.nSize);
    V::BrushStrength.Set(op.nStrength);
    V::BrushHeightChange.Set(op.nChange);
    EDIT::g_pEditor->Reload(false);
    s_UndoCursor = op.points[0];
    EDIT::g_pEditor->OnMouse({T::LButtonDown, 0, 0, 0});
    for (const Point& p : op.points) {
      s_UndoCursor = p;
      EDIT::g_pEditor->OnMouse({T::MousePos, 0, 0, 0});
    }
    EDIT::g_pEditor->OnMouse({T::LButtonUp, 0, 0, 0});
  }

  // Empty when the walk lands on every recorded state, else what went wrong.
  std::string Check(const std::vector<StrokeSpec>& ops, uint32_t uSeed)
  {
    Restore(m_Initial);
    EDIT::g_pEditor->SetRealm(m_pRealm.get());
    EDIT::g_pEditor->Reload(true);
    std::vector<std::vector<uint8_t>> states{Snapshot()};
    for (const StrokeSpec& op : ops) {
      RunStroke(op);
      states.push_back(Snapshot());
    }
    EDIT::IUndoQueue& queue = *EDIT::g_pEditor->GetUndo();
    std::mt19937 rng(uSeed ^ 0x9e3779b9u);
    size_t pos = ops.size();
    auto step = [&](bool bUndo) -> std::string {
      if (bUndo ? pos == 0 : pos == ops.size())
        return "";
      bUndo ? queue.Undo() : queue.Redo();
      pos += bUndo ? -1 : 1;
      return Snapshot() == states[pos] ? "" : "state " + std::to_string(pos) + " differs after " +
                                                 (bUndo ? "an undo" : "a redo");
    };
    // Mostly undoing, with short redo runs, down to the start; then all redone.
    while (pos > 0) {
      bool bUndo = std::uniform_int_distribution<int>(0, 3)(rng) != 0;
      if (std::string e = step(bUndo); !e.empty())
        return e;
    }
    while (pos < ops.size())
      if (std::string e = step(false); !e.empty())
        return e;
    return "";
  }

  void RunSeed(uint32_t uSeed)
  {
    std::vector<StrokeSpec> ops = RandomStrokes(uSeed);
    std::string error = Check(ops, uSeed);
    if (error.empty())
      return;
    for (size_t i = ops.size(); i-- > 0;) {
      std::vector<StrokeSpec> fewer = ops;
      fewer.erase(fewer.begin() + ptrdiff_t(i));
      if (!fewer.empty() && !Check(fewer, uSeed).empty())
        ops = fewer;
    }
    ADD_FAILURE() << "seed " << uSeed << ": " << error << "\nshrunk strokes:\n" << Describe(ops);
  }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
  std::vector<uint8_t> m_Initial;
};

TEST_P(UndoPropertyTest, UndoRedoWalksReturnExactGrids)
{
  const char* pSeeds = std::getenv("VERDANO_UNDO_SEEDS");
  int nSeeds = pSeeds ? std::max(std::atoi(pSeeds), 200) : 200;
  // Case k takes seeds k, k + 20, k + 40, ...
  for (int s = GetParam(); s < nSeeds; s += 20)
    RunSeed(uint32_t(s));
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoPropertyTest, ::testing::Range(0, 20));

} // namespace
