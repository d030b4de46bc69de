// The buffer wrappers with their live-buffer account, the dynamic vertex
// stack and the shared instance stream, over the null device (and, for the
// lock flags, over buffers that record how they were locked). Also built
// under the thread checker: the frame builder's wrappers (particle vertices)
// and the render thread's count in the same account.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "Vistra/device/vdBuffers.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reNullBufferFixture.h"

using namespace Vistra;
using namespace Vistra::vd3d;

// A null device the wrappers lock and bind through.
struct BufferFixture : Vistra::Test::NullBufferFixture
{
  // Returns a buffer that carries the creator's reference; the caller has to release it, whether
  // or not a wrapper is attached.
  IDirect3DVertexBuffer9* NewVertexBuffer(UINT uBytes, D3DPOOL pool = D3DPOOL_MANAGED)
  {
    IDirect3DVertexBuffer9* p = nullptr;
    EXPECT_EQ(pDevice->CreateVertexBuffer(uBytes, D3DUSAGE_WRITEONLY, 0, pool, &p, nullptr), S_OK);
    return p;
  }
};

namespace {

// Buffers that keep the arguments of their last lock.
template <typename I, typename Desc>
struct RecordingBuffer final : I
{
  // Lock hands out pointers into this storage, so the offsets used by the tests must stay below
  // 4096.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
  DWORD uUsage = 0;
  UINT uOffset = 0, uSize = 0;
  // Starts at a value that no test expects, so a lock that never reached the buffer shows up.
  DWORD uFlags = 0xFFFF;
  // Begins with the creator's reference, as a buffer made by a device does.
  int nRefs = 1;

  DWORD AddRef() override { return DWORD(++nRefs); }
  // Only counts and never deletes, since these buffers are local variables; reaching zero leaves
  // the object usable for another round.
  DWORD Release() override { return DWORD(--nRefs); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT o, UINT s, void** pp, DWORD f) override
  {
    uOffset = o;
    uSize = s;
    uFlags = f;
    *pp = bytes.data() + o;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  // Fills in the usage alone, from which the wrapper's lock flags follow; the other fields of the
  // description keep what they had.
  HRESULT GetDesc(Desc* pDesc) override
  {
    pDesc->Usage = uUsage;
    return S_OK;
  }
};
using RecordingVB = RecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using RecordingIB = RecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

} // namespace

// Follows one device buffer through two wrappers and the creator's release, watching the live
// count and bytes after each step.
TEST_F(BufferFixture, TheAccountCountsABufferOnceFromItsFirstWrapperToItsLastReference)
{
  // The account is shared by the whole process, so the checks look at the change since this point
  // and not at absolute values.
  BufferAccount before = VertexBufferAccount();
  IDirect3DVertexBuffer9* pBuffer = NewVertexBuffer(2000);
  auto live = [&] { return VertexBufferAccount().uLive - before.uLive; };
  auto bytes = [&] { return VertexBufferAccount().uLiveBytes - before.uLiveBytes; };
  {
    VertexBuffer first("first");
    first.Attach(pBuffer, 0, 100, 20);
    EXPECT_EQ(live(), 1u);
    EXPECT_EQ(bytes(), 2000u);
    {
      VertexBuffer second(first);
      EXPECT_EQ(pBuffer->AddRef(), 4u) << "creator, two wrappers and this call";
      // Gives back the reference that the check above took just to read the count.
      pBuffer->Release();
      EXPECT_EQ(live(), 1u) << "a second wrapper adds nothing";
    }
    pBuffer->Release(); // the creator lets go: the wrapper's is the last reference
    EXPECT_EQ(live(), 1u);
  }
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(bytes(), 0u);
  // The peak doesn't fall when buffers go, and other tests may have raised it further, hence at
  // least and not equal.
  EXPECT_GE(VertexBufferAccount().uPeakBytes, before.uLiveBytes + 2000u);
}

// Two threads, each with buffers of its own, bring them into the account and
// out again: no count is lost and the account ends where it started.
TEST_F(BufferFixture, WrappersOnTwoThreadsKeepOneAccount)
{
  const BufferAccount before = VertexBufferAccount();
  // Each thread runs this on a buffer of its own, so the account is all they share. The reference
  // count goes 1, 2, 1, 0 and back to 1 in a round, taking the buffer into the account and out
  // again 500 times.
  auto churn = [] {
    RecordingVB buffer;
    for (int i = 0; i < 500; ++i) {
      VertexBuffer wrapper("churn");
      wrapper.Attach(&buffer, 0, 10, 16); // beside the creator's: counted
      buffer.Release();                   // the wrapper's is the last reference
      wrapper.Release();                  // and leaves the account
      buffer.AddRef();                    // the creator's again, for the next round
    }
  };
  std::thread builder(churn);
  churn();
  builder.join();
  const BufferAccount after = VertexBufferAccount();
  EXPECT_EQ(after.uLive, before.uLive);
  EXPECT_EQ(after.uLiveBytes, before.uLiveBytes);
  // One attached range is 10 vertices of 16 bytes, 160 bytes, and at least one of them was live at
  // some time.
  EXPECT_GE(after.uPeakBytes, before.uLiveBytes + 160u);
}

// A range with no elements must still take and return its reference; otherwise the device buffer
// would leak.
TEST_F(BufferFixture, AnEmptyRangeStillLetsGoOfItsBuffer)
{
  // Taken before the buffers are made, so that the count at the end can be compared with it.
  size_t nObjects = pDevice->LiveObjects().size();
  IDirect3DVertexBuffer9* pBuffer = NewVertexBuffer(64);
  IndexBuffer indices;
  IDirect3DIndexBuffer9* pIndices = nullptr;
  ASSERT_EQ(pDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr), S_OK);
  {
    VertexBuffer empty;
    empty.Attach(pBuffer, 0, 0, 0);
    indices.Attach(pIndices, 0, 0);
    // With the creator's references gone, the wrappers' are the last ones. The vertex wrapper lets
    // go in its destructor at the end of the block, the index wrapper by an explicit Release after
    // it.
    pBuffer->Release();
    pIndices->Release();
  }
  indices.Release();
  EXPECT_EQ(pDevice->LiveObjects().size(), nObjects) << "no device buffer may outlive its wrappers";
}

