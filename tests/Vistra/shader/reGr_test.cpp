// Immediate drawing over the recorder with the demo's gr.fx: primitive
// counts, array growth, the variant chosen by the source modes, wireframe
// and the caller's own effect.
#include <gtest/gtest.h>

#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reGr.h"
#include "tests/Vistra/shader/reGrFixture.h"

using namespace Vistra;
using Corvel::RCPtr;
using Vistra::Test::DemoShader;
using Vistra::Test::GrTest;

namespace {

// Runs the immediate renderer in begin, vertex, flush batches and checks each result in the device
// trace, the vertex words or the selected define string. Draw marks the trace just before its
// flush, so Count sees that flush alone; tests that flush by hand and count draws call Mark
// themselves. Source modes and the current colour outlive a batch, which is why several tests
// start with GrReset.
TEST_F(GrTest, PrimitiveCountsByKind)
{
  GrReset();
  // A trailing space in pDraw ends the number, so "2 " cannot match 20. Rows that expect no draw
  // use the bare call name, so a draw of whatever type fails them.
  struct Case
  {
    int nKind, nVertices;
    const char* pDraw;
    size_t uDraws;
  } cases[] = {
    {1, 5, "DrawPrimitiveUP LINELIST 2 ", 1},   {3, 7, "DrawPrimitiveUP TRIANGLELIST 2 ", 1},
    {2, 4, "DrawPrimitiveUP LINESTRIP 3 ", 1},  {6, 3, "DrawPrimitiveUP POINTLIST 3 ", 1},
    {4, 2, "DrawPrimitiveUP", 0},               {5, 2, "DrawPrimitiveUP", 0},
    {2, 1, "DrawPrimitiveUP", 0},               {3, 0, "DrawPrimitiveUP", 0},
    {7, 9, "DrawPrimitiveUP", 0},               {5, 4, "DrawPrimitiveUP TRIANGLEFAN 2 stride=16", 1},
  };
  // Vertices left over are dropped: 5 in a line list give 2 lines, 7 in a triangle list give 2
  // triangles. Too few vertices, or kind 7, draw nothing.
  for (const Case& c : cases)
    EXPECT_EQ(Draw(c.nKind, c.nVertices, c.pDraw), c.uDraws) << c.nKind << " " << c.nVertices;

  // A second flush of the same primitive draws nothing.
  Mark();
  GrFlush();
  EXPECT_EQ(Count("DrawPrimitiveUP"), 0u);
  // The flush went through gr.fx with its parameters.
  EXPECT_NE(m_pTracer->Text().find("SetInt ZFunc 8"), std::string::npos);
}

TEST_F(GrTest, ArrayGrowsByDoublingAndKeepsItsVertices)
{
  GrBegin(1, 1, 0);
  // Format 1 takes four words a vertex, x, y, z and colour, so 128 words hold exactly 32 vertices
  // and the 33rd forces the growth.
  EXPECT_EQ(GrGetCapacityWords(), 128u);
  for (int i = 0; i < 32; ++i)
  {
    GrColor(0xFF000000u | uint32_t(i));
    GrVertex(float(i), float(i * 2), 0.5f);
  }
  // A copy is taken because growth may move the array; the pointer is fetched again after it.
  std::vector<uint32_t> before(GrGetVertexWords(), GrGetVertexWords() + 128);
  GrVertex(1, 2, 3);
  EXPECT_EQ(GrGetCapacityWords(), 256u);
  EXPECT_EQ(std::memcmp(before.data(), GrGetVertexWords(), 128 * 4), 0);
  EXPECT_EQ(GrGetVertexWords()[32 * 4 + 3], 0xFF00001Fu); // the colour carries on
  GrFlush();
  // Colour before a begin is replaced by the begin's white.
  GrColor(0x12345678);
  GrBegin(6, 1, 0);
  GrVertex(0, 0, 0);
  EXPECT_EQ(GrGetVertexWords()[3], 0xFFFFFFFFu);
  GrFlush();
}

TEST_F(GrTest, SourceModesPickTheVariant)
{
  GrBegin(1, 1, 0);
  EXPECT_STREQ(GrGetSelectedDefines(), "|DIFFUSE|CLR_MODULATE|ALPHA_MODULATE");
  GrFlush();
  GrReset();
  // The same begin now selects other defines, since GrReset changed the source modes from modulate
  // to diffuse.
  GrBegin(1, 1, 0);
  EXPECT_STREQ(GrGetSelectedDefines(), "|DIFFUSE|CLR_DIFF|ALPHA_DIFF");
  GrFlush();
  GrBegin(3, 3, 2);
  EXPECT_STREQ(GrGetSelectedDefines(), "|DIFFUSE|TEX0|PPSPACE|CLR_DIFF|ALPHA_DIFF");
  GrFlush();
  // Both variants came from one cache entry each.
  RCPtr<Shader> variant;
  ShaderKey key;
  ParseShaderDefines("|DIFFUSE|CLR_DIFF|ALPHA_DIFF", key);
  // With creation off, the lookup finds only a variant that the batches above already put in the
  // cache.
  m_pCache->GetShader(variant, Corvel::StrID("shaders/vistra/gr.fx"), key, false);
  ASSERT_TRUE(variant);
  EXPECT_TRUE(variant->HasEffect());
}

TEST_F(GrTest, WireframeUnlessFlag4)
{
  GrReset();
  Pelgin::Var::vistra::Wireframe.Set(1);
  EXPECT_EQ(Draw(1, 2, "SetRenderState FILLMODE WIREFRAME"), 1u);
  // Flags 6 include flag 4, which keeps the fill solid although the variable is still on.
  EXPECT_EQ(Draw(1, 2, "SetRenderState FILLMODE SOLID", 1, 6), 1u);
}

TEST_F(GrTest, CallersOwnEffectStaysBegun)
{
  GrReset();
  Mark();
  GrBegin(1, 1, 1);
  GrVertex(0, 0, 0);
  GrVertex(1, 1, 1);
  GrFlush();
  // The mark was set before GrBegin, so the slice covers the begin as well as the flush, but not
  // the effect calls of the setup.
  const std::string trace = m_pTracer->Text().substr(m_uSeen);
  EXPECT_EQ(Count("DrawPrimitiveUP LINELIST 1"), 1u);
  EXPECT_EQ(trace.find("fx"), std::string::npos) << trace; // no effect call at all
}

} // namespace

