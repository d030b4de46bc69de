// The move, scale and rotate gizmos on the small object world through one
// placed camera: the centre and filter, picking by aimed rays, drags and
// their undo, and the script functions.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edGizmoMove.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edGizmoScale.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "common/testGizmoWorld.h"
#include "common/testGrRecorder.h"
#include "common/testHeldKey.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;
using EDIT::GizmoMoveBrush;
using EDIT::GizmoRotateBrush;
using EDIT::GizmoScaleBrush;
using Pelgin::GameObject;
namespace C = Pelgin::Var::const_;
namespace T = Corvel::Terminal;

namespace {

constexpr float kDegree = 3.14159265358979f / 180.0f;

Vec3F Add(const Vec3F& a, const Vec3F& b) { return Corvel::Vec3Add(a, b); }
Vec3F Scale(const Vec3F& a, float f) { return Corvel::Vec3Scale(a, f); }

class GizmoTest : public GizmoWorldTest
{
protected:
  // The cursor at a pixel of the client area.
  void Cursor(int32_t x, int32_t y) { Corvel::OS::Window::SetCursorScreenPos(x, y); }
  // The gizmo's centre in metres after an update from the camera at the offset.
  Vec3F Place(EDIT::IGizmoBrush& g, const Vec3F& eyeOffset)
  {
    g.Update();
    Vec3F at = EDIT::ToGizmoSpace(g.GetCentre());
    Look(Corvel::Vec3Add(at, eyeOffset), at);
    g.Update();
    return at;
  }
  Vec3F c{48.0f, 48.0f, 0.0f};  // metres
};

TEST_F(GizmoTest, CentreFilterAndTheDragsBatch)
{
  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  Look({48, 20, 30}, c);
  m.Update();
  EXPECT_EQ(m.GetCentre(), Point(0, 0, 0)) << "no selection and no prefab";

  GameObject* pHouse = Make("House", Point(4000, 4800, 600));
  GameObject* pCrate = Make("Crate", Point(5600, 4800, InvalidZ));
  Select({pHouse, pCrate});
  Pelgin::ObjList list;
  list.Add(pHouse->m_handle);
  list.Add(Pelgin::Handle(0x7FFF00));
  EXPECT_EQ(EDIT::GetSelectionCentre(list), Point(2000, 2400, 300)) << "every entry counts in the divisor";
  m.Update();
  int32_t nGround = pCrate->GetVisualTransform(0, false).z;
  EXPECT_EQ(m.GetCentre(), Point(4800, 4800, (600 + nGround) / 2)) << "the ground object's height is its ground's";

  // The selection's filter reaches the gizmo: a refused object leaves the selection and its flag goes.
  Run("editor.SetSelectionFilter('House')");
  EXPECT_EQ(m.GetFilter(), std::vector<Corvel::StrID>{Corvel::StrID("House")});
  m.Update();
  EXPECT_EQ(EDIT::g_pEditor->GetSelection().GetCount(), 1u);
  EXPECT_EQ(pCrate->GetGameFlags() & Pelgin::gofEditorSelection, 0u);
  Run("editor.SetInvertSelectionFilter(true)");
  EXPECT_TRUE(m.IsFilterInverted());

  // A gizmo made anew starts with the selection brush's filter, not an empty one.
  EDIT::g_pEditor->Reload(true);
  GizmoMoveBrush& fresh = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  EXPECT_FALSE(fresh.GetFilter().empty());
  Select({pHouse, pCrate});
  fresh.Update();
  EXPECT_EQ(EDIT::g_pEditor->GetSelection().GetCount(), 2u) << "a reload does not empty the selection";

  // A drag keeps the realm's batch open; with config.NoPassability set it stays open after.
  for (int32_t nNoPass : {0, 1}) {
    Pelgin::Var::config::NoPassability.Set(nNoPass);
    fresh.Update();
    Aim(Add(EDIT::ToGizmoSpace(fresh.GetCentre()), {fresh.GetSize() * 3.0f, 0, 0}));
    fresh.OnMouseDown(Point(0, 0));
    EXPECT_TRUE(fresh.IsHandleActive());
    EXPECT_TRUE(m_pRealm->IsBatchOpen()) << nNoPass;
    EDIT::EditOpPtr op;
    fresh.OnMouseUp(Point(0, 0), op);
    EXPECT_TRUE(op);
    EXPECT_EQ(m_pRealm->IsBatchOpen(), nNoPass != 0) << nNoPass;
    m_pRealm->CloseBatch(false);
  }
  Pelgin::Var::config::NoPassability.Set(0);
  m_pRealm->CloseBatch(false);
}

TEST_F(GizmoTest, LocalAxesTurnInWholeDegrees)
{
  GameObject* pHouse = Make("House", Point(4800, 4800, InvalidZ));
  pHouse->SetAngle(90, 0, 0);
  Vec3F x, y, z;
  EDIT::GetObjectAxes(*pHouse, x, y, z);
  EXPECT_NEAR(x.x, std::cos(kDegree), 1e-6f) << "90 arc-minutes turn by 1 degree";
  EXPECT_NEAR(x.y, std::sin(kDegree), 1e-6f);
  EXPECT_NEAR(z.z, 1.0f, 1e-6f);

  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  Select({pHouse});
  m.ToggleLocal();
  EXPECT_TRUE(m.IsLocal());
  EXPECT_NEAR(m.GetAxis(0).y, std::sin(kDegree), 1e-6f);
  Select({pHouse, Make("House", Point(5000, 4800, InvalidZ))});
  m.Update();
  EXPECT_FALSE(m.IsLocal()) << "two objects: world axes";
  Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
  EXPECT_EQ(Str("editor.IsGizmoMoveInLocalCoordinateSystem()"), "false");
}

// Rays through two handles at once: the eye lies on the line through a point
// of each, so the aimed ray passes both.
TEST_F(GizmoTest, APressGrabsOneArrowOrPlaneByTheRules)
{
  GameObject* pHouse = Make("House", Point(4800, 4800, InvalidZ));
  Select({pHouse});
  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  c = Place(m, {0, -30, 20});
  struct Case
  {
    const char* pName;
    Vec3F near, far;  // points on the two shafts, in shaft lengths from the centre
    int32_t nGrabbed, nAlso;
    bool bNearOnGrabbed;
  } const kCases[] = {
      {"arrows X and Z grab Z", {0, 0, 0.4f}, {0.4f, 0, 0}, GizmoMoveBrush::kZ, GizmoMoveBrush::kX, true},
      {"arrows X and Y grab X", {0, -0.4f, 0}, {0.4f, 0, 0}, GizmoMoveBrush::kX, GizmoMoveBrush::kY, false},
  };
  for (const Case& k : kCases) {
    Look(Add(c, Scale(Corvel::Vec3Sub(k.near, k.far), 40.0f)), c);
    m.Update();
    float fLen = C::AxisCylinderHeight * m.GetSize();
    Vec3F eye = Add(c, Add(Scale(k.near, fLen), Scale(Corvel::Vec3Sub(k.near, k.far), 8.0f * fLen)));
    Look(eye, c);
    m.Update();
    Aim(Add(c, Scale(k.far, fLen)));
    m.OnMouseDown(Point(0, 0));
    EXPECT_TRUE(m.GetHit(k.nGrabbed) && m.GetHit(k.nAlso)) << k.pName << ": both arrows are hit";
    // A drag follows the grabbed axis only.
    Vec3F axis = m.GetAxis(k.nGrabbed);
    Aim(Add(c, Add(Scale(k.bNearOnGrabbed ? k.near : k.far, fLen), Scale(axis, 1.5f))));
    m.OnMouseDrag(Point(0, 0));
    Point moved = pHouse->m_pos;
    int32_t nGround = int32_t(std::lround(c.z * 100.0f));
    Point expected(4800 + int32_t(axis.x * 150), 4800 + int32_t(axis.y * 150), nGround + int32_t(axis.z * 150));
    EXPECT_NEAR(moved.x, expected.x, 2) << k.pName;
    EXPECT_NEAR(moved.y, expected.y, 2) << k.pName;
    EXPECT_NEAR(moved.z, expected.z, 2) << k.pName;
    EDIT::EditOpPtr op;
    m.OnMouseUp(Point(0, 0), op);
    ASSERT_TRUE(op);
    op->Undo(m_pRealm.get());
    EXPECT_EQ(pHouse->m_pos, Point(4800, 4800, InvalidZ)) << "the stored position comes back, on the ground";
  }

  // XY and XZ squares at once: XY, whatever the distances.
  Look(Add(c, {1, 25, 25}), c);
  m.Update();
  float s = m.GetSize();
  Vec3F inXY = Add(c, Scale({0.5f, -0.5f, 0.05f}, s));
  Aim(inXY);
  m.OnMouseDown(Point(0, 0));
  EXPECT_TRUE(m.GetHit(GizmoMoveBrush::kXY));
  EXPECT_FALSE(m.GetHit(GizmoMoveBrush::kXZ));
  EDIT::EditOpPtr op;
  m.OnMouseUp(Point(0, 0), op);

  // A press on nothing calls editor.GizmoMissed with the terrain point.
  Run("missed = nil function editor.GizmoMissed(p) missed = p end");
  Aim(Add(c, {30, 0, 0}));
  m.OnMouseDown(Point(1234, 567));
  EXPECT_FALSE(m.IsHandleActive());
  EXPECT_EQ(Str("missed:x() .. ',' .. missed:y()"), "1234,567");
}

TEST_F(GizmoTest, ScriptedMovesSnapAndKeepTheGround)
{
  GameObject* pCrate = Make("Crate", Point(4830, 4810, InvalidZ));
  GameObject* pHouse = Make("House", Point(5030, 4800, InvalidZ));
  Select({pCrate, pHouse});
  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  m.Update();
  Run("editor.GizmoMoveObjects(point(0, 0, 0))");
  EXPECT_EQ(Undo().GetUndoCount(), 1u) << "nothing moves, yet an operation is pushed";
  EXPECT_EQ(pCrate->m_pos, Point(4830, 4810, InvalidZ));

  // Each step lands the snappable crate on its grid; the house follows by the same amount.
  for (Point delta : {Point(37, 0, 0), Point(120, -64, 0), Point(-251, 333, 0)}) {
    Point crate = pCrate->m_pos, house = pHouse->m_pos;
    m.ApplyMove(delta);
    EXPECT_EQ(pCrate->m_pos.x % 100, 0) << delta.x;
    EXPECT_EQ(pCrate->m_pos.y % 100, 0) << delta.x;
    EXPECT_EQ(pHouse->m_pos.x - house.x, pCrate->m_pos.x - crate.x);
    EXPECT_EQ(pHouse->m_pos.y - house.y, pCrate->m_pos.y - crate.y);
  }
  Corvel::Point before = pHouse->m_pos;
  Run("editor.GizmoMoveObjects(point(300, 0))");
  EXPECT_EQ(pHouse->m_pos.z, InvalidZ) << "a delta without height keeps objects on the ground";
  EXPECT_EQ(pHouse->m_pos.x, before.x + 300);
  EXPECT_EQ(m.GetCentre().z, InvalidZ);
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(pHouse->m_pos, before);

  Run("editor.GizmoMoveObjects(1, 2)");
  EXPECT_NE(ConsoleText().find("EDIT::l_GizmoMoveObjects: "), std::string::npos);
  Run("editor.SetObjectsOnTerrain()");
  EXPECT_EQ(pHouse->m_pos.z, int32_t(m_pRealm->GetTerrain()->GetHeight(pHouse->m_pos))) << "dropped onto the ground";
  EXPECT_EQ(Undo().GetUndoCount(), 2u) << "the refused call pushed nothing; one was undone";
}

TEST_F(GizmoTest, ScaleDragsFromThePressHeightAndScriptsNudge)
{
  GameObject* pWest = Make("House", Point(3800, 4800, InvalidZ));
  GameObject* pEast = Make("Crate", Point(5800, 4800, InvalidZ));
  pWest->SetScale(150);
  pEast->SetScale(60);
  Select({pWest, pEast});
  GizmoScaleBrush& g = Use<GizmoScaleBrush>(EDIT::kGizmoScale);
  c = Place(g, {0, -30, 12});
  Vec3F eye = Add(c, {0, -30, 12});
  Vec3F p[4];
  EDIT::BuildPyramid(g.GetSize() * C::PyramidSize, p);
  // The camera looks at the middle of the south face, so the press sits at the window's centre.
  Look(eye, Add(c, Scale(Add(Add(p[1], p[2]), p[3]), 1.0f / 3.0f)));
  g.Update();
  {
    HeldKey alt(0x12);
    Cursor(kClient / 2, kClient / 2);
    g.OnMouseDown(Point(0, 0));
  }
  ASSERT_TRUE(g.IsHandleActive());
  EXPECT_TRUE(g.ScalesPositions());
  struct Case
  {
    int32_t y;
    float fFactor;
  } const kCases[] = {{0, 3.0f}, {kClient, 2.0f / 3.0f}, {kClient / 4, 2.0f}};
  for (const Case& k : kCases) {
    Cursor(kClient / 2, k.y);
    g.OnMouseDrag(Point(0, 0));
    EXPECT_NEAR(g.GetFactor(), k.fFactor, 1e-5f) << k.y;
  }
  EXPECT_EQ(pWest->GetScale(), 200) << "150 at factor 2 is held at const.MaxScale";
  EXPECT_EQ(pEast->GetScale(), 120);
  EXPECT_EQ(pEast->m_pos, Point(6800, 4800, InvalidZ)) << "1000 east of the centre ends 2000 east";
  EDIT::EditOpPtr op;
  g.OnMouseUp(Point(0, 0), op);
  ASSERT_TRUE(op);
  op->Undo(m_pRealm.get());
  EXPECT_EQ(pEast->m_pos, Point(5800, 4800, InvalidZ)) << "one undo restores the position";
  EXPECT_EQ(pEast->GetScale(), 60) << "and the scale";
  EXPECT_EQ(pWest->GetScale(), 150);

  g.ScaleStep(0.5f);
  EXPECT_EQ(pEast->GetScale(), 50) << "60 at 0.5 is held at 10000 / const.MaxScale";

  pEast->SetScale(50);
  pWest->SetScale(120);
  Run("editor.GizmoScaleObjects(100)");
  EXPECT_EQ(pWest->GetScale(), 119) << "an unchanged scale is nudged down";
  Run("editor.GizmoScaleObjects(101)");
  EXPECT_EQ(pEast->GetScale(), 50) << "49 x 1.01 truncates back to 49: nudged up to 50";
  pEast->SetScale(50);
  Run("editor.GizmoScaleObjects(101)");
  EXPECT_EQ(pEast->GetScale(), 51);
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(pEast->GetScale(), 50);
}

TEST_F(GizmoTest, RotationsTurnInWholeDegreesAndWorldDirections)
{
  GameObject* pWest = Make("House", Point(3800, 4800, InvalidZ));
  GameObject* pEast = Make("Fence", Point(5800, 4800, InvalidZ));
  Select({pWest, pEast});
  GizmoRotateBrush& g = Use<GizmoRotateBrush>(EDIT::kGizmoRotate);
  c = Place(g, {0, -30, 20});
  EXPECT_EQ(Str("editor.GizmoGetRotAxisY():x() .. ',' .. editor.GizmoGetRotAxisY():y() .. ',' .. "
                "editor.GizmoGetRotAxisY():z()"),
            "0,-99,0");

  struct Case
  {
    int32_t nDirections, nDegrees, nAngle;
  } const kCases[] = {{8, 10, 2700}, {8, 0, 18900}, {8, -5, 18900}, {32, 10, 0}, {32, -1, 20220}};
  Run("editor.GizmoRotateToggleWorldDirections()");
  EXPECT_EQ(Str("editor.IsGizmoRotateInWorldDirections()"), "true");
  for (const Case& k : kCases) {
    C::WorldDirections.Set(k.nDirections);
    pEast->SetAngle(0, 0, 0);
    Run(("editor.GizmoRotateObjects(point(0, 0, 100), " + std::to_string(k.nDegrees) + ")").c_str());
    EXPECT_EQ(pEast->m_angle, k.nAngle) << k.nDirections << " directions, " << k.nDegrees;
  }
  C::WorldDirections.Set(8);
  Run("editor.GizmoRotateToggleWorldDirections()");

  // Steps under a degree add up before they turn anything.
  pEast->SetAngle(0, 0, 0);
  g.Sample();
  g.ApplyRotation({0, 0, 1}, 0.6f * kDegree);
  EXPECT_EQ(pEast->m_angle, 0);
  g.ApplyRotation({0, 0, 1}, 0.6f * kDegree);
  EXPECT_EQ(pEast->m_angle, 60);

  // Ungrouped objects turn in place; with Ctrl they orbit the centre.
  g.Sample();
  g.ApplyRotation({0, 0, 1}, 90.0f * kDegree);
  EXPECT_EQ(pEast->m_pos, Point(5800, 4800, InvalidZ));
  {
    HeldKey ctrl(0x11);
    g.Sample();
    g.ApplyRotation({0, 0, 1}, 90.0f * kDegree);
  }
  EXPECT_NEAR(pEast->m_pos.x, 4800, 1);
  EXPECT_NEAR(std::abs(pEast->m_pos.y - 4800), 1000, 1) << "a quarter turn about the centre";

  EDIT::EditOpPtr op;
  g.OnMouseUp(Point(0, 0), op);
  EXPECT_FALSE(op) << "a release without a hit gives no operation";
}

TEST_F(GizmoTest, WithAPrefabOnlyRingZIsDrawnAndTiltedTurnsLeaveItsAngle)
{
  TestGr::GrRecorder rec;
  GizmoRotateBrush& g = Use<GizmoRotateBrush>(EDIT::kGizmoRotate);
  Look(Add(c, {0, -30, 20}), c);
  g.Update();
  const size_t uRings = size_t(C::TorusRings);
  EXPECT_EQ(rec.prims.size(), 2 * (3 + 3 * uRings + size_t(C::BigTorusRings))) << "rods, rings, view ring, twice";
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  prefab.CopyFromTerrain(*m_pRealm->GetTerrain(), Corvel::Box(Point(3000, 3000), Point(6000, 6000)));
  ASSERT_FALSE(prefab.IsEmpty());
  rec.prims.clear();
  g.Update();
  EXPECT_EQ(rec.prims.size(), 1 + 2 * (3 + uRings)) << "the prefab's field, then rods and ring Z";
  EXPECT_EQ(g.GetCentre(), prefab.GetPosition());
  g.Sample();
  g.ApplyRotation({1, 0, 0}, 30.0f * kDegree);
  EXPECT_FLOAT_EQ(prefab.GetAngle(), 0.0f) << "a turn about a tilted axis";
  g.ApplyRotation({0, 0, 1}, 30.0f * kDegree);
  EXPECT_NEAR(prefab.GetAngle(), 60.0f, 1e-3f) << "the prefab's sum since the sample";
}

// Each gizmo draws a held prefab's field once per frame, where it takes the
// prefab's position for its centre; a press draws nothing of it.
TEST_F(GizmoTest, EachGizmosFrameDrawsTheHeldPrefabsHeightField)
{
  TestGr::GrRecorder rec;
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
    t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uint16_t(40000 + i % 7 * 100);
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  auto fieldLists = [&] {
    std::vector<const TestGr::GrPrim*> out;
    for (const TestGr::GrPrim& p : rec.prims)
      if (p.nKind == 1 && !p.vertices.empty() && p.vertices[0].uColor == 0x909090u)
        out.push_back(&p);
    return out;
  };
  for (int32_t nSlot : {EDIT::kGizmoMove, EDIT::kGizmoScale, EDIT::kGizmoRotate}) {
    SCOPED_TRACE(nSlot);
    prefab.Reset();
    EDIT::IGizmoBrush& g = nSlot == EDIT::kGizmoMove    ? static_cast<EDIT::IGizmoBrush&>(Use<GizmoMoveBrush>(nSlot))
                           : nSlot == EDIT::kGizmoScale ? static_cast<EDIT::IGizmoBrush&>(Use<GizmoScaleBrush>(nSlot))
                                                        : static_cast<EDIT::IGizmoBrush&>(Use<GizmoRotateBrush>(nSlot));
    Look(Add(c, {0, -30, 20}), c);
    rec.prims.clear();
    g.Update();
    EXPECT_TRUE(fieldLists().empty()) << "no prefab held";

    // 4 x 3 vertices over heights from 40000 up: read as signed they would sink below the ground.
    prefab.CopyFromTerrain(t, Corvel::Box(Point(3000, 3000), Point(4200, 3900)));
    ASSERT_FALSE(prefab.IsEmpty());
    ASSERT_EQ(prefab.GetWidth(), 4);
    ASSERT_EQ(prefab.GetHeight(), 3);
    rec.prims.clear();
    g.Update();
    std::vector<const TestGr::GrPrim*> lists = fieldLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0]->bDepthTest) << "a small field shows through the ground";
    EXPECT_EQ(lists[0]->vertices.size(), size_t(2 * (3 * 3 + 4 * 2)));
    // Each vertex: the ground (40000 or more) plus its height less the lowest one.
    for (const TestGr::GrVertexRec& v : lists[0]->vertices)
      EXPECT_GE(v.z * 100.0f, 39999.0f);
    EXPECT_EQ(g.GetCentre(), prefab.GetPosition());