// Index locks pass on the exact byte range, while vertex locks cover the whole buffer and only
// move the returned pointer.
TEST_F(BufferFixture, LocksAskForTheirRangeAndFlags)
{
  RecordingIB indexBuffer;
  {
    IndexBuffer indices;
    indices.Attach(&indexBuffer, 100, 50);
    // Counts become bytes at two per index: offset 100 + 5 * 2 = 110, size 10 * 2 = 20.
    uint8_t* p = static_cast<uint8_t*>(indices.Lock(5, 10, 0));
    EXPECT_EQ(indexBuffer.uOffset, 110u);
    EXPECT_EQ(indexBuffer.uSize, 20u);
    EXPECT_EQ(p, indexBuffer.bytes.data() + 110);
  }
  struct Case
  {
    DWORD uUsage;
    int nMode;
    DWORD uFlags;
  };
  // The mode matters only for dynamic buffers: 0 promises not to touch data in use and 1 discards
  // the old contents. Other buffers are locked without flags in either mode.
  const Case cases[] = {{0, 0, 0},
                        {0, 1, 0},
                        {D3DUSAGE_DYNAMIC, 0, D3DLOCK_NOOVERWRITE},
                        {D3DUSAGE_DYNAMIC, 1, D3DLOCK_DISCARD}};
  for (const Case& c : cases) {
    RecordingVB vertexBuffer;
    vertexBuffer.uUsage = c.uUsage;
    VertexBuffer vertices;
    vertices.Attach(&vertexBuffer, 64, 10, 12);
    uint8_t* p = static_cast<uint8_t*>(vertices.Lock(3, 1, c.nMode));
    EXPECT_EQ(vertexBuffer.uFlags, c.uFlags) << "usage " << c.uUsage << " mode " << c.nMode;
    // Both values are unsigned, so a sum of zero stands for offset 0 and size 0, which Direct3D
    // takes as the entire buffer.
    EXPECT_EQ(vertexBuffer.uOffset + vertexBuffer.uSize, 0u) << "the whole buffer";
    // The range starts at byte 64 and vertex 3 lies 3 * 12 = 36 bytes into it.
    EXPECT_EQ(p, vertexBuffer.bytes.data() + 64 + 36);
    vertices.Unlock();
  }
}

// Ranges are cut from one buffer in order and not reused singly; the position goes back to zero
// once none of them is live.
TEST_F(BufferFixture, TheStackHandsOutRangesInOrderAndStartsOverWhenAllAreBack)
{
  IDynVbStack* pStack = DynVBStack::Create(1000);
  ASSERT_NE(pStack, nullptr);
  auto& stack = static_cast<DynVBStack&>(*pStack);
  EXPECT_EQ(stack.Capacity(), 20000u);
  VertexBuffer all, one, stranger;
  // 1000 vertices of 20 bytes use up the 20000 bytes exactly, so the single vertex requested next
  // must fail.
  ASSERT_TRUE(stack.Allocate(all, 1000, 20));
  EXPECT_EQ(all.GetOffset(), 0u);
  EXPECT_EQ(all.GetDeviceBuffer(), stack.GetBackingBuffer().GetDeviceBuffer());
  EXPECT_FALSE(stack.Allocate(one, 1, 20));
  EXPECT_EQ(one.GetDeviceBuffer(), nullptr);
  // This wrapper never got a range from the stack, so neither the live count nor the used bytes
  // may move.
  stack.ReleaseRange(stranger);
  EXPECT_EQ(stack.GetLiveAllocations(), 1u) << "an unknown range changes nothing";
  EXPECT_EQ(stack.UsedBytes(), 20000u);
  // Releasing the wrapper reports to its stack; as this was the only live range, the next one
  // starts at offset 0 again.
  all.Release();
  EXPECT_EQ(stack.GetLiveAllocations(), 0u);
  ASSERT_TRUE(stack.Allocate(one, 1, 12));
  ASSERT_TRUE(stack.Allocate(all, 2, 20));
  EXPECT_EQ(one.GetOffset(), 0u);
  EXPECT_EQ(all.GetOffset(), 12u) << "ranges follow one another, unaligned";
  // Both ranges are still held here. The stack has to clear their manager, or their later release
  // would call into a deleted object.
  delete pStack;
  EXPECT_EQ(all.GetManager(), nullptr) << "a range may outlive its stack";
}

