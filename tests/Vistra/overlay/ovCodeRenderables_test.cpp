// Code renderables over a scripted fake object, the recording sink and a
// recording painter: kind choice, updates and their handshakes, mesh
// colours, the smart depth test, terrain outlines, the cylinder's angle,
// labels' lines and textures, and the bars' geometry and fade.
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdFxCompiler.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

// A game object as its script table and flags describe it.
class FakeObject final : public ICRObject
{
public:
  std::set<std::string> bases;
  std::map<std::string, int32_t> ints;
  std::map<std::string, bool> bools;
  std::map<std::string, std::string> strings;
  std::vector<Corvel::Point> points;
  std::vector<uint32_t> colors;
  bool bWaiting = false, bVisible = true, bParent = false, bParentVisible = true;
  // With x and y at the smallest int32_t and z at InvalidZ this stands for an object with no
  // "offset" member. The progress bar test relies on that default to find its bar centred on the
  // anchor.
  Corvel::Point offset{int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ};
  Corvel::Point pos{0, 0, 0}, axis{0, 0, 4096};
  int32_t nAngle = 0;
  // Identity, with the translation in elements 12 to 14. A test moves the object by writing
  // world[12], as the far label test does.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  bool IsKindOf(const char* p) override { return bases.count(p) != 0; }
  bool IsWaitingGC() override { return bWaiting; }
  bool IsVisible() override { return bVisible; }
  bool HasParent() override { return bParent; }
  bool IsParentVisible() override { return bParentVisible; }
  // A name absent from the map reads as 0x80000001, not 0, so a test that leaves out a number
  // differs from one that sets it to zero. Looking up with count first also keeps operator[] from
  // adding the name.
  int32_t GetInt(const char* p) override { return ints.count(p) ? ints[p] : int32_t(0x80000001); }
  bool GetBool(const char* p) override { return bools.count(p) && bools[p]; }
  std::string GetString(const char* p, const char* pDefault) override
  {
    return strings.count(p) ? strings[p] : pDefault;
  }
  // The name is ignored: whichever list the renderable asks for, it gets the same points.
  void GetPoints(const char*, std::vector<Corvel::Point>& out) override { out = points; }
  void GetColors(std::vector<uint32_t>& out) override { out = colors; }
  // The other half of the update handshake. A renderable that has taken the new points or colours
  // clears the flag here, and the mesh test then reads the cleared flag back from bools.
  void SetFalse(const char* p) override { bools[p] = false; }
  Corvel::Point GetOffset() override { return offset; }
  void GetWorldMatrix(float m[16]) override { std::copy(world, world + 16, m); }
  Corvel::Point GetVisualPos() override { return pos; }
  Corvel::Point GetPos() override { return pos; }
  Corvel::Point GetAxis() override { return axis; }
  int32_t GetAngle() override { return nAngle; }
  bool KeepsPointsOffMap() override { return false; }
  Corvel::Point GetMapSize() override { return Corvel::Point(10000, 10000, 0); }
};

// Records the billboard parameters of each quad.
class FakePainter final : public ICRPainter
{
public:
  struct Quad
  {
    float position[4], color[4];
    vd3d::IDirect3DBaseTexture9* pImage;
  };
  // The painter registers itself as the one global painter and the destructor sets that back to
  // null, so only one may be alive at a time.
  FakePainter() { SetCRPainter(this); }
  ~FakePainter() override { SetCRPainter(nullptr); }
  bool Begin() override { return bShader; }
  void RestartPass() override { ++nRestarts; }
  void End() override {}
  void SetImage(vd3d::IDirect3DBaseTexture9* p) override { cur.pImage = p; }
  void SetPosition(const float v[4]) override { std::copy(v, v + 4, cur.position); }
  void SetColor(const float c[4]) override { std::copy(c, c + 4, cur.color); }
  // Stores a copy of cur but does not reset it, so a parameter that is not set again carries over
  // into the next quad.
  void Commit() override { quads.push_back(cur); }
  bool GetZEnable() override { return bZ; }
  void SetZEnable(bool b) override { bZ = b; }
  vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string& name) override
  {
    // A made-up address that only tells "found" from "not found" and must never be dereferenced.
    // It depends on the name's length alone: "back.dds" gives 0x1008 and "bar.dds" 0x1007, while
    // two names of equal length would give the same pointer.
    return name.empty() ? nullptr : reinterpret_cast<vd3d::IDirect3DBaseTexture9*>(0x1000 + name.size());
  }
  // No texture is ever made, so label tests check build counts and vertices, not texels.
  vd3d::IDirect3DTexture9* CreateTexture(int32_t, int32_t) override { return nullptr; }
  IFontFace* GetFace(const std::string& desc) override { return GetWinFontFace(desc.c_str()); }

  std::vector<Quad> quads;
  Quad cur{};
  bool bShader = true, bZ = true;
  int32_t nRestarts = 0;
};

