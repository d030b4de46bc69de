// Draws from memory on the recorder: what the trace says of them, what they
// leave behind (no stream 0, no indices), and what they refuse.
#include <gtest/gtest.h>

#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

// Sends draws from user memory through a tracing device wrapped round a null device, then parses
// the recorded text and compares it with the calls made. The first two draws start with a vertex
// buffer and an index buffer bound, so the test can see what each kind of draw unbinds. Refused
// draws are recorded as well as accepted ones, so the positions read from the trace at the end
// depend on the exact order of the draw calls before them.
TEST(ImmediateDraws, RecordedWithTheirIndicesAndStageAndLeaveNoStreams)
{
  auto* pTracer = new TracingDevice(new NullDevice(TestConfig(), TestParams()), "test");
  pTracer->Inner().Release();
  IDirect3DDevice9& d = *pTracer;
  IDirect3DVertexBuffer9* pVB = nullptr;
  IDirect3DIndexBuffer9* pIB = nullptr;
  ASSERT_EQ(d.CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &pVB, nullptr), S_OK);
  ASSERT_EQ(d.CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr), S_OK);
  d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  const QuadVertex v[4] = {{0, 0, 0, 1, 0, 0}, {8, 0, 0, 1, 1, 0}, {0, 8, 0, 1, 0, 1}, {8, 8, 0, 1, 1, 1}};
  const uint16_t indices[6] = {1, 2, 3, 3, 2, 1};

  struct Case
  {
    bool bIndexed;
    bool bIndicesKept;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    d.SetStreamSource(0, pVB, 0, sizeof(QuadVertex));
    d.SetIndices(pIB);
    HRESULT hr = c.bIndexed ? d.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 2, indices, D3DFMT_INDEX16, v,
                                                       sizeof(QuadVertex))
                            : d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    ASSERT_EQ(hr, S_OK);
    // Starts as pVB, so a null afterwards can come only from GetStreamSource having written it.
    IDirect3DVertexBuffer9* pStream = pVB;
    UINT uOffset = 0, uStride = 0;
    d.GetStreamSource(0, &pStream, &uOffset, &uStride);
    EXPECT_EQ(pStream, nullptr) << c.bIndexed;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    d.GetIndices(&pIndices);
    EXPECT_EQ(pIndices != nullptr, c.bIndicesKept) << c.bIndexed;
    if (pIndices)
      pIndices->Release();
  }
  // Refused: an index outside [min, min + count), 32-bit indices, no vertex format.
  const uint16_t outside[3] = {0, 1, 2};
  // Minimum 1 with a count of three admits indices 1 to 3, and this list begins with 0.
  EXPECT_EQ(d.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 1, outside, D3DFMT_INDEX16, v, sizeof(QuadVertex)),
            D3DERR_INVALIDCALL);
  // The minimum is 0 here, so indices 0 to 2 are all in range and the index format is left as the
  // reason to refuse.
  EXPECT_EQ(d.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, outside, D3DFORMAT(102), v, sizeof(QuadVertex)),
            D3DERR_INVALIDCALL);
  d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d.SetFVF(0);
  EXPECT_EQ(d.DrawPrimitiveUP(D3DPT_POINTLIST, 1, v, sizeof(QuadVertex)), D3DERR_INVALIDCALL);
  d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  EXPECT_EQ(d.DrawPrimitiveUP(D3DPT_POINTLIST, 4, v, sizeof(QuadVertex)), S_OK);

  Trace trace = Trace::Parse(pTracer->Text());
  std::vector<TraceRecord> draws = trace.Draws();
  // Two accepted draws from the loop, three refused ones and the final point list.
  ASSERT_EQ(draws.size(), 6u);
  EXPECT_EQ(draws[1].call, "DrawIndexedPrimitiveUP");
  EXPECT_EQ(draws[1].args[0], "TRIANGLELIST");
  EXPECT_EQ(draws[1].args[2], "min=1");
  EXPECT_EQ(draws[2].result, "D3DERR_INVALIDCALL");
  EXPECT_TRUE(trace.InOrder({"SetTextureStageState 0 COLOROP SELECTARG2", "DrawPrimitiveUP POINTLIST 4"}));
  EXPECT_EQ(trace.StateAt(0).count("stage0"), 0u) << "D3D9's default stage is not printed";
  // Draw 5 is the point list, made after the stage change; the leading 3 is the value of
  // D3DTOP_SELECTARG2.
  EXPECT_EQ(trace.StateAt(5)["stage0"], "3:2:1/2:2:1");
  pVB->Release();
  pIB->Release();
  pTracer->Release();
}
