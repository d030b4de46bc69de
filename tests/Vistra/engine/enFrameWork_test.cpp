// Buffer uploads handed to the render thread by parity, the mesh loaders'
// uploader, and the default-pool buffer creation with its reports; over the
// recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/frame/frLutTexture.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

class FrameWorkTest : public ::testing::Test
{
protected:
  std::unique_ptr<RenderDevice> pDevice;
  VertexBuffer vb;
  IndexBuffer ib;

  void SetUp() override
  {
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetBackend({[] { return Direct3DCreate9Null(DeviceConfig()); }, {}, {}});
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(256, 256, pDevice.get(), 0x8, 60));
    ASSERT_TRUE(CreateDefaultVertexBuffer(vb, 8, 4, 0, __FILE__, __LINE__, D3DPOOL_MANAGED));
    ASSERT_TRUE(CreateDefaultIndexBuffer(ib, 0, __FILE__, __LINE__, D3DPOOL_MANAGED, 8));
    ClearFrameWork(true);
  }
  void TearDown() override
  {
    ClearFrameWork(true);
    vb.Release();
    ib.Release();
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::ClearResourceFailure();
  }
  std::vector<uint32_t> Vertices()
  {
    std::vector<uint32_t> out(8);
    void* p = nullptr;
    EXPECT_EQ(vb.GetDeviceBuffer()->Lock(0, 32, &p, 0), S_OK);
    std::memcpy(out.data(), p, 32);
    vb.GetDeviceBuffer()->Unlock();
    return out;
  }
  std::vector<uint16_t> Indices()
  {
    std::vector<uint16_t> out(8);
    std::memcpy(out.data(), ib.Lock(0, 8, 0), 16);
    ib.Unlock();
    return out;
  }
  // The render thread's turn: flip, then the previous parity's uploads.
  static void FlipAndCommit()
  {
    FlipFrameParity();
    CommitBufferUploads(false);
  }
};

