// Billboard drawing on the recorder: each billboard patch under the visible
// terrain entries is drawn once (an LOD block covering several terrain
// patches included), from its quads' place in the shared buffer, with the
// shared index buffer from index 0; a view that is neither deferred nor a
// shadow view draws nothing.
#include "Vistra/scene/scBillboardDraw.h"

#include <gtest/gtest.h>

#include <string>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"
#include "common/testBootShaders.h"
#include "common/testCountOf.h"

namespace Vistra {
namespace {

struct BillboardDrawTest : ::testing::Test
{
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  Corvel::RCPtr<Shader> shader;
  BillboardBuffers buffers;
  BillboardLayout layout;

  void SetUp() override
  {
    vd3d::DeviceConfig config;
    config.name = "test";
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = vd3d::D3DFMT_A8R8G8B8;
    pTracer = new vd3d::TracingDevice(new vd3d::NullDevice(config, params), "test");
    pTracer->Inner().Release();
    Shader::SetEffectDevice(pTracer);
    Shader::SetStandardParamsBlock(&block);
    SetShaderCache(&shaders);
    RenderDevice::ClearResourceFailure();
    ShaderKey key;
    ParseShaderDefines("|BILLBOARDS_ATLAS_WIDTH 2048|BILLBOARDS_SPRITE_WIDTH 128", key);
    shaders.GetShader(shader, Corvel::StrID("shaders/vistra/DL_bbobjectPitch.fx"), key, true);
    // 16 x 16 terrain patches of 48 m: 4 x 4 billboard patches of 192 m.
    ASSERT_TRUE(buffers.Create(*pTracer, MakeBillboardGrid(76800, 16, 16, 4)));
  }
  void TearDown() override
  {
    buffers.Release();
    shader = nullptr;
    shaders.m_Shaders.clear();
    SetShaderCache(nullptr);
    Shader::SetStandardParamsBlock(nullptr);
    Shader::SetEffectDevice(nullptr);
    pTracer->Release();
  }

  // n qualifying objects in every patch box.
  static BillboardBuffers::PatchObjects Objects(int32_t n)
  {
    return [n](int32_t nMinX, int32_t nMinY, int32_t, int32_t, std::vector<BillboardSource>& out) {
      for (int32_t i = 0; i < n; ++i) {
        BillboardSource o;
        o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
        o.m_billboardValue = 0;
        o.m_fadeWord = uint16_t(100 << 5);
        o.m_pos[0] = nMinX + 100 * i;
        o.m_pos[1] = nMinY + 100;
        o.m_halfExtent = 500;
        out.push_back(o);
      }
    };
  }
};

TerrainPatchEntry Entry(int32_t nColumn, int32_t nRow, int32_t nLod, bool bVisible = true)
{
  TerrainPatchEntry e;
  e.nColumn = nColumn;
  e.nRow = nRow;
  e.nLodSize = nLod;
  e.uFlags = bVisible ? TerrainPatchEntry::kVisible : 0;
  return e;
}

TEST_F(BillboardDrawTest, EachPatchUnderTheViewIsDrawnOnceFromItsQuads)
{
  const int32_t lo[2] = {0, 0}, hi[2] = {76800, 76800};
  ASSERT_EQ(buffers.UpdatePatches(lo, hi, Objects(3), layout), 16);
  // An 8 x 8 LOD block over patches (0, 0), (1, 0), (0, 1), (1, 1); a
  // single terrain patch inside (1, 0) again; a hidden one in (3, 3).
  const std::vector<TerrainPatchEntry> visible = {Entry(0, 0, 8), Entry(5, 1, 1), Entry(13, 13, 1, false)};
  BillboardDrawCounts counts;
  BillboardDrawInputs in;
  in.bDeferred = true;
  in.pCounts = &counts;
  const size_t uFrom = pTracer->Text().size();
  EXPECT_EQ(RenderBillboardObjects(buffers, *shader, visible, in), 4);
  // Each draw joins the render statistics: 3 quads are 12 vertices and 6 triangles.
  EXPECT_EQ(counts.uDraws, 4u);
  EXPECT_EQ(counts.uVertices, 48u);
  EXPECT_EQ(counts.uTriangles, 24u);
  const std::string trace = pTracer->Text().substr(uFrom);
  EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitive TRIANGLELIST 0 0 12 0 6"), 4u) << trace;
  // Patch (1, 0) holds quads 3 .. 5: its stream starts 3 x 96 bytes in.
  EXPECT_EQ(buffers.GetTable()->GetOffset(1, 0), 3);
  EXPECT_NE(trace.find(" 288 24"), std::string::npos) << trace;

  in.bSingleTriangle = true;
  const size_t uSingle = pTracer->Text().size();
  RenderBillboardObjects(buffers, *shader, visible, in);
  EXPECT_EQ(TestText::CountOf(pTracer->Text().substr(uSingle), "DrawIndexedPrimitive TRIANGLELIST 0 0 12 0 1"), 4u);
  EXPECT_EQ(counts.uTriangles, 24u + 4u) << "one triangle a draw is what is counted";

  // Neither a deferred nor a shadow view: nothing.
  const size_t uOther = pTracer->Text().size();
  EXPECT_EQ(RenderBillboardObjects(buffers, *shader, visible, BillboardDrawInputs{}), 0);
  EXPECT_EQ(TestText::CountOf(pTracer->Text().substr(uOther), "DrawIndexedPrimitive"), 0u);
}

TEST_F(BillboardDrawTest, PatchesWithoutQuadsAndShadowViews)
{
  const int32_t lo[2] = {0, 0}, hi[2] = {192 * 100, 192 * 100};
  ASSERT_EQ(buffers.UpdatePatches(lo, hi, Objects(2), layout), 1); // patch (0, 0) alone
  const std::vector<TerrainPatchEntry> visible = {Entry(0, 0, 16)};
  BillboardDrawInputs shadow;
  shadow.bShadow = true;
  const size_t uFrom = pTracer->Text().size();
  EXPECT_EQ(RenderBillboardObjects(buffers, *shader, visible, shadow), 1) << "only the patch that has quads";
  // The shadow pass, and the depth bias the casters before it left is reset.
  const std::string trace = pTracer->Text().substr(uFrom);
  EXPECT_NE(trace.find("BeginPass 2"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DEPTHBIAS 0", trace.find("DrawIndexedPrimitive")), std::string::npos) << trace;
  // Whether a shadow view has billboards to draw at all.
  EXPECT_TRUE(buffers.AnyQuadsUnder(visible));
  EXPECT_TRUE(buffers.AnyQuadsUnder({Entry(12, 12, 1), Entry(2, 3, 1)}));
  EXPECT_FALSE(buffers.AnyQuadsUnder({Entry(12, 12, 1), Entry(2, 3, 1, false)})) << "a hidden entry counts for nothing";
  EXPECT_FALSE(buffers.AnyQuadsUnder({Entry(4, 0, 4), Entry(40, 0, 1)})) << "empty and off-grid patches";
  // The grid rounds up: 15 terrain patches a side still make 4 billboard patches.
  EXPECT_EQ(MakeBillboardGrid(76800, 16, 16, 4).nPatchSize, 19200);
  EXPECT_EQ(MakeBillboardGrid(76800, 15, 15, 4).nColumns, 4);
}

} // namespace
} // namespace Vistra