TEST_F(GrTest, ColourNeedsAnOpenColouredBatch)
{
  GrFlush();
  const uint32_t uBefore = GrGetCurrentColor();
  GrColor(0x80, 255, 0, 0);
  EXPECT_EQ(GrGetCurrentColor(), uBefore) << "no primitive begun";
  GrBegin(1, 2, 0); // texture coordinates only
  GrColor(0x80, 255, 0, 0);
  EXPECT_EQ(GrGetCurrentColor(), 0xFFFFFFFFu) << "the vertices carry no colour";
  GrFlush();
  GrBegin(1, 1, 0);
  GrColor(0x80, 255, 0, 0);
  // The four arguments go in as alpha, red, green, blue: 0x80, 255, 0, 0 packs to 0x80FF0000.
  EXPECT_EQ(GrGetCurrentColor(), 0x80FF0000u);
  GrVertex(0, 0, 0);
  EXPECT_EQ(GrGetVertexWords()[3], 0x80FF0000u);
  GrFlush();
}

TEST_F(GrTest, ParameterBlockResolvesWhatTheEffectDeclares)
{
  // DiffuseMap, ZFunc, ZWriteEnable, AlphaBlendEnable, CullMode and Param; no stencil.
  auto s = Make("param texture2D DiffuseMap;\nparam int ZFunc;\nparam bool ZWriteEnable;\n"
                "param bool AlphaBlendEnable;\nparam int CullMode;\nparam vec4 Param;\n"
                "glsl vertex { void vs() { gl_Position = Param; } }\n"
                "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
                "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n");
  const vd3d::D3DXHANDLE* h = GrGetShaderHandles(*s);
  for (int i = 0; i < 6; ++i)
    EXPECT_NE(h[i], nullptr) << i;
  // Parameters the effect does not declare give null handles, so users of these slots must expect
  // null.
  for (int i = 6; i < 9; ++i)
    EXPECT_EQ(h[i], nullptr) << i;
}