TEST_F(FrameWorkTest, QueuedUploadsCopyTheDataAndLandAfterTheFlip)
{
  uint32_t data[2] = {0x11111111u, 0x22222222u};
  QueueBufferUpload(&vb, 3, 0, 2, data, kUploadCopy, false);
  uint16_t indices[4] = {1, 2, 3, 4};
  QueueIndexUpload(&ib, 4, indices, false);
  data[0] = indices[0] = 0; // the queue holds its own copies
  EXPECT_EQ(GetBufferUploadCount(), 2);
  CommitBufferUploads(false); // the current parity is still being filled
  EXPECT_EQ(Vertices()[3], 0u);
  FlipAndCommit();
  std::vector<uint32_t> v = Vertices();
  EXPECT_EQ(v[3], 0x11111111u);
  EXPECT_EQ(v[4], 0x22222222u);
  EXPECT_EQ(Indices(), (std::vector<uint16_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(GetBufferUploadCount(), 0);
}

TEST_F(FrameWorkTest, ImmediateUploadWritesFromTheCallersDataWithoutACopy)
{
  // On the stack: a copy freed or the caller's data freed would show under the sanitizer.
  uint32_t data[1] = {0xABCDEF01u};
  QueueBufferUpload(&vb, 7, 0, 1, data, kUploadCopy, true);
  EXPECT_EQ(Vertices()[7], 0xABCDEF01u);
  EXPECT_EQ(GetBufferUploadCount(), 0);
  uint16_t indices[2] = {9, 8};
  QueueIndexUpload(&ib, 2, indices, true);
  EXPECT_EQ(Indices()[1], 8u);
}

TEST_F(FrameWorkTest, ClearingAndTruncatingDropCopiesUnwritten)
{
  uint32_t data[2] = {5, 6};
  QueueBufferUpload(&vb, 0, 0, 2, data, kUploadCopy, false);
  FlipFrameParity();
  QueueBufferUpload(&vb, 2, 0, 2, data, kUploadCopy, false);
  ClearFrameWork(true);
  EXPECT_EQ(Vertices(), std::vector<uint32_t>(8, 0u));
  EXPECT_FALSE(HasFrameWork());

  QueueBufferUpload(&vb, 0, 0, 1, data, kUploadCopy, false);
  int32_t nMark = GetBufferUploadCount();
  QueueBufferUpload(&vb, 1, 0, 1, data, kUploadCopy, false);
  TruncateBufferUploads(GetBufferUploadCount());
  EXPECT_EQ(GetBufferUploadCount(), 2);
  TruncateBufferUploads(nMark); // a failed load takes back what it queued
  EXPECT_EQ(GetBufferUploadCount(), 1);
  TruncateBufferUploads(0);
  EXPECT_EQ(GetBufferUploadCount(), 0);
  FlipAndCommit();
  EXPECT_EQ(Vertices(), std::vector<uint32_t>(8, 0u));
}

// The uploader the engine gives the mesh loaders. On the builder's side a
// load that fails takes back what it queued; on the render thread a load
// writes at once, and one that fails leaves the builder's queue as it is,
// whatever the builder queued meanwhile.
TEST_F(FrameWorkTest, AMeshLoadThatFailsTakesBackOnlyWhatItQueued)
{
  static bool s_bRenderThread = false;
  const MeshUploader up = FrameMeshUploader([] { return s_bRenderThread; });
  uint32_t uMark = up.pfnMark();
  up.pfnVertices(vb, std::vector<uint8_t>(8, 1));
  up.pfnIndices(ib, std::vector<uint16_t>{1, 2}.data(), 2);
  EXPECT_EQ(GetBufferUploadCount(), 2);
  up.pfnDiscardSince(uMark);
  EXPECT_EQ(GetBufferUploadCount(), 0) << "the builder's failed load";

  s_bRenderThread = true;
  uMark = up.pfnMark();
  up.pfnVertices(vb, std::vector<uint8_t>(4, 9));
  EXPECT_EQ(Vertices()[0], 0x09090909u) << "written at once";
  uint32_t data[1] = {7};
  QueueBufferUpload(&vb, 1, 0, 1, data, kUploadCopy, false); // the builder, meanwhile
  up.pfnDiscardSince(uMark);
  EXPECT_EQ(GetBufferUploadCount(), 1) << "the render thread's failed load dropped the builder's upload";
  FrameMeshUploader(nullptr);
}

// The same with real threads: the render thread's loads fail over and over
// while the builder's meshes queue their uploads.
TEST_F(FrameWorkTest, TheRenderThreadsFailedLoadsLeaveTheBuildersUploads)
{
  static std::atomic<std::thread::id> s_Render;
  const MeshUploader up = FrameMeshUploader([] { return std::this_thread::get_id() == s_Render.load(); });
  constexpr int kUploads = 2000;
  std::atomic<bool> bBuilt{false};
  std::thread render([&] {
    s_Render = std::this_thread::get_id();
    while (!bBuilt.load())
      up.pfnDiscardSince(up.pfnMark());
  });
  while (s_Render.load() == std::thread::id())
    std::this_thread::yield();
  for (int i = 0; i < kUploads; ++i)
    up.pfnVertices(vb, std::vector<uint8_t>(4, uint8_t(i)));
  bBuilt = true;
  render.join();
  EXPECT_EQ(GetBufferUploadCount(), kUploads);
  s_Render = std::thread::id();
  FrameMeshUploader(nullptr);
}

TEST_F(FrameWorkTest, RenderObjectListsFollowTheParity)
{
  int a = 0, b = 0;
  QueueRenderObjectRelease(&a);
  EXPECT_TRUE(IsRenderObjectQueuedForRelease(&a));
  EXPECT_FALSE(IsRenderObjectQueuedForRelease(&b));
  EXPECT_TRUE(HasFrameWork());
  FlipFrameParity();
  EXPECT_FALSE(IsRenderObjectQueuedForRelease(&a));
  EXPECT_FALSE(HasFrameWork());
  QueueObjectDirty(nullptr); // ignored
  EXPECT_FALSE(HasFrameWork());
  QueueObjectNotify(&b);
  EXPECT_TRUE(HasFrameWork());
}

TEST_F(FrameWorkTest, DefaultPoolCreationIsReportedOnRequest)
{
  Pelgin::Var::vistra::ReportDefaultPool.Set(1);
  Corvel::Test::ScopedLogCapture log;
  VertexBuffer managed, deflt;
  EXPECT_TRUE(CreateDefaultVertexBuffer(managed, 4, 16, 0x8, "mesh.cpp", 12, D3DPOOL_MANAGED));
  EXPECT_EQ(log.Count("creating DEFAULT"), 0u);
  EXPECT_TRUE(CreateDefaultVertexBuffer(deflt, 4, 16, 0x8, "mesh.cpp", 13, D3DPOOL_DEFAULT));
  EXPECT_EQ(log.Count("mesh.cpp(13): creating DEFAULT vertex buffer"), 1u);
  Pelgin::Var::vistra::ReportDefaultPool.Set(0);
  managed.Release();
  deflt.Release();
}

TEST(DefaultBuffers, RefusedIndexBufferReportsItsSizeAndSetsTheFailureFlag)
{
  RenderDevice::ClearResourceFailure();
  Corvel::Test::ScopedLogCapture log;
  IndexBuffer ib;
  EXPECT_FALSE(CreateDefaultIndexBuffer(ib, 0x208, "terrain.cpp", 40, D3DPOOL_DEFAULT, 4096));
  EXPECT_EQ(log.Count("terrain.cpp(40): Failed to allocate DEFAULT DYNAMIC+WRITEONLY index buffer (8 Kb)"), 1u);
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  RenderDevice::ClearResourceFailure();
  const std::pair<uint32_t, const char*> pools[] = {{0, "DEFAULT"}, {1, "MANAGED"}, {2, "SYSTEMMEM"}, {3, "UNKNOWN POOL"}};
  for (auto [uPool, pName] : pools)
    EXPECT_STREQ(GetPoolName(uPool), pName);
  EXPECT_STREQ(GetUsageName(0x10), "");
}

} // namespace

namespace {

// A store whose records never load: only the pending request matters here.
struct IdleLutStore : ILutTextureStore
{
  int32_t CreateRecord(const char*) override { return 0; }
  bool IsLoading(int32_t) override { return false; }
  void FinishLoad(int32_t) override {}
  const char* Reload(int32_t, const char*) override { return nullptr; }
  void PollLoad(int32_t) override {}
  bool HasDeviceTexture(int32_t) override { return false; }
};

bool NotRenderThread() { return false; }

} // namespace

// A look-up table asked for off the render thread waits as frame work; only
// a full discard drops it, and an unhooked table no longer counts.
TEST_F(FrameWorkTest, PendingLookUpTableIsFrameWork)
{
  IdleLutStore store;
  LutTextures lut(store, &NotRenderThread);
  SetFrameWorkLut(&lut);
  // Notifications outlive a clear: whatever earlier cases left stays the baseline.
  const bool bOther = HasFrameWork();
  lut.RequestLutTexture("grade.dds");
  EXPECT_TRUE(HasFrameWork());
  ClearFrameWork(false);
  EXPECT_TRUE(lut.HasPendingName());
  ClearFrameWork(true);
  EXPECT_FALSE(lut.HasPendingName());
  EXPECT_EQ(HasFrameWork(), bOther);
  lut.RequestLutTexture("grade.dds");
  SetFrameWorkLut(nullptr);
  EXPECT_EQ(HasFrameWork(), bOther);
}
