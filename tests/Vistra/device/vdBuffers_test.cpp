// Vertex and index buffers on the recorder: locks, the budget and Reset,
// stream state with its frequencies, and the draws' checks and records.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testLogCapture.h"
#include "Vistra/device/vdTrace.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// A pre-transformed triangle in a MANAGED buffer and indices 0, 1, 2 (twice).
struct Geometry
{
  // Owned by this struct: the constructor's create call gives the one reference and the destructor
  // gives it back.
  IDirect3DVertexBuffer9* pVertices = nullptr;
  IDirect3DIndexBuffer9* pIndices = nullptr;

  // Fills both buffers through a lock of the whole range (offset 0, size 0). EXPECT is used
  // because GoogleTest's ASSERT macros return from the function and cannot stand in a constructor.
  explicit Geometry(IDirect3DDevice9& d)
  {
    // Three vertices of 24 bytes make a buffer of 72 bytes, so one triangle from vertex 0 uses all
    // of it and a start at vertex 1 already runs past the end.
    const QuadVertex v[3] = {{0, 0, 0, 1, 0, 0}, {16, 0, 0, 1, 0, 0}, {0, 16, 0, 1, 0, 0}};
    // Six 16-bit indices take 12 bytes. The second triangle lets a draw start at index 3 and still
    // fit.
    const uint16_t i[6] = {0, 1, 2, 0, 1, 2};
    EXPECT_EQ(d.CreateVertexBuffer(sizeof v, 0, 0, D3DPOOL_MANAGED, &pVertices, nullptr), S_OK);
    EXPECT_EQ(d.CreateIndexBuffer(sizeof i, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr), S_OK);
    void* p = nullptr;
    pVertices->Lock(0, 0, &p, 0);
    std::memcpy(p, v, sizeof v);
    pVertices->Unlock();
    pIndices->Lock(0, 0, &p, 0);
    std::memcpy(p, i, sizeof i);
    pIndices->Unlock();
  }
  // Gives back the only references the struct took, so it must run while the device is still
  // there: declare a Geometry after the device, or in an inner scope.
  ~Geometry()
  {
    pVertices->Release();
    pIndices->Release();
  }
  // The vertex format and the stride must both agree with QuadVertex. Only stream 0 is set;
  // whatever other streams hold stays as it was.
  void Bind(IDirect3DDevice9& d)
  {
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d.SetStreamSource(0, pVertices, 0, sizeof(QuadVertex));
    d.SetIndices(pIndices);
  }
};

} // namespace