    rec.prims.clear();
    g.OnMouseDown(prefab.GetPosition());
    EDIT::EditOpPtr op;
    g.OnMouseUp(prefab.GetPosition(), op);
    EXPECT_TRUE(fieldLists().empty()) << "only the frame draws the prefab";
  }
  prefab.Reset();
}

// A scripted move carries a held prefab by the delta from where it is, even
// before any frame has put the gizmo's centre there.
TEST_F(GizmoTest, AScriptedMoveCarriesAFreshPrefabByTheDelta)
{
  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  Look(Add(c, {0, -30, 20}), c);
  m.Update();  // the centre of no selection: (0, 0, 0)
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  prefab.CopyFromTerrain(*m_pRealm->GetTerrain(), Corvel::Box(Point(3000, 3000), Point(6000, 6000)));
  ASSERT_FALSE(prefab.IsEmpty());
  Point at = prefab.GetPosition();
  m.ScriptMove(Point(600, -300, 0));
  EXPECT_EQ(prefab.GetPosition().x, at.x + 600);
  EXPECT_EQ(prefab.GetPosition().y, at.y - 300);
  prefab.Reset();
}

// A whole gesture through the terminal's queue: press, drag and release
// reach the current gizmo, which leaves one undo entry.
TEST_F(GizmoTest, QueuedMouseEventsDragTheGizmo)
{
  GameObject* pHouse = Make("House", Point(4800, 4800, InvalidZ));
  Select({pHouse});
  GizmoMoveBrush& m = Use<GizmoMoveBrush>(EDIT::kGizmoMove);
  c = Place(m, {-10, -30, 25});
  T::AddTarget(m_pEditor.Get());
  Run("stops = 0 function editor.OnStopDrawing() stops = stops + 1 end");
  auto at = [&](const Vec3F& p, uint32_t uKind) {
    Aim(p);
    int32_t x = 0, y = 0;
    T::GetCursorScreenPos(x, y);
    T::QueueMouseEvent(uKind, x, y, 0);
    // The gizmo reads the cursor when the event reaches it.
    T::DispatchQueuedEvents();
  };
  float s = m.GetSize();
  at(Add(c, {3 * s, 0, 0}), T::LButtonDown);
  at(Add(c, {3 * s + 2, 0, 0}), T::MousePos);
  at(Add(c, {3 * s + 2, 0, 0}), T::LButtonUp);
  T::RemoveTarget(m_pEditor.Get());
  EXPECT_NEAR(pHouse->m_pos.x, 5000, 2);
  EXPECT_EQ(Undo().GetUndoCount(), 1u);
  EXPECT_EQ(Str("stops"), "1");
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(pHouse->m_pos, Point(4800, 4800, InvalidZ));
}

} // namespace
