// World text labels over a recording painter and immediate sink: nothing
// begun for an empty list, depth order, glyph placement around the anchor,
// the texture cells of characters, pixel snapping and skipped kinds.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

// Label coordinates run from -1 to 1 across the target, so a pixel is 2/200 wide and 2/170 high. A
// 10 x 17 pixel glyph therefore measures 0.1 x 0.2.
constexpr int32_t kLabelW = 200, kLabelH = 170;
const float kLabelIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 160 x 102 font texture: 16 cells a row.
class LabelFakeTextures final : public ILabelTextures
{
public:
  int32_t GetHandle(const char*) override { return 7; }
  void GetSize(int32_t h, int32_t& w, int32_t& hh) override
  {
    // Handle 7 is the font, whose cells are 160 / 16 = 10 pixels wide and 17 high. Any other
    // handle reports a 32 x 16 image.
    w = h == 7 ? 160 : 32;
    hh = h == 7 ? 102 : 16;
  }
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t h) override
  {
    // A made-up address that differs per handle. It serves only as an identity and must not be
    // dereferenced.
    return reinterpret_cast<vd3d::IDirect3DBaseTexture9*>(uintptr_t(0x1000 + h));
  }
};

class LabelPainter final : public ICRPainter
{
public:
  // The painter is global state, so construction installs this one and destruction clears it
  // before the next test builds its own.
  LabelPainter() { SetCRPainter(this); }
  ~LabelPainter() override { SetCRPainter(nullptr); }
  bool Begin() override
  {
    ++nBegins;
    return true;
  }
  void RestartPass() override {}
  void End() override { ++nEnds; }
  void SetImage(vd3d::IDirect3DBaseTexture9*) override { ++nImages; }
  // The four floats are copied out, so the record does not depend on the caller's array living on.
  void SetPosition(const float v[4]) override { positions.push_back({v[0], v[1], v[2], v[3]}); }
  void SetColor(const float c[4]) override { colours.push_back({c[0], c[1], c[2], c[3]}); }
  void Commit() override {}
  bool GetZEnable() override { return bZ; }
  void SetZEnable(bool b) override { bZ = b; }
  vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string&) override { return nullptr; }
  vd3d::IDirect3DTexture9* CreateTexture(int32_t, int32_t) override { return nullptr; }
  IFontFace* GetFace(const std::string&) override { return nullptr; }

  int32_t nBegins = 0, nEnds = 0, nImages = 0;
  bool bZ = true;
  std::vector<std::array<float, 4>> positions, colours;
};

struct TextLabels : ::testing::Test
{
  void SetUp() override
  {
    InitTextBillboards(&textures);
    // With an identity matrix the anchors given to Add are already in unit coordinates.
    BeginTextBillboards(kLabelIdentity);
  }
  // gtest runs TearDown before it destroys the members, so the labels are shut down while the
  // textures and the painter still exist.
  void TearDown() override { DoneTextBillboards(); }
  static void Add(float x, float y, const char* pText, float fDepth, uint32_t uColour = 0xFFFFFFFFu)
  {
    const float p[3] = {x, y, 0.5f};
    // The sort depth is passed apart from the position, whose z stays 0.5 for every label added
    // here.
    AddTextBillboard(p, pText, uColour, fDepth);
  }
  float gw = 20.0f / kLabelW, gh = 34.0f / kLabelH;
  LabelFakeTextures textures;
  TestGr::GrRecorder rec;
  LabelPainter painter;
};

TEST_F(TextLabels, EmptyListBeginsNothing)
{
  RenderTextBillboards(kLabelW, kLabelH);
  EXPECT_EQ(painter.nBegins, 0);
  EXPECT_TRUE(rec.prims.empty());
}