// A renderable together with a plain pointer to the object it reads. The pointer owns nothing: use
// it only while pRenderable is set and alive.
struct Made
{
  FakeObject* pObject;
  std::unique_ptr<ICodeRenderable> pRenderable;
};

Made Make(std::initializer_list<const char*> bases)
{
  auto pObject = std::make_unique<FakeObject>();
  for (const char* p : bases)
    pObject->bases.insert(p);
  // Taken before the move, since pObject is empty afterwards. It lets a test go on changing the
  // object that the renderable now holds.
  FakeObject* pRaw = pObject.get();
  return {pRaw, std::unique_ptr<ICodeRenderable>(CreateCodeRenderable(std::move(pObject)))};
}

class CodeRenderables : public ::testing::Test
{
protected:
  // Drawing one frame with nothing in it hands over the 800 x 600 view. Tests then call Draw() on
  // a renderable directly, without a view, and their expected sizes, such as 40.0f / 800, come
  // from this one.
  void SetUp() override
  {
    CRView view;
    view.nWidth = 800;
    view.nHeight = 600;
    DrawCodeRenderables(view);
  }
  // The switch is global. Restoring it here also covers a test that stops at a failed ASSERT while
  // it is off, which would otherwise leave later tests drawing nothing.
  void TearDown() override { Pelgin::Var::vistra::RenderCodeRenderables.Set(1); }
  TestGr::GrRecorder rec;
  FakePainter painter;
};

TEST_F(CodeRenderables, KindFollowsTheScriptClass)
{
  EXPECT_NE(dynamic_cast<TerrainRectCR*>(Make({"TerrainRect", "Mesh"}).pRenderable.get()), nullptr);
  EXPECT_EQ(Make({"Unit", "Building"}).pRenderable, nullptr);
  // Counts are compared with this starting value because the list of renderables is shared by the
  // whole process. The inner scope then destroys both renderables, which must take them off the
  // list again.
  const size_t uBefore = CountCodeRenderables();
  {
    Made bar = Make({"Text", "ProgressBar"}); // the last matching test decides
    EXPECT_NE(dynamic_cast<ProgressBarCR*>(bar.pRenderable.get()), nullptr);
    Made mesh = Make({"Mesh"});
    EXPECT_NE(dynamic_cast<MeshCR*>(mesh.pRenderable.get()), nullptr);
    EXPECT_EQ(CountCodeRenderables(), uBefore + 2);
    EXPECT_FALSE(mesh.pRenderable->IsVisible()); // nothing drawn before the first update
  }
  EXPECT_EQ(CountCodeRenderables(), uBefore);
}

TEST_F(CodeRenderables, SwitchedOffDrawsNothingButUpdates)
{
  Made s = Make({"Sphere"});
  s.pObject->ints["radius"] = 150;
  s.pObject->ints["color"] = 0xFF00FF00;
  Pelgin::Var::vistra::RenderCodeRenderables.Set(0);
  // This update runs while drawing is off, and no other follows before the second draw. The sphere
  // seen there proves that the values were taken all the same.
  UpdateCodeRenderables();
  CRView view;
  DrawCodeRenderables(view);
  EXPECT_TRUE(rec.prims.empty());
  Pelgin::Var::vistra::RenderCodeRenderables.Set(1);
  DrawCodeRenderables(view);
  ASSERT_EQ(rec.prims.size(), 1u);
  // The radius of 150 units is 1.5 m. The first vertex lies at longitude 0 and one sixteenth of a
  // quarter turn up from the equator, so x is 1.5 * cos(0.098), about 1.493.
  EXPECT_NEAR(rec.prims[0].vertices[0].x, 1.5f * std::cos(0.0f) * std::cos(float(M_PI / 2) / 16), 1e-5f);
  EXPECT_EQ(rec.prims[0].vertices[0].uColor, 0xFF00FF00u);
}

