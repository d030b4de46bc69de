// The UI draw pass on the recorder: what reaches the device for runs, quads
// and masks, blend modes, clamped runs and the recovery after a device reset.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/ui/uiLayerData.h"
#include "tests/Vistra/render/reEffectFolder.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using namespace Vistra::vd3d;
using Vistra::Test::Rect;

struct UIDraw : Vistra::Test::TracedEffectFixture
{
  void SetUp() override
  {
    UIL::Done();
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "ui_draw", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Start(128, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    UIL::Init();
  }
  void TearDown() override
  {
    UIL::Done();
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
  // The trace written since the mark.
  std::string Since(size_t uMark) const { return pTracer->Text().substr(uMark); }
  size_t Mark() const { return pTracer->Text().size(); }
};

// The names the trace gives objects created by calls matching the pattern.
std::vector<std::string> Created(const std::string& trace, const std::string& pattern)
{
  std::vector<std::string> names;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), re); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST_F(UIDraw, ResetRecreatesBufferAndAtlasBeforeDrawing)
{
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::AddLine({0, 0}, {5, 5}, 0xFFFFFFFFu, 0);
  UIL::RenderFrame();
  EXPECT_NE(pTracer->Text().find("DrawPrimitive TRIANGLELIST 0 2"), std::string::npos);
  // The atlas is a default-pool target: a reset succeeds only once it is gone.
  ASSERT_TRUE(pDevice->Reset());
  size_t uMark = Mark();
  UIL::RenderFrame();
  std::string trace = Since(uMark);
  auto atlases = Created(trace, "CreateTexture (tex[0-9]+) [^\n]*RENDERTARGET");
  auto buffers = Created(trace, "CreateVertexBuffer (vb[0-9]+) ");
  ASSERT_EQ(atlases.size(), 1u) << trace;
  ASSERT_EQ(buffers.size(), 1u) << trace;
  size_t uFirstDraw = trace.find("DrawPrimitive");
  ASSERT_NE(uFirstDraw, std::string::npos);
  EXPECT_LT(trace.find("CreateVertexBuffer"), uFirstDraw);
  for (const std::string& bound : Created(trace, "SetStreamSource 0 ([a-z0-9]+) "))
    EXPECT_EQ(bound, buffers[0]);
  for (const std::string& bound : Created(trace, "fx1.SetTexture tex[a-z0-9]* ([a-z0-9]+)"))
    EXPECT_EQ(bound, atlases[0]);
  EXPECT_NE(trace.find("DrawPrimitive LINELIST 6 1"), std::string::npos);
}

TEST_F(UIDraw, BlendModesSetTheDestinationBlendOrKeepIt)
{
  UIL::State().nBlend = 2;
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::State().nBlend = 3;
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  size_t uMark = Mark();
  UIL::RenderFrame();
  std::string trace = Since(uMark);
  // The recorder lists changes only: the leading disable-mask item keeps the
  // device's normal blending, the additive run sets ONE, and mode 3 leaves
  // ONE in place for the second run.
  EXPECT_EQ(Created(trace, "SetRenderState DESTBLEND ([A-Z]+)"), std::vector<std::string>{"ONE"});
  EXPECT_EQ(Created(trace, "DrawPrimitive TRIANGLELIST ([0-9]+) 2").size(), 2u);
}

TEST_F(UIDraw, LineRunOfFiveVerticesDrawsTwoLines)
{
  for (int i = 0; i < 3; ++i)
    UIL::AddLine({0, i}, {9, i}, 0xFFFFFFFFu, 0);
  UIL::BuildVertices();
  UIL::DrawItem& run = UIL::Data().items.back();
  ASSERT_EQ(run.nType, UIL::kItemLines);
  run.uVertexCount = 5;
  size_t uMark = Mark();
  UIL::DrawItems();
  EXPECT_NE(Since(uMark).find("DrawPrimitive LINELIST 0 2"), std::string::npos) << Since(uMark);
}

TEST_F(UIDraw, RunsAreCutAtACapacityThatMayNotGrow)
{
  Pelgin::Var::vistra::UIL_DoGrow.Set(0);
  Pelgin::Var::vistra::UIL_NumVertices.Set(0);
  Pelgin::Var::config::Developer.Set(0);
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::RenderFrame();
  ASSERT_EQ(UIL::GetVertexCapacity(), 6u + 1024u);
  for (int i = 0; i < 200; ++i)
    UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  size_t uMark = Mark();
  UIL::RenderFrame();
  Pelgin::Var::vistra::UIL_DoGrow.Set(1);
  Pelgin::Var::vistra::UIL_NumVertices.Set(1024);
  EXPECT_EQ(UIL::GetVertexCapacity(), 1030u);
  EXPECT_NE(Since(uMark).find("DrawPrimitive TRIANGLELIST 0 343"), std::string::npos);
  EXPECT_EQ(Since(uMark).find("CreateVertexBuffer"), std::string::npos);
}

TEST_F(UIDraw, MasksGetAStencilWhereTheTargetHasNone)
{
  UIL::BeginMask();
  UIL::AddTriangle({0, 0}, {20, 0}, {0, 20}, 0xFFFFFFFFu, 0);
  UIL::EndMask();
  UIL::AddSolidRect(Rect(0, 0, 30, 30), 0xFFFFFFFFu, 0);
  UIL::DisableMask();
  size_t uMark = Mark();
  UIL::RenderFrame();
  std::string trace = Since(uMark);
  EXPECT_NE(trace.find("CreateDepthStencilSurface"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Clear STENCIL"), std::string::npos);
  EXPECT_EQ(trace.find("INVALIDCALL"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SetRenderState STENCILFUNC EQUAL"), std::string::npos);
  // The surface is a default-pool object: the next reset needs it gone.
  EXPECT_TRUE(pDevice->Reset());
}

TEST_F(UIDraw, FlushRenewsTheAtlasOnTheRenderThreadsNextFrame)
{
  UIL::AddSolidRect(Rect(0, 0, 10, 10), 0xFFFFFFFFu, 0);
  UIL::RenderFrame();
  UIL::RequestCacheFlush();
  UIL::Invalidate();
  size_t uMark = Mark();
  UIL::Update(); // the script thread's rebuild touches no device object
  EXPECT_EQ(Since(uMark), "");
  UIL::RenderFrame();
  std::string trace = Since(uMark);
  EXPECT_EQ(Created(trace, "CreateTexture (tex[0-9]+) [^\n]*RENDERTARGET").size(), 1u) << trace;
}

TEST_F(UIDraw, QuadsDrawFromMemoryWithTheirPassAndNothingWithoutATexture)
{
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
            S_OK);
  UIL::SecondTexture wrapped;
  wrapped.m_bEngineTexture = 1; // no handle: the whole atlas
  wrapped.m_nMode = 0;
  UIL::Data().seconds.push_back(wrapped);
  UIL::Command withSecond;
  withSecond.m_nKind = UIL::kTexture;
  withSecond.m_nSecondTex = 0;
  UIL::Data().commands.push_back(withSecond);
  UIL::DrawItem quad;
  quad.nType = UIL::kItemQuad;
  quad.dest = Rect(4, 4, 20, 20);
  quad.clip = Rect(0, 0, 128, 64);
  quad.src = Rect(0, 0, 16, 16);
  quad.nTexWidth = quad.nTexHeight = 16;
  quad.pTexture = pTexture;
  quad.uColor = 0xFFFFFFFFu;
  UIL::DrawItem empty = quad;
  empty.pTexture = nullptr;
  UIL::DrawItem masked = quad;
  masked.pCommand = &UIL::Data().commands.back();
  UIL::DrawItem outside = quad;
  outside.dest = Rect(200, 4, 220, 20);
  UIL::Data().items = {quad, empty, masked, outside};
  size_t uMark = Mark();
  UIL::DrawItems();
  std::string trace = Since(uMark);
  // Two quads drawn (the one without a texture and the one outside its clip draw nothing):
  // the plain one through the clamping pass, the wrapped second texture through pass 1.
  EXPECT_EQ(Created(trace, "DrawPrimitiveUP (TRIANGLESTRIP) 2").size(), 2u) << trace;
  EXPECT_EQ(Created(trace, "fx1.BeginPass ([0-9]) ").size(), 2u);
  EXPECT_NE(trace.find("fx1.BeginPass 1 wrap"), std::string::npos) << trace;
  EXPECT_NE(trace.find("fx1.SetTexture tex2wrap"), std::string::npos);
  UIL::Data().items.clear();
  UIL::Data().commands.clear();
  UIL::Data().seconds.clear();
  pTexture->Release();
}
