// Minimap items of the UI draw pass on the recorder: drawn where the list
// has them, between the runs before and after, through the minimap's
// effect, with the layer's own state back for the items that follow.
#include <gtest/gtest.h>

#include <string>

#include "Vistra/device/vdTrace.h"
#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/ui/uiLayerData.h"
#include "common/testBootShaders.h"
#include "tests/Vistra/render/reEffectFolder.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using namespace Vistra::vd3d;
using Vistra::Test::Rect;

namespace {

struct UIMinimapItem : Vistra::Test::TracedEffectFixture
{
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  IDirect3DTexture9* pTerrain = nullptr;
  int32_t nAsked = 0;
  bool bTerrain = true;

  void SetUp() override
  {
    UIL::Done();
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "ui_minimap", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Start(128, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    Vistra::Shader::SetEffectDevice(RenderDevice::GetDevice());
    Vistra::Shader::SetStandardParamsBlock(&block);
    SetShaderCache(&shaders);
    UIL::Init();
    Minimap::Init(*pDevice, 16, &UIL::Lock());
    ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTerrain, nullptr),
              S_OK);
    Minimap::SetItemSource([this](Minimap::ItemInputs& in) {
      ++nAsked;
      in.pTerrain = bTerrain ? pTerrain : nullptr;
      in.nMapWidth = 6400;
    });
  }
  void TearDown() override
  {
    Minimap::Done();
    UIL::Done();
    if (pTerrain)
      pTerrain->Release();
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Vistra::Shader::SetStandardParamsBlock(nullptr);
    Vistra::Shader::SetEffectDevice(nullptr);
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
  // The calls of one UI frame with a minimap item between two solid rectangles.
  Trace DrawFrame()
  {
    UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
    UIL::DrawMinimap(Rect(20, 4, 60, 44), 30.0f);
    UIL::AddSolidRect(Rect(70, 0, 80, 10), 0xFFFFFFFFu, 0);
    const size_t uMark = pTracer->Text().size();
    UIL::RenderFrame();
    return Trace::Parse(pTracer->Text().substr(uMark));
  }
};

// Index of the first record of the call at or after nFrom; -1 when none.
int FindCall(const Trace& t, const char* pCall, int nFrom = 0)
{
  for (int i = nFrom; i < int(t.Records().size()); ++i)
    if (t.Records()[size_t(i)].call == pCall)
      return i;
  return -1;
}

TEST_F(UIMinimapItem, DrawnBetweenTheRunsAroundIt)
{
  const Trace trace = DrawFrame();
  EXPECT_EQ(nAsked, 1);
  const int nFirstRun = FindCall(trace, "DrawPrimitive");
  const int nMinimap = FindCall(trace, "DrawPrimitiveUP");
  ASSERT_GE(nFirstRun, 0);
  ASSERT_GT(nMinimap, nFirstRun) << "the terrain quad after the first rectangle";
  EXPECT_GE(trace.Calls("DrawPrimitiveUP").size(), 2u) << "terrain and object layer";
  const int nSecondRun = FindCall(trace, "DrawPrimitive", nMinimap);
  ASSERT_GT(nSecondRun, nMinimap) << "the second rectangle after the minimap";
  // The scissor test of the item ends before the next run draws.
  int nScissorOff = -1;
  for (int i = nMinimap; i < nSecondRun; ++i) {
    const TraceRecord& r = trace.Records()[size_t(i)];
    if (r.call == "SetRenderState" && r.args.size() >= 2 && r.args[0] == "SCISSORTESTENABLE" && r.args[1] == "0")
      nScissorOff = i;
  }
  EXPECT_GT(nScissorOff, nMinimap);
}

TEST_F(UIMinimapItem, NothingWithoutABakedTerrainOrASource)
{
  bTerrain = false;
  EXPECT_TRUE(DrawFrame().Calls("DrawPrimitiveUP").empty());
  Minimap::SetItemSource(nullptr);
  EXPECT_TRUE(DrawFrame().Calls("DrawPrimitiveUP").empty());
  EXPECT_EQ(nAsked, 1);
}

} // namespace