TEST_F(CodeRenderables, MeshColoursAndSmartDepth)
{
  Made m = Make({"Mesh"});
  FakeObject& o = *m.pObject;
  // Three points but two colours: colours repeat from the start of the list, so point 2 takes
  // colour 2 % 2 = 0.
  o.points = {{100, 0, 0}, {200, 0, 0}, {300, 0, 0}};
  o.colors = {0xFF0000FFu, 0xFF00FF00u};
  o.bools = {{"__points_update", true}, {"__colors_update", true}};
  o.ints["prim_type"] = 2;
  m.pRenderable->Update();
  EXPECT_FALSE(o.bools["__points_update"]);
  EXPECT_FALSE(o.bools["__colors_update"]);
  m.pRenderable->Draw();
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& vs = rec.prims[0].vertices;
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[2].uColor, 0xFF0000FFu); // the third point takes the first colour
  EXPECT_FLOAT_EQ(vs[2].x, 3.0f);

  rec.prims.clear();
  auto* pMesh = static_cast<MeshCR*>(m.pRenderable.get());
  // Written straight into the mesh. "__colors_update" was cleared by the first update, so the next
  // one leaves this colour alone instead of reading the object's list again.
  pMesh->m_Colors = {0x80FF8040u};
  o.bools["smart_ztest"] = true;
  o.bools["ztest"] = true;
  m.pRenderable->Update();
  m.pRenderable->Draw();
  ASSERT_EQ(rec.prims.size(), 2u);
  // The smart depth test draws the mesh twice. The first pass ignores depth and halves red, green
  // and blue while keeping alpha: FF, 80, 40 become 7F, 40, 20. The second pass draws the full
  // colour with depth test and write on, so hidden parts show through dimmed.
  EXPECT_EQ(rec.prims[0].vertices[0].uColor, 0x807F4020u);
  EXPECT_FALSE(rec.prims[0].bDepthTest);
  EXPECT_EQ(rec.prims[1].vertices[0].uColor, 0x80FF8040u);
  EXPECT_TRUE(rec.prims[1].bDepthTest && rec.prims[1].bDepthWrite);

  // Waiting for collection: a mesh vanishes at once.
  o.bWaiting = true;
  m.pRenderable->Update();
  rec.prims.clear();
  m.pRenderable->Draw();
  // The primitive is still begun, only without vertices; at(0) would throw if there were none.
  EXPECT_TRUE(rec.prims.at(0).vertices.empty());
}

TEST_F(CodeRenderables, EmptyColourListUsesColor)
{
  Made m = Make({"Mesh"});
  m.pObject->points = {{0, 0, 0}, {100, 0, 0}};
  // The colour flag is set though the object's colour list is empty, so the update takes an empty
  // list and every vertex must fall back to "color".
  m.pObject->bools = {{"__points_update", true}, {"__colors_update", true}};
  m.pObject->ints = {{"prim_type", 1}, {"color", int32_t(0xFF112233)}};
  m.pRenderable->Update();
  m.pRenderable->Draw();
  ASSERT_EQ(rec.prims.at(0).vertices.size(), 2u);
  EXPECT_EQ(rec.prims[0].vertices[1].uColor, 0xFF112233u);
}

TEST_F(CodeRenderables, TerrainRectNeedsFourDistinctSidePoints)
{
  // A square passes. A repeated last corner, a missing corner and a fifth point each hide the
  // outline, so both the number of points and their being distinct count.
  const struct
  {
    std::vector<Corvel::Point> points;
    bool bVisible;
  } kCases[] = {
      {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, true},
      {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {100, 100, 0}}, false},
      {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, false},
      {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 50, 0}}, false},
  };
  for (const auto& k : kCases) {
    Made t = Make({"TerrainRect", "Mesh"});
    t.pObject->points = k.points;
    t.pObject->bools["__points_update"] = true;
    t.pRenderable->Update();
    EXPECT_EQ(t.pRenderable->IsVisible(), k.bVisible) << k.points.size();
  }
}

