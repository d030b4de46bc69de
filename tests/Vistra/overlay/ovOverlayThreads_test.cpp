// Overlays across threads: shapes queued from a script thread while the
// render thread draws and swaps, and code-renderable update passes on the
// game-logic thread beside draw passes on the render thread. Run under the
// thread checker too.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Corvel/os/osThread.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

// A mesh object whose points the "script" keeps replacing.
class MovingMesh final : public ICRObject
{
public:
  bool IsKindOf(const char* p) override { return std::string(p) == "Mesh"; }
  bool IsWaitingGC() override { return false; }
  bool IsVisible() override { return true; }
  bool HasParent() override { return false; }
  bool IsParentVisible() override { return true; }
  int32_t GetInt(const char* p) override { return std::string(p) == "prim_type" ? 2 : int32_t(0xFF00FF00); }
  bool GetBool(const char* p) override { return std::string(p) == "__points_update"; }
  std::string GetString(const char*, const char* pDefault) override { return pDefault; }
  void GetPoints(const char*, std::vector<Corvel::Point>& out) override
  {
    const int32_t n = 2 + (++m_nReads % 5);
    out.clear();
    for (int32_t i = 0; i < n; ++i)
      out.emplace_back(i * 100, m_nReads, 0);
  }
  void GetColors(std::vector<uint32_t>&) override {}
  void SetFalse(const char*) override {}
  Corvel::Point GetOffset() override { return Corvel::Point(0, 0, Corvel::InvalidZ); }
  void GetWorldMatrix(float m[16]) override { std::fill(m, m + 16, 0.0f); }
  Corvel::Point GetVisualPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetAxis() override { return Corvel::Point(0, 0, 4096); }
  int32_t GetAngle() override { return 0; }
  bool KeepsPointsOffMap() override { return true; }
  Corvel::Point GetMapSize() override { return Corvel::Point(0, 0, 0); }

private:
  int32_t m_nReads = 0;
};

TEST(OverlayThreads, QueuedShapesAndRenderablePassesOnTheirThreads)
{
  TestGr::GrRecorder rec;
  DelayedRenderer::SetRenderThread(Corvel::OS::GetCurrentThreadId());
  std::unique_ptr<ICodeRenderable> pMesh(CreateCodeRenderable(std::make_unique<MovingMesh>()));
  ASSERT_NE(pMesh, nullptr);
  std::atomic<bool> bDone{false};
  std::thread script([&] {
    const float c[3] = {0, 0, 0};
    for (int i = 0; i < 2000; ++i) {
      QueueDebugCross(c, 1, 0xFF0000FFu, true);
      UpdateCodeRenderables();
    }
    bDone = true;
  });
  CRView view;
  size_t uDrawn = 0;
  // Frames go on until the script thread is through, and two more after.
  for (int nAfter = 0; nAfter < 2;) {
    nAfter += bDone ? 1 : 0;
    DrawCodeRenderables(view);
    DelayedRenderer::Instance().Draw();
    DelayedRenderer::Instance().Swap();
    for (const TestGr::GrPrim& p : rec.prims) {
      // A draw sees one whole update: two to six points, all of one read.
      if (p.nKind == 2 && !p.vertices.empty()) {
        EXPECT_GE(p.vertices.size(), 2u);
        EXPECT_EQ(p.vertices.front().y, p.vertices.back().y);
      }
      uDrawn += p.vertices.size();
    }
    rec.prims.clear();
  }
  script.join();
  DelayedRenderer::Instance().Swap();
  DelayedRenderer::Instance().Swap();
  DelayedRenderer::SetRenderThread(0);
  EXPECT_GT(uDrawn, 0u);
}

} // namespace
