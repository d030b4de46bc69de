// Building the UI vertices and items: clip space, runs per blend mode and
// primitive, clipping of rectangles, triangles and lines, rotation.
#include <gtest/gtest.h>

#include "Vistra/ui/uiLayerData.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using Vistra::Test::Rect;
using UIVertices = Vistra::Test::UILayerFixture;

namespace {


} // namespace

TEST_F(UIVertices, ClipSpaceOfPixels)
{
  // Half a pixel is taken off before scaling: (0 - 0.5) * 2 / 1280 - 1 = -1 - 1/1280.
  EXPECT_FLOAT_EQ(UIL::ToClip(0.0f, 1280), -1.00078125f);
  UIL::AddSolidRect(Rect(0, 0, 1280, 720), 0xFF112233u, 51);
  UIL::BuildVertices();
  const auto& v = UIL::GetVertices();
  ASSERT_EQ(v.size(), 6u);
  // (x1, y2) first: row 720 is y' = +1 - 1/720, the effect turns it to the bottom.
  EXPECT_FLOAT_EQ(v[0].x, -1.00078125f);
  EXPECT_FLOAT_EQ(v[0].y, (720.0f - 0.5f) * 2.0f / 720.0f - 1.0f);
  EXPECT_EQ(v[0].uColor, 0xFF112233u);
  // Desaturation is handed over as a byte and stored as a share of 255, so 51 becomes 0.2.
  EXPECT_FLOAT_EQ(v[0].fDesat, 0.2f);
  EXPECT_FLOAT_EQ(v[0].fAspect, 1.0f);
  EXPECT_FLOAT_EQ(v[5].x, -1.00078125f);
  EXPECT_FLOAT_EQ(v[5].y, -1.0f - 1.0f / 720.0f);
}

TEST_F(UIVertices, RunsBreakOnBlendAndPrimitive)
{
  struct Case
  {
    const char* pWhat;
    std::vector<char> shapes; // 'r' rectangle, 'l' line, 'a' additive rectangle
    std::vector<int32_t> items;
  } kCases[] = {
      {"equal blend modes share a run", {'r', 'r'}, {UIL::kItemTriangles}},
      {"modes 1 then 2 make two runs", {'r', 'a'}, {UIL::kItemTriangles, UIL::kItemTriangles}},
      {"a line between rectangles", {'r', 'l', 'r'}, {UIL::kItemTriangles, UIL::kItemLines, UIL::kItemTriangles}},
  };
  for (const Case& c : kCases) {
    UIL::Done();
    UIL::ResetClipRect();
    for (char s : c.shapes) {
      // The blend mode is state that a command picks up when it is added, so it is set before each
      // shape.
      UIL::State().nBlend = s == 'a' ? 2 : 1;
      if (s == 'l')
        UIL::AddLine({0, 0}, {10, 10}, 0xFFFFFFFFu, 0);
      else
        UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
    }
    UIL::BuildVertices();
    EXPECT_EQ(ItemTypes(), c.items) << c.pWhat;
  }
  // This reads what the last case left behind: the first rectangle wrote 6 vertices, so the line
  // starts at 6 and has 2 of its own.
  EXPECT_EQ(UIL::GetItems()[1].uFirstVertex, 6u);
  EXPECT_EQ(UIL::GetItems()[1].uVertexCount, 2u);
}

TEST_F(UIVertices, RunKeepsItsModeAndMasksSplitIt)
{
  UIL::State().nBlend = 2;
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::BeginMask();
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::EndMask();
  UIL::BuildVertices();
  // The two rectangles share a blend mode and would be one run, but the mask switches must be
  // drawn between them in order, so each closes the run before it.
  EXPECT_EQ(ItemTypes(), (std::vector<int32_t>{UIL::kItemTriangles, UIL::kItemBeginMask, UIL::kItemTriangles,
                                               UIL::kItemEndMask}));
  EXPECT_EQ(UIL::GetItems()[0].nBlend, 2);
}

TEST_F(UIVertices, RectangleOutsideItsClipKeepsTheRunOpen)
{
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  // The clip is stored with the command when it is added. Resetting it before the build therefore
  // does not bring the middle rectangle back.
  UIL::SetClipRect(Rect(100, 100, 200, 200));
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::ResetClipRect();
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::BuildVertices();
  ASSERT_EQ(ItemTypes(), std::vector<int32_t>{UIL::kItemTriangles});
  // 6 + 0 + 6 vertices in one item: a rectangle clipped away entirely writes nothing and must not
  // end the run either.
  EXPECT_EQ(UIL::GetItems()[0].uVertexCount, 12u);
}

TEST_F(UIVertices, RectangleClippedMovesItsCorners)
{
  UIL::SetClipRect(Rect(5, 0, 1280, 8));
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::BuildVertices();
  const auto& v = UIL::GetVertices();
  ASSERT_EQ(v.size(), 6u);
  // Only the left and bottom edges are cut, from 0 to 5 and from 10 to 8. The corners are moved in
  // pixels before the change to clip space, so they equal ToClip of the clip's edges.
  EXPECT_FLOAT_EQ(v[5].x, UIL::ToClip(5.0f, 1280)); // (x1, y1)
  EXPECT_FLOAT_EQ(v[0].y, UIL::ToClip(8.0f, 720));  // (x1, y2)
}

