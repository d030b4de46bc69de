// Overlays across threads: shapes queued from a script thread while the
// render thread draws and swaps, code-renderable update passes on the
// game-logic thread beside draw passes on the render thread, and labels the
// frame builder destroys while the render thread draws. Run under the
// thread checker too.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "Corvel/os/osThread.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

// An object standing visible at the origin, with no parent, colours or
// offset; the kinds below say what they are and what they hold.
class StillObject : public ICRObject
{
public:
  bool IsWaitingGC() override { return false; }
  bool IsVisible() override { return true; }
  bool HasParent() override { return false; }
  bool IsParentVisible() override { return true; }
  void GetColors(std::vector<uint32_t>&) override {}
  void SetFalse(const char*) override {}
  Corvel::Point GetOffset() override { return Corvel::Point(0, 0, Corvel::InvalidZ); }
  void GetWorldMatrix(float m[16]) override { std::fill(m, m + 16, 0.0f); }
  Corvel::Point GetVisualPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetAxis() override { return Corvel::Point(0, 0, 4096); }
  int32_t GetAngle() override { return 0; }
  Corvel::Point GetMapSize() override { return Corvel::Point(0, 0, 0); }
};

// A mesh object whose points the "script" keeps replacing.
class MovingMesh final : public StillObject
{
public:
  bool IsKindOf(const char* p) override { return std::string(p) == "Mesh"; }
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
  bool KeepsPointsOffMap() override { return true; }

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

// A label's object: visible at the origin, its text and font the defaults'.
class LabelledObject final : public StillObject
{
public:
  bool IsKindOf(const char* p) override { return std::string(p) == "Text"; }
  int32_t GetInt(const char*) override { return -1; }
  bool GetBool(const char*) override { return false; }
  std::string GetString(const char* p, const char* pDefault) override
  {
    return std::string(p) == "text" ? "Worker" : pDefault;
  }
  void GetPoints(const char*, std::vector<Corvel::Point>&) override {}
  bool KeepsPointsOffMap() override { return false; }
};

// Glyphs of 8 x 10 pixels that leave the buffer as it is.
class BlankFace final : public IFontFace
{
public:
  bool Init(FontDesc&) override { return true; }
  Corvel::Box Measure(const char* pText, int32_t*, int32_t*) override
  {
    return Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ),
                       Corvel::Point(8 * int32_t(std::strlen(pText)), 10, Corvel::InvalidZ));
  }
  void Render(const char*, uint32_t*, int32_t, int32_t) override {}
  bool HasGlyphs(const char*) override { return true; }
};

// A label texture that notes the thread of each release.
class NotedTexture final : public vd3d::IDirect3DTexture9
{
public:
  NotedTexture(int32_t nWidth, int32_t nHeight) : m_Pixels(size_t(nWidth) * size_t(nHeight)), m_nWidth(nWidth) {}
  vd3d::DWORD AddRef() override { return ++m_nRefs; }
  vd3d::DWORD Release() override
  {
    releasers.push_back(std::this_thread::get_id());
    return --m_nRefs;
  }
  vd3d::D3DRESOURCETYPE GetType() override { return vd3d::D3DRTYPE_TEXTURE; }
  vd3d::DWORD GetLevelCount() override { return 1; }
  vd3d::HRESULT GetLevelDesc(vd3d::UINT, vd3d::D3DSURFACE_DESC*) override { return vd3d::D3DERR_INVALIDCALL; }
  vd3d::HRESULT GetSurfaceLevel(vd3d::UINT, vd3d::IDirect3DSurface9**) override { return vd3d::D3DERR_INVALIDCALL; }
  vd3d::HRESULT LockRect(vd3d::UINT, vd3d::D3DLOCKED_RECT* pLocked, const vd3d::RECT*, vd3d::DWORD) override
  {
    pLocked->Pitch = m_nWidth * 4;
    pLocked->pBits = m_Pixels.data();
    return vd3d::S_OK;
  }
  vd3d::HRESULT UnlockRect(vd3d::UINT) override { return vd3d::S_OK; }
  vd3d::HRESULT AddDirtyRect(const vd3d::RECT*) override { return vd3d::S_OK; }

  std::vector<std::thread::id> releasers;

private:
  std::vector<uint32_t> m_Pixels;
  int32_t m_nWidth;
  int32_t m_nRefs = 1;
};

// Makes noted textures; without the billboard effect nothing is drawn.
class NotingPainter final : public ICRPainter
{
public:
  NotingPainter() { SetCRPainter(this); }
  ~NotingPainter() override { SetCRPainter(nullptr); }
  bool Begin() override { return false; }
  void RestartPass() override {}
  void End() override {}
  void SetImage(vd3d::IDirect3DBaseTexture9*) override {}
  void SetPosition(const float*) override {}
  void SetColor(const float*) override {}
  void Commit() override {}
  bool GetZEnable() override { return true; }
  void SetZEnable(bool) override {}
  vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string&) override { return nullptr; }
  vd3d::IDirect3DTexture9* CreateTexture(int32_t nWidth, int32_t nHeight) override
  {
    textures.push_back(std::make_unique<NotedTexture>(nWidth, nHeight));
    return textures.back().get();
  }
  IFontFace* GetFace(const std::string&) override { return &face; }

  std::vector<std::unique_ptr<NotedTexture>> textures;
  BlankFace face;
};

// Objects leave the world: the frame builder destroys their labels while the
// render thread draws, and each label's texture goes once, on the render thread.
TEST(OverlayThreads, LabelsTheBuilderDestroysLetTheirTexturesGoOnTheRenderThread)
{
  NotingPainter painter;
  std::vector<ICodeRenderable*> labels;
  for (int i = 0; i < 8; ++i)
    labels.push_back(CreateCodeRenderable(std::make_unique<LabelledObject>()));
  UpdateCodeRenderables();
  CRView view;
  view.nWidth = view.nHeight = 64;
  DrawCodeRenderables(view);
  ASSERT_EQ(painter.textures.size(), labels.size());
  std::atomic<bool> bDone{false};
  std::thread builder([&] {
    for (ICodeRenderable* p : labels)
      DestroyCodeRenderable(p);
    bDone = true;
  });
  // Frames go on until the builder is through, and one more after.
  for (bool bLast = false; !bLast;) {
    bLast = bDone.load();
    DrawCodeRenderables(view);
  }
  builder.join();
  for (const std::unique_ptr<NotedTexture>& p : painter.textures) {
    ASSERT_EQ(p->releasers.size(), 1u);
    EXPECT_EQ(p->releasers[0], std::this_thread::get_id());
  }
}

} // namespace