// One 100-byte buffer serves the whole test: nested locks, range checks, the description, and last
// a release under a lock. That order matters, because the final unlock ends the buffer's life.
TEST(DeviceBuffers, LocksCoverTheirRangeAndNest)
{
  DevicePtr device = MakeNull();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(100, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &pBuffer,
                                       nullptr),
            S_OK);
  void* pWhole = nullptr;
  void* pPart = nullptr;
  // Offset 0 with size 0 asks for the whole buffer, so pWhole is the base address the later
  // pointers are measured against.
  ASSERT_EQ(pBuffer->Lock(0, 0, &pWhole, D3DLOCK_DISCARD), S_OK);
  ASSERT_EQ(pBuffer->Lock(8, 4, &pPart, 0), S_OK) << "locks nest";
  EXPECT_EQ(pPart, static_cast<uint8_t*>(pWhole) + 8);
  // Written through the outer lock while both are open, at byte 40, which is read again after a
  // new lock further down.
  static_cast<uint8_t*>(pWhole)[40] = 0xAB;
  // Two locks need two unlocks; the third finds none open and is refused.
  ASSERT_EQ(pBuffer->Unlock(), S_OK);
  ASSERT_EQ(pBuffer->Unlock(), S_OK);
  EXPECT_EQ(pBuffer->Unlock(), D3DERR_INVALIDCALL) << "more unlocks than locks";
  // 40 + 60 = 100 ends exactly at the buffer's last byte, the longest range allowed from that
  // offset.
  ASSERT_EQ(pBuffer->Lock(40, 60, &pPart, D3DLOCK_NOOVERWRITE), S_OK);
  // Comparing with the pointer of an earlier lock checks that the storage stays at one address
  // between locks.
  EXPECT_EQ(pPart, static_cast<uint8_t*>(pWhole) + 40);
  EXPECT_EQ(*static_cast<uint8_t*>(pPart), 0xAB) << "NOOVERWRITE keeps what was written";
  pBuffer->Unlock();
  struct Range
  {
    UINT uOffset, uSize;
  };
  // 40 + 61 and 100 + 1 both reach 101, one byte too far. Offset 101 with size 0 is refused too,
  // so size 0 does not excuse an offset past the end.
  for (Range r : {Range{40, 61}, Range{101, 0}, Range{100, 1}}) {
    EXPECT_EQ(pBuffer->Lock(r.uOffset, r.uSize, &pPart, 0), D3DERR_INVALIDCALL) << r.uOffset << "+" << r.uSize;
    // The lock before this loop left pPart set, so null here means that the refused call cleared
    // it.
    EXPECT_EQ(pPart, nullptr);
  }
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(pBuffer->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Size, 100u);
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  // Released while locked, the buffer keeps its memory for the filler until the unlock.
  size_t nLive = device->LiveObjects().size();
  // The count of live objects was taken before this lock, so the checks below can tell the moment
  // the buffer goes.
  ASSERT_EQ(pBuffer->Lock(0, 0, &pWhole, 0), S_OK);
  // The caller's count falls to 0, yet the object stays on the live list because a lock is still
  // open.
  EXPECT_EQ(pBuffer->Release(), 0u);
  EXPECT_EQ(device->LiveObjects().size(), nLive);
  // Writes all 100 bytes after the release; this is only valid because the open lock keeps the
  // memory.
  std::memset(pWhole, 0x5A, 100);
  EXPECT_EQ(pBuffer->Unlock(), S_OK);
  // The unlock closes the last lock and the buffer leaves the list. pBuffer must not be used from
  // here on.
  EXPECT_EQ(device->LiveObjects().size(), nLive - 1);
}

// Refused creations come first and must leave the output pointer null; the budget is then measured
// around a single DEFAULT buffer.
TEST(DeviceBuffers, CreationChecksAndTheBudget)
{
  DevicePtr device = MakeNull(TestConfig(1));
  IDirect3DIndexBuffer9* pIndices = nullptr;
  IDirect3DVertexBuffer9* pVertices = nullptr;
  // An index buffer takes an index format, so a colour format is refused.
  EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pIndices, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &pVertices, nullptr), D3DERR_INVALIDCALL);
  // Direct3D 9 does not allow DYNAMIC together with the MANAGED pool.
  EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &pVertices, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT, &pVertices, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(pVertices, nullptr);
  // DEFAULT buffers take from the 1 MB budget; MANAGED and SYSTEMMEM do not.
  UINT uFree = device->GetAvailableTextureMem();
  // 600 << 10 is 614,400 bytes, more than half of the budget, so a second buffer of this size
  // cannot fit beside it.
  ASSERT_EQ(device->CreateVertexBuffer(600 << 10, 0, 0, D3DPOOL_DEFAULT, &pVertices, nullptr), S_OK);
  EXPECT_EQ(device->GetAvailableTextureMem(), uFree - (600u << 10));
  // Together they would need 1200 KiB against 1024, and the index buffer draws on the same budget
  // as the vertex buffer.
  EXPECT_EQ(device->CreateIndexBuffer(600 << 10, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &pIndices, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(pIndices, nullptr);
  // pVertices still holds its 600 KiB here. The size just refused in DEFAULT is accepted in these
  // pools, which shows that they are not charged.
  for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
    ASSERT_EQ(device->CreateIndexBuffer(600 << 10, 0, D3DFMT_INDEX16, pool, &pIndices, nullptr), S_OK);
    pIndices->Release();
  }
  pVertices->Release();
  // The release gives back the full charge, so the figure returns to where it started.
  EXPECT_EQ(device->GetAvailableTextureMem(), uFree);
}