// The nearer label is added first, so the recorded order can only come from sorting. Colours are
// packed as ARGB: 0x80FF0000 is red with alpha 128/255.
TEST_F(TextLabels, DeepestFirstWithTheirColoursAndOneBinding)
{
  Add(0, 0, "a", 5.0f, 0xFF0000FFu);
  Add(0, 0, "b", 9.0f, 0x80FF0000u);
  RenderTextBillboards(kLabelW, kLabelH);
  ASSERT_EQ(painter.colours.size(), 2u);
  EXPECT_FLOAT_EQ(painter.colours[0][0], 1.0f); // red, depth 9
  EXPECT_NEAR(painter.colours[0][3], 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(painter.colours[1][2], 1.0f); // blue, depth 5
  EXPECT_EQ(painter.nImages, 1) << "same font texture: bound once";
  EXPECT_EQ(painter.nBegins, 1);
  EXPECT_EQ(painter.nEnds, 1);
  EXPECT_TRUE(painter.bZ) << "depth test restored";
  ASSERT_EQ(rec.prims.size(), 2u);
  EXPECT_EQ(rec.prims[0].nKind, 3);
  EXPECT_EQ(rec.prims[0].nFlags & 1, 1) << "drawn with the billboard effect";
  // One glyph is two triangles, six vertices, so later tests find glyph n at vertex 6n.
  EXPECT_EQ(rec.prims[0].vertices.size(), 6u);
}

TEST_F(TextLabels, TwoCharactersSpanMinusToPlusGlyphWidth)
{
  Add(0, 0, "AB", 1.0f);
  RenderTextBillboards(kLabelW, kLabelH);
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& v = rec.prims[0].vertices;
  ASSERT_EQ(v.size(), 12u);
  float fMin = 1e9f, fMax = -1e9f;
  for (const auto& p : v) {
    fMin = std::min(fMin, p.x);
    fMax = std::max(fMax, p.x);
  }
  EXPECT_FLOAT_EQ(fMin, -gw);
  EXPECT_FLOAT_EQ(fMax, gw);
  // One line (odd): centred a pixel's half-height up.
  EXPECT_FLOAT_EQ(v[0].y, gh * 0.5f + 1.0f / kLabelH);
  EXPECT_FLOAT_EQ(v[2].y, -gh * 0.5f + 1.0f / kLabelH);
  // 'A' is cell 33: column 1, row 2 of 16 a row; its top edge takes v.
  EXPECT_FLOAT_EQ(v[0].u, 10.0f / 160.0f);
  // Rows are 17 of the texture's 102 pixels, so row 2 runs from 34/102 to 51/102.
  EXPECT_FLOAT_EQ(v[0].v, 2.0f * 17.0f / 102.0f);
  EXPECT_FLOAT_EQ(v[2].v, 3.0f * 17.0f / 102.0f);
}

TEST_F(TextLabels, LinesStackAboveAndBelowAndCentreEach)
{
  Add(0, 0, "x\nyz", 1.0f);
  RenderTextBillboards(kLabelW, kLabelH);
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& v = rec.prims[0].vertices;
  // Three glyphs give 18 vertices; the line break adds none.
  ASSERT_EQ(v.size(), 18u);
  // First line: one glyph from 0 up to gh, centred on the anchor.
  EXPECT_FLOAT_EQ(v[0].y, gh);
  EXPECT_FLOAT_EQ(v[2].y, 0.0f);
  EXPECT_FLOAT_EQ(v[0].x, -gw * 0.5f);
  // Second line: two glyphs below the anchor from -gw.
  EXPECT_FLOAT_EQ(v[6].y, 0.0f);
  EXPECT_FLOAT_EQ(v[8].y, -gh);
  EXPECT_FLOAT_EQ(v[6].x, -gw);
}

TEST_F(TextLabels, CharactersWithoutACellKeepTheirPlace)
{
  // The literal is split because a hex escape takes in every hex digit after it: "\x01b" would be
  // the single character 0x1B.
  Add(0, 0, "a\x01" "b", 1.0f);
  RenderTextBillboards(kLabelW, kLabelH);
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& v = rec.prims[0].vertices;
  ASSERT_EQ(v.size(), 12u);
  // Three places of 0.1 centred on the anchor start at -0.15, which puts 'b' at 0.05, though only
  // two glyphs are drawn.
  EXPECT_FLOAT_EQ(v[0].x, -1.5f * gw);
  EXPECT_FLOAT_EQ(v[6].x, 0.5f * gw) << "'b' one cell after the empty one";
}

TEST_F(TextLabels, AnchorSnapsToWholePixels)
{
  const float cases[][2] = {{0.0f, 0.0f}, {0.013f, -0.377f}, {-0.999f, 0.5051f}, {0.7777f, 0.1234f}};
  for (const auto& c : cases) {
    float x0 = 0, y0 = 0;
    SnapLabelAnchor(c[0], c[1], kLabelW, kLabelH, x0, y0);
    // Back to pixels: a snapped anchor lies half a pixel off a whole one, so adding 0.5 must give
    // an integer, within float error.
    const float px = (x0 + 1.0f) * kLabelW * 0.5f, py = (y0 + 1.0f) * kLabelH * 0.5f;
    EXPECT_NEAR(px + 0.5f, std::round(px + 0.5f), 1e-3) << c[0];
    EXPECT_NEAR(py + 0.5f, std::round(py + 0.5f), 1e-3) << c[1];
    EXPECT_LE(x0, c[0]);
    // 3/200 is one and a half pixels: less than one lost in rounding down, plus the half. For
    // 0.013, pixel 101.3 becomes 100.5, which is 0.005.
    EXPECT_GT(x0, c[0] - 3.0f / kLabelW); // half a pixel left of the pixel it falls in
  }
  // Through the matrix: the label's position parameter is the snapped anchor.
  Add(0.013f, -0.377f, "q", 1.0f);
  RenderTextBillboards(kLabelW, kLabelH);
  ASSERT_EQ(painter.positions.size(), 1u);
  float x0 = 0, y0 = 0;
  SnapLabelAnchor(0.013f, -0.377f, kLabelW, kLabelH, x0, y0);
  EXPECT_FLOAT_EQ(painter.positions[0][0], x0);
  EXPECT_FLOAT_EQ(painter.positions[0][1], y0);
  EXPECT_FLOAT_EQ(painter.positions[0][2], 0.5f);
  EXPECT_FLOAT_EQ(painter.positions[0][3], 1.0f);
}

TEST_F(TextLabels, ImageLabelsAtTheirPixelSizeAndOtherKindsSkipped)
{
  TextLabel image;
  image.uKind = 1;
  image.nTexture = 3; // 32 x 16
  AddTextBillboardRecord(image);
  TextLabel other = image;
  // The copy keeps the valid texture, so a missing texture cannot be why this record draws
  // nothing.
  other.uKind = 2;
  other.text = "ignored";
  AddTextBillboardRecord(other);
  RenderTextBillboards(kLabelW, kLabelH);
  // The skipped kind still leaves a primitive, but one without vertices, so the loop below counts
  // only the filled ones.
  ASSERT_EQ(rec.prims.size(), 2u);
  size_t uDrawn = 0;
  for (const auto& prim : rec.prims) {
    if (prim.vertices.empty())
      continue;
    ++uDrawn;
    // 32 pixels span 64/200 in unit coordinates, and half of that lies left of the anchor.
    EXPECT_FLOAT_EQ(prim.vertices[0].x, -32.0f / kLabelW);
    EXPECT_FLOAT_EQ(prim.vertices[0].y, 16.0f / kLabelH);
    EXPECT_FLOAT_EQ(prim.vertices[4].u, 1.0f);
    EXPECT_FLOAT_EQ(prim.vertices[4].v, 1.0f);
  }
  // Without this count the loop would also pass if both primitives were empty.
  EXPECT_EQ(uDrawn, 1u);
}

TEST_F(TextLabels, BeginEmptiesTheList)
{
  Add(0, 0, "a", 1.0f);
  EXPECT_EQ(GetTextBillboardCount(), 1u);
  // SetUp has already begun a list, so this second call must drop the label added since.
  BeginTextBillboards(kLabelIdentity);
  EXPECT_EQ(GetTextBillboardCount(), 0u);
}

} // namespace