TEST_F(UIVertices, TriangleClippedToAPentagonWritesThreeTriangles)
{
  UIL::SetClipRect(Rect(0, 0, 150, 150));
  UIL::AddTriangle({0, 0}, {200, 0}, {0, 200}, 0xFFFFFFFFu, 0);
  UIL::BuildVertices();
  // The long side runs along x + y = 200, so the square cuts off two corners and leaves (0, 0),
  // (150, 0), (150, 50), (50, 150) and (0, 150). Five corners make three triangles of 3 vertices
  // each.
  EXPECT_EQ(UIL::GetVertices().size(), 9u);
  for (const UIL::Vertex& v : UIL::GetVertices()) {
    EXPECT_LE(v.x, UIL::ToClip(150.0f, 1280) + 1e-6f);
    EXPECT_LE(v.y, UIL::ToClip(150.0f, 720) + 1e-6f);
  }
}

TEST_F(UIVertices, PolygonAndLineClipping)
{
  const float kSquare[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  float out[8][2];
  // The three numbers are a, b and c of a line, and the side where a * x + b * y + c >= 0 is kept.
  // With c = -20 no corner of the square reaches it and the count is 0.
  EXPECT_EQ(UIL::ClipPolygon(kSquare, 4, 1, 0, -5, out), 4); // x >= 5
  EXPECT_FLOAT_EQ(out[0][0], 5.0f);
  EXPECT_EQ(UIL::ClipPolygon(kSquare, 4, 1, 0, -20, out), 0);

  struct Case
  {
    float p[2], q[2];
    bool bKept;
    float p2[2], q2[2];
  } kCases[] = {
      {{-10, 5}, {30, 5}, true, {0, 5}, {20, 5}},
      {{5, -10}, {5, 5}, true, {5, 0}, {5, 5}},
      {{-10, -10}, {-1, 30}, false, {}, {}},
      {{2, 2}, {8, 8}, true, {2, 2}, {8, 8}},
  };
  Corvel::Box clip = Rect(0, 0, 20, 20);
  for (const Case& c : kCases) {
    // ClipLine moves the ends in place, so it works on copies and the case keeps its input.
    float p[2] = {c.p[0], c.p[1]}, q[2] = {c.q[0], c.q[1]};
    ASSERT_EQ(UIL::ClipLine(clip, p, q), c.bKept);
    if (!c.bKept)
      continue;
    // Either end may come back first.
    bool bSame = p[0] == c.p2[0] && p[1] == c.p2[1];
    // Pairs the returned ends with the expected ones, so that the checks don't depend on the order
    // in which they come back.
    float* a = bSame ? p : q;
    float* b = bSame ? q : p;
    EXPECT_FLOAT_EQ(a[0], c.p2[0]);
    EXPECT_FLOAT_EQ(a[1], c.p2[1]);
    EXPECT_FLOAT_EQ(b[0], c.q2[0]);
    EXPECT_FLOAT_EQ(b[1], c.q2[1]);
  }
}

TEST_F(UIVertices, SpanClippingMovesCoordinates)
{
  int32_t a = -10, b = 10;
  float sa = 0, sb = 1, ta = 0, tb = 2;
  // The span from -10 to 10 is cut to 0 to 5, which is 0.5 and 0.75 of the way along. Both
  // coordinate pairs move by the same shares, so tb becomes 2 * 0.75 = 1.5.
  ASSERT_TRUE(UIL::ClipSpan(a, b, sa, sb, ta, tb, 0, 5));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 5);
  EXPECT_FLOAT_EQ(sa, 0.5f);
  EXPECT_FLOAT_EQ(sb, 0.75f);
  EXPECT_FLOAT_EQ(tb, 1.5f);
  a = 6, b = 9;
  // A span wholly past the limit is refused, and the caller must then draw nothing.
  EXPECT_FALSE(UIL::ClipSpan(a, b, sa, sb, ta, tb, 0, 5));
}

TEST_F(UIVertices, RotationTurnsByWholeDegrees)
{
  float x30 = 0, y30 = 0, x = 0, y = 0;
  UIL::RotateOffset(30.0f, 10.0f, 0.0f, x30, y30);
  UIL::RotateOffset(30.5f, 10.0f, 0.0f, x, y);
  EXPECT_FLOAT_EQ(x, x30);
  EXPECT_FLOAT_EQ(y, y30);
  EXPECT_NEAR(y30, 5.0f, 1e-4f);
  // The fraction is cut off towards zero: -0.9 turns by 0 degrees, where rounding down would have
  // turned by -1.
  UIL::RotateOffset(-0.9f, 10.0f, 0.0f, x, y);
  EXPECT_FLOAT_EQ(x, 10.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(UIVertices, SeparateCommandsAndCleanFrames)
{
  UIL::FrameAnim anim;
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::AddTexture(&anim, -1, 0xFFFFFFFFu, 0, 0.0f, Rect(0, 0, 10, 10));
  UIL::DrawMinimap(Rect(0, 0, 10, 10), 0.0f);
  UIL::BuildVertices();
  EXPECT_EQ(ItemTypes(), (std::vector<int32_t>{UIL::kItemTriangles, UIL::kItemQuad, UIL::kItemMinimap}));
  // The quad is not merged into the run of triangles and keeps a pointer to its command, so the
  // command list has to stay unchanged for as long as the items are used.
  EXPECT_NE(UIL::GetItems()[1].pCommand, nullptr); // animated: drawn with its command
  // A clean list builds nothing.
  UIL::Data().vertices.clear();
  // The vertices were emptied behind the layer's back, which sets no dirty mark. If they stay
  // empty, the second build did no work.
  UIL::BuildVertices();
  EXPECT_TRUE(UIL::GetVertices().empty());
}