// Reset is tried twice with the same bindings: first while the test holds a DEFAULT buffer, then
// after it let go. The MANAGED buffers of geometry live through both and hold nothing back.
TEST(DeviceBuffers, ResetRefusedWhileADefaultBufferLivesAndStreamsStartOver)
{
  Corvel::Test::ScopedLogCapture log;
  DevicePtr device = MakeNull();
  Geometry geometry(*device.pDevice);
  IDirect3DVertexBuffer9* pDynamic = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(80, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pDynamic,
                                       nullptr),
            S_OK);
  geometry.Bind(*device.pDevice);
  // Stream 1 gets an offset, a stride and a frequency unlike a fresh device's, so the reset has
  // something to undo.
  device->SetStreamSource(1, pDynamic, 4, 4);
  device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  D3DPRESENT_PARAMETERS params = TestParams();
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  // The refusal must name the kind of object, and the next check its size, pool and usage, so that
  // a leak can be found from the log.
  EXPECT_EQ(log.Count("Reset refused: vb"), 1u) << log.Text();
  EXPECT_EQ(log.Count("80 bytes DEFAULT WRITEONLY DYNAMIC is still alive"), 1u) << log.Text();
  // The device's bind alone does not hold a Reset back, nor keep the buffer past it.
  EXPECT_EQ(pDynamic->Release(), 0u);
  ASSERT_EQ(device->Reset(&params), S_OK);
  IDirect3DVertexBuffer9* pBound = nullptr;
  // 0 is not a frequency the device accepts, so reading 1 afterwards shows that the getter wrote
  // the value.
  UINT uOffset = 9, uStride = 9, uFreq = 0;
  device->GetStreamSource(1, &pBound, &uOffset, &uStride);
  device->GetStreamSourceFreq(1, &uFreq);
  EXPECT_EQ(pBound, nullptr);
  EXPECT_EQ(uFreq, 1u);
  IDirect3DIndexBuffer9* pIndices = nullptr;
  device->GetIndices(&pIndices);
  // The index buffer itself is MANAGED and still alive in geometry; only its binding is dropped by
  // the reset.
  EXPECT_EQ(pIndices, nullptr);
}

// Accepted and refused settings run first on one device, then a draw, so the test covers both how
// a setting is checked and how long it lasts.
TEST(DeviceBuffers, FrequenciesStayUntilSetBackToOne)
{
  DevicePtr device = MakeNull();
  struct Case
  {
    UINT uStream, uSetting;
    HRESULT hr;
  };
  // INDEXEDDATA and INSTANCEDATA exclude each other, a count of 0 is refused with or without a
  // flag, and stream 4 is out of range even with the plain value 1.
  const Case cases[] = {{0, D3DSTREAMSOURCE_INDEXEDDATA | 3, S_OK},
                        {1, D3DSTREAMSOURCE_INSTANCEDATA | 1, S_OK},
                        {1, D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA | 1, D3DERR_INVALIDCALL},
                        {0, D3DSTREAMSOURCE_INDEXEDDATA, D3DERR_INVALIDCALL},
                        {2, 0, D3DERR_INVALIDCALL},
                        {4, 1, D3DERR_INVALIDCALL}};
  for (const Case& c : cases)
    EXPECT_EQ(device->SetStreamSourceFreq(c.uStream, c.uSetting), c.hr) << c.uStream << " " << std::hex << c.uSetting;
  UINT uFreq = 0;
  device->GetStreamSourceFreq(0, &uFreq);
  // The fourth case tried INDEXEDDATA with count 0 on this same stream; the 3 from the first case
  // must still be there.
  EXPECT_EQ(uFreq, D3DSTREAMSOURCE_INDEXEDDATA | 3) << "refused settings change nothing";
  Geometry geometry(*device.pDevice);
  // Binds stream 0 only. Stream 1 has its instance setting but no buffer, and the draw below is
  // accepted all the same.
  geometry.Bind(*device.pDevice);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), S_OK);
  device->GetStreamSourceFreq(1, &uFreq);
  EXPECT_EQ(uFreq, D3DSTREAMSOURCE_INSTANCEDATA | 1) << "a draw leaves the frequencies as they are";
  // A plain 1 is the ordinary, non-instanced setting; it takes an explicit call to get back to it.
  device->SetStreamSourceFreq(1, 1);
  device->GetStreamSourceFreq(1, &uFreq);
  EXPECT_EQ(uFreq, 1u);
}