TEST_F(BufferFixture, ALostStackTakesItsRangesAwayAndComesBackTheSameSize)
{
  IDynVbStack* pStack = DynVBStack::Create(500);
  ASSERT_NE(pStack, nullptr);
  auto& stack = static_cast<DynVBStack&>(*pStack);
  VertexBuffer a, b;
  ASSERT_TRUE(stack.Allocate(a, 10, 20));
  ASSERT_TRUE(stack.Allocate(b, 10, 40));
  // Drops the backing buffer and detaches the ranges still out, so neither wrapper keeps a device
  // buffer or a manager.
  stack.OnDeviceLost();
  EXPECT_EQ(stack.GetBackingBuffer().GetDeviceBuffer(), nullptr);
  EXPECT_EQ(a.GetDeviceBuffer(), nullptr);
  EXPECT_EQ(b.GetManager(), nullptr);
  EXPECT_FALSE(stack.Allocate(a, 1, 20)) << "no buffer until the restore";
  ASSERT_TRUE(stack.OnDeviceRestore(2));
  // The size asked for at creation is kept, 500 * 20 = 10000 bytes, and all of it is free since
  // the old ranges are gone.
  EXPECT_EQ(stack.Capacity(), 10000u);
  EXPECT_EQ(stack.FreeBytes(), 10000u);
  D3DVERTEXBUFFER_DESC desc;
  stack.GetBackingBuffer().GetDeviceBuffer()->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 10000u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  delete pStack;
}

TEST_F(BufferFixture, AStackWithoutABufferIsReportedAndNotMade)
{
  Corvel::Test::ScopedLogCapture log;
  VertexBuffer::SetDevice(nullptr);
  EXPECT_EQ(DynVBStack::Create(100), nullptr);
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  // 100 vertices make 2000 bytes; the message gives whole kilobytes, rounded down to 1.
  EXPECT_EQ(log.Count("Failed to allocate MANAGED WRITEONLY vertex buffer (1 Kb)"), 1u) << log.Text();
}

// Checks the numbers in the shared stream, its binding to stream 1, and that a device reset brings
// the same contents back.
TEST_F(BufferFixture, TheInstanceStreamCountsUpAndSurvivesAReset)
{
  CreateInstanceBuffer(40);
  InstanceBuffer* pInstances = GetInstanceBuffer();
  ASSERT_NE(pInstances, nullptr);
  // The lambda returns nothing so that ASSERT can be used in it; a failure leaves the lambda, not
  // the test.
  auto checkBytes = [&] {
    auto* pBuffer = static_cast<DeviceVertexBuffer*>(pInstances->Buffer().GetDeviceBuffer());
    ASSERT_NE(pBuffer, nullptr);
    // 40 entries of 4 bytes; the first two bytes of each hold its index, which is what the loop
    // reads back.
    ASSERT_EQ(pBuffer->Length(), 160u);
    for (uint16_t i = 0; i < 40; ++i) {
      uint16_t uValue = 0;
      std::memcpy(&uValue, pBuffer->Bytes().data() + i * 4, 2);
      ASSERT_EQ(uValue, i);
    }
  };
  checkBytes();
  pInstances->Activate();
  IDirect3DVertexBuffer9* pBound = nullptr;
  UINT uOffset = 9, uStride = 0;
  pDevice->GetStreamSource(1, &pBound, &uOffset, &uStride);
  EXPECT_EQ(pBound, pInstances->Buffer().GetDeviceBuffer());
  EXPECT_EQ(uStride, 4u);
  // GetStreamSource added a reference. This release and the unbinding below are both needed before
  // the Reset, which fails while a DEFAULT buffer is still alive.
  pBound->Release();
  pDevice->SetStreamSource(1, nullptr, 0, 0);
  // Lost, the DEFAULT buffer is gone with the wrapper's reference, so the Reset goes through.
  pInstances->OnDeviceLost();
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = params.BackBufferHeight = 16;
  EXPECT_EQ(pDevice->Reset(&params), S_OK);
  EXPECT_TRUE(pInstances->OnDeviceRestore(2));
  // The restored buffer is a new one, so the numbers must have been written again.
  checkBytes();
  DestroyInstanceBuffer();
  EXPECT_EQ(GetInstanceBuffer(), nullptr);
}