TEST_F(CodeRenderables, CylinderAngleAndKeptValuesWhileWaiting)
{
  Made c = Make({"AreaCylinder"});
  // Angles are in minutes: 5459 = 90 * 60 + 59. The odd minutes are dropped; were they kept, r[0]
  // would be about -0.017 and miss the tolerance.
  c.pObject->nAngle = 5459; // 90 whole degrees and 59 minutes
  c.pObject->ints = {{"radius", 100}, {"color", 1}};
  c.pRenderable->Update();
  const float* r = static_cast<AreaCylinderCR*>(c.pRenderable.get())->m_Rotation;
  EXPECT_NEAR(r[0], 0.0f, 1e-6f); // exactly 90 degrees about z
  EXPECT_NEAR(r[1], 1.0f, 1e-6f);

  Made s = Make({"Sphere"});
  s.pObject->ints = {{"radius", 200}, {"color", 7}};
  s.pRenderable->Update();
  // While its object waits for collection a sphere keeps its last values, so the radius of 900 set
  // below is not read and 2 m stays. A mesh, by contrast, empties at once.
  s.pObject->bWaiting = true;
  s.pObject->ints["radius"] = 900;
  s.pRenderable->Update();
  EXPECT_FLOAT_EQ(static_cast<SphereCR*>(s.pRenderable.get())->m_fRadius, 2.0f);
  EXPECT_TRUE(s.pRenderable->IsVisible());
  // A parent hidden hides the child's sphere.
  s.pObject->bWaiting = false;
  s.pObject->bParent = true;
  s.pObject->bParentVisible = false;
  s.pRenderable->Update();
  EXPECT_FALSE(s.pRenderable->IsVisible());
}

// The strip runs from the plate's left edge to e = (p / 50 - 1) a with u up
// to p / 100; the back plate sits one pixel right and down as the shadow.
TEST_F(CodeRenderables, ProgressBarGeometry)
{
  Made b = Make({"ProgressBar"});
  FakeObject& o = *b.pObject;
  o.strings = {{"back_texture", "back.dds"}, {"progress_texture", "bar.dds"}};
  o.ints = {{"width", 40}, {"height", 6}, {"color1", int32_t(0xFFFFFFFF)}, {"color2", int32_t(0x80FFFFFF)}};
  // Half the bar's width in clip space, which is 2 wide: 40 of 800 pixels make 0.1, and half of
  // that is 0.05.
  const float a = 40.0f / 800;
  // Progress is not clamped. At 150, e = (150 / 50 - 1) a = 2a, so the strip runs past the plate's
  // right edge at a, and u reaches 1.5.
  for (auto [nProgress, fRight, fU] : {std::tuple{0, -a, 0.0f}, {50, 0.0f, 0.5f}, {150, 2 * a, 1.5f}}) {
    o.ints["progress"] = nProgress;
    b.pRenderable->Update();
    rec.prims.clear();
    painter.quads.clear();
    b.pRenderable->Draw();
    ASSERT_EQ(rec.prims.size(), 2u) << nProgress;
    const auto& plate = rec.prims[0].vertices;
    EXPECT_FLOAT_EQ(plate[0].x, -a); // no "offset" member: centred on the anchor
    EXPECT_FLOAT_EQ(plate[5].x, a);
    const auto& strip = rec.prims[1].vertices;
    EXPECT_FLOAT_EQ(strip[0].x, -a);
    EXPECT_NEAR(strip[2].x, fRight, 1e-6f) << nProgress;
    EXPECT_FLOAT_EQ(strip[2].u, fU);
    ASSERT_EQ(painter.quads.size(), 2u);
    // One pixel is 2 / 800 across and 2 / 600 down, the latter negative because clip-space y
    // points up. The shift is in the billboard's position, so the plate's own vertices above stay
    // centred.
    EXPECT_FLOAT_EQ(painter.quads[0].position[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(painter.quads[0].position[1], -2.0f / 600);
    // The shadow's alpha comes from "color2", whose top byte is 0x80 = 128.
    EXPECT_NEAR(painter.quads[0].color[3], 128.0f / 255, 1e-6f);
  }
  // Without a texture the bar is not drawn.
  o.strings.erase("back_texture");
  b.pRenderable->Update();
  rec.prims.clear();
  b.pRenderable->Draw();
  EXPECT_TRUE(rec.prims.empty());
}

TEST(CodeRenderableFade, LinearInSquaredDistance)
{
  // The first argument is already squared, the second is not. For 100 the fade runs from 100 * 100
  // = 10000 to 200 * 200 = 40000. A fade linear in plain distance would give about 0.42 for the
  // last case instead of 0.5.
  EXPECT_FLOAT_EQ(BarFade(100.0f * 100, 100), 1.0f);
  EXPECT_FLOAT_EQ(BarFade(50.0f * 50, 100), 1.0f);
  EXPECT_FLOAT_EQ(BarFade(200.0f * 200, 100), 0.0f);
  EXPECT_FLOAT_EQ(BarFade(25000.0f, 100), 0.5f); // halfway between 10000 and 40000
}

// A face that measures each character 3 pixels wide and 10 high and
// paints its whole box, to see where each line lands.
class BoxFace final : public IFontFace
{
public:
  bool Init(FontDesc&) override { return true; }
  Corvel::Box Measure(const char* p, int32_t*, int32_t*) override
  {
    return Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ),
                       Corvel::Point(3 * int32_t(std::strlen(p)), 10, Corvel::InvalidZ));
  }
  void Render(const char* p, uint32_t* pPixels, int32_t nPitch, int32_t nRows) override
  {
    // Fills from pPixels onward with no check against the buffer's width, so the caller must pass
    // the line's own left edge. The pitch is in bytes, hence the division by 4.
    for (int32_t y = 0; y < nRows; ++y)
      for (int32_t x = 0; x < 3 * int32_t(std::strlen(p)); ++x)
        pPixels[y * (nPitch / 4) + x] = 0xFFFFFFFFu;
  }
  bool HasGlyphs(const char*) override { return true; }
};