// Draws are made through the tracer, some of them refused and one dropped, and the recorded text
// is parsed afterwards. The indices used on trace.Draws() depend on the order of the draws here,
// so adding or moving one changes them.
TEST(DeviceBuffers, DrawsCheckTheirSourcesAndAreRecordedWithTheirStreams)
{
  auto* pTracer = new TracingDevice(new NullDevice(TestConfig(), TestParams()), "test");
  // Gives up the reference from new, leaving the tracer's own as the one that keeps the inner
  // device alive.
  pTracer->Inner().Release();
  IDirect3DDevice9& d = *pTracer;
  {
    // The inner scope releases the buffers before the tracer's final Release at the end of the
    // test.
    Geometry geometry(d);
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "no stream 0";
    d.SetStreamSource(0, geometry.pVertices, 0, sizeof(QuadVertex));
    EXPECT_EQ(d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL) << "no indices";
    // Vertices 1 to 3 are needed, but the buffer holds only 0 to 2.
    EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL) << "vertices past the buffer";
    EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    d.SetIndices(geometry.pIndices);
    // Start 4 plus three indices reaches 7, and there are six.
    EXPECT_EQ(d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 4, 1), D3DERR_INVALIDCALL) << "indices past the end";
    d.SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
    // Start 3 plus three indices ends exactly at 6, so the index range is just accepted.
    EXPECT_EQ(d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 3, 1), S_OK);
    pTracer->Inner().Loss().SimulateLoss(1);
    // During a loss a draw still reports success; only the counter of dropped draws tells that it
    // did nothing.
    EXPECT_EQ(d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), S_OK);
    EXPECT_EQ(pTracer->Inner().Counters().uDroppedDraws, 1u);
  }
  Trace trace = Trace::Parse(pTracer->Text());
  // All seven calls are recorded, the four refused and the one dropped included.
  ASSERT_EQ(trace.Draws().size(), 7u);
  // Thirty-three characters end right after "@S", so the rest of the line is left out of the
  // comparison.
  EXPECT_EQ(trace.Draws()[3].text.substr(0, 33), "DrawPrimitive TRIANGLELIST 0 1 @S");
  EXPECT_EQ(trace.Draws()[5].args, (std::vector<std::string>{"TRIANGLELIST", "2", "0", "3", "3", "1"}));
  // The bindings as they stood at draw 5, the instanced one. For stream 0 the text reads as name,
  // offset and stride: vb1, 0 and 24.
  auto state = trace.StateAt(5);
  EXPECT_EQ(state["s0"], "vb1+0/24");
  EXPECT_EQ(state["f0"], "INDEXEDDATA|3");
  EXPECT_EQ(state["ib"], "ib1");
  // 72 is three vertices of 24 bytes and 12 is six indices of two bytes, so a change to Geometry's
  // data changes these lines as well.
  EXPECT_TRUE(trace.InOrder({"CreateVertexBuffer vb1 72 0 MANAGED", "CreateIndexBuffer ib1 12 0 INDEX16 MANAGED",
                             "SetStreamSource 0 vb1 0 24", "SetIndices ib1", "SetStreamSourceFreq 0 INDEXEDDATA|3"}))
      << pTracer->Text();
  pTracer->Release();
}