TEST(TextLayout, LinesBlankLinesAndCentring)
{
  BoxFace face;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> pixels;
  // The widest line sets the width: 4 * 3 = 12. The final newline opens one more empty line, so
  // there are four lines of 10 rows.
  ASSERT_TRUE(LayoutText(face, "abcd\n\nx\n", w, h, &pixels));
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 40); // the empty middle and last lines have a blank's height
  // "x" (3 wide) in 12: 9 spare pixels, 4 left and 5 right.
  const int32_t y = 25;
  EXPECT_EQ(pixels[y * w + 3], 0u);
  EXPECT_EQ(pixels[y * w + 4], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[y * w + 6], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[y * w + 7], 0u);
  EXPECT_EQ(pixels[15 * w + 6], 0u); // the blank line paints nothing
  // A text longer than the largest label texture gets none.
  EXPECT_FALSE(LayoutText(face, std::string(1366, 'x'), w, h, &pixels));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(LayoutText(face, std::string(1365, 'x'), w, h, nullptr));
  EXPECT_EQ(w, 4095);
}

TEST_F(CodeRenderables, FarLabelIsRebuiltButNotDrawn)
{
  Made t = Make({"Text"});
  FakeObject& o = *t.pObject;
  o.strings = {{"text", "Worker"}, {"font", "nosuchfamily, 12"}};
  o.world[12] = 20000; // beyond 10000 from the eye at the origin
  t.pRenderable->Update();
  auto* pText = static_cast<TextCR*>(t.pRenderable.get());
  // Fonts are swapped before the first Draw because that is where the label's text gets built.
  // With the others removed, the made-up family name can only be served by the font added below.
  Vistra::RemoveGdiFonts();
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty())
    GTEST_SKIP() << "no DejaVu Sans";
  Vistra::AddMemoryFontData(bytes.data(), bytes.size());
  t.pRenderable->Draw();
  // Distance stops the drawing but not the build. The build also clears m_bTextChanged, so coming
  // near later reuses the result.
  EXPECT_EQ(pText->m_nBuilds, 1);
  EXPECT_GT(pText->m_nWidth, 0);
  EXPECT_TRUE(rec.prims.empty());
  EXPECT_FALSE(pText->m_bTextChanged);
  o.world[12] = 10;
  t.pRenderable->Update();
  t.pRenderable->Draw();
  EXPECT_EQ(pText->m_nBuilds, 1); // unchanged text: no new texture
  ASSERT_EQ(rec.prims.size(), 2u);  // shadow, then face
  // Vertices 0 and 5 are on opposite sides of the quad, so their distance is the text's width in
  // clip space: one text pixel to one of the 800 screen pixels.
  EXPECT_NEAR(rec.prims[0].vertices[5].x - rec.prims[0].vertices[0].x, 2.0f * pText->m_nWidth / 800, 1e-6f);
  // The font list is global, so the added font must not stay for later tests.
  Vistra::RemoveGdiFonts();
}

TEST(BillboardEffect, Compiles)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/billboard.fx");
  std::stringstream text;
  text << in.rdbuf();
  vd3d::fx::Effect effect;
  std::string errors;
  // The whole shader source goes through the effect compiler without any device, and its messages
  // are printed if it fails.
  EXPECT_TRUE(vd3d::fx::Compile(text.str(), {}, &effect, &errors)) << errors;
}

} // namespace
