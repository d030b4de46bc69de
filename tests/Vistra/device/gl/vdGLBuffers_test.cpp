// Buffers on GL: vertex formats read exactly as declared, an element whose
// stream has no buffer reads (0, 0, 0, 1), instances in one draw, indexed
// draws with a base vertex, and ranges sent by partial, nested locks.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdTrace.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Position in clip space (FLOAT2), colour (D3DCOLOR), SHORT2 texture
// coordinates; TEXCOORD7 (SHORT2) comes from stream 1 when it has a buffer.
const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec4 inPos;
layout(location = 4) in vec4 inColor;
layout(location = 8) in vec4 inShort;
layout(location = 15) in vec4 inInstance;
flat out vec4 vColor;
void main()
{
  if (inInstance.y == 1.0) {
    // Instanced draws: instance i takes the i-th third of the target.
    float i = inInstance.x;
    gl_Position = vec4(inPos.x / 3.0 + (2.0 * i - 2.0) / 3.0, inPos.y, 0.0, 1.0);
    vColor = vec4(i == 0.0 ? 1.0 : 0.0, i == 1.0 ? 1.0 : 0.0, i == 2.0 ? 1.0 : 0.0, 1.0);
    return;
  }
  gl_Position = vec4(inPos.xy, 0.0, 1.0);
  bool bExact = inShort == vec4(300.0, -7.0, 0.0, 1.0) && inInstance == vec4(0.0, 0.0, 0.0, 1.0);
  vColor = bExact ? inColor : vec4(1.0, 0.0, 1.0, 1.0);
}
)";

// Passes the vertex shader's verdict through untouched. With a flat colour no interpolation blurs
// it, so a texel read back is either the expected bytes or plainly something else, such as
// magenta.
const char* const kPixelShader = R"(#version 450 core
flat in vec4 vColor;
layout(location = 0) out vec4 fx_Color0;
void main() { fx_Color0 = vColor; }
)";

// The layout is repeated by hand as offsets 0, 8 and 12 in UseShaders and RunBufferScenario. Two
// floats take 8 bytes, the colour 4 and the shorts 4, so the stride is 16 with no padding; a field
// that moves or changes size needs both declarations changed with it.
struct Vertex
{
  float x, y;
  // Written as 0xAARRGGBB, so on a little-endian machine 0xFF102030 lies in memory as 30 20 10 FF.
  // The four channels differ, so red and blue swapped on the way to the shader would show.
  uint32_t color;
  // SHORT2 values reach the shader as plain numbers, not scaled to -1..1: 300 does not fit a byte
  // and -7 needs its sign, so a wrong type or a normalised read fails the shader's comparison. The
  // two absent components read 0 and 1.
  int16_t s[2];
};

// A quad over the whole target as two indexed triangles.
const Vertex kQuad[4] = {{-1, 1, 0xFF102030u, {300, -7}},
                         {1, 1, 0xFF102030u, {300, -7}},
                         {-1, -1, 0xFF102030u, {300, -7}},
                         {1, -1, 0xFF102030u, {300, -7}}};
// Both triangles wind the same way: 0, 1, 2 is top left, top right, bottom left, and 2, 1, 3 goes
// bottom left, top right, bottom right.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Gives each test its own GL device and keeps a list of the objects made through the helpers. A
// test body can therefore stop at a failed ASSERT at nearly any point and TearDown still releases
// what it had handed to Own.
class GLBuffersTest : public ::testing::Test
{
protected:
  // A device that can't be made is no failure here: the pointer stays null, the reason is kept in
  // m_Why, and REQUIRE_DEVICE turns the two into a skip inside the test body.
  void SetUp() override
  {
    std::string why;
    m_pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
    m_Why = why;
  }
  // Objects go before the device that made them. The null check matters because TearDown also runs
  // for a skipped test, where there was no device.
  void TearDown() override
  {
    for (IUnknown* p : m_Owned)
      p->Release();
    if (m_pDevice)
      m_pDevice->Release();
  }

  // Takes over the one reference the caller got from a Create call, so the test must not release
  // it as well. Handing the pointer back lets a call be wrapped in place, as in
  // SetVertexShader(Own(pVs)).
  template <typename T>
  T* Own(T* p)
  {
    // Inserting at the front is what gives the newest-first order: after A and then B the list is
    // B, A, and TearDown simply walks it forwards.
    m_Owned.insert(m_Owned.begin(), p);
    return p;
  }

  IDirect3DVertexBuffer9* VertexBuffer(const void* pData, UINT uBytes, D3DPOOL pool = D3DPOOL_MANAGED)
  {
    IDirect3DVertexBuffer9* p = nullptr;
    EXPECT_EQ(m_pDevice->CreateVertexBuffer(uBytes, D3DUSAGE_WRITEONLY, 0, pool, &p, nullptr), S_OK);
    Fill(p, pData, uBytes);
    return Own(p);
  }

  // The count is in indices, while the buffer and the lock are sized in bytes: 6 indices of 16
  // bits make 12 bytes.
  IDirect3DIndexBuffer9* IndexBuffer(const uint16_t* pData, UINT uCount)
  {
    IDirect3DIndexBuffer9* p = nullptr;
    EXPECT_EQ(m_pDevice->CreateIndexBuffer(uCount * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &p, nullptr), S_OK);
    Fill(p, pData, uCount * 2);
    return Own(p);
  }

  // Works for vertex and index buffers alike, since both lock by offset and size. ASSERT_EQ needs
  // a function returning void and leaves only this function, so the test goes on after a refused
  // lock with the failure recorded.
  template <typename B>
  static void Fill(B* p, const void* pData, UINT uBytes, UINT uOffset = 0)
  {
    void* pLocked = nullptr;
    ASSERT_EQ(p->Lock(uOffset, uBytes, &pLocked, 0), S_OK);
    std::memcpy(pLocked, pData, uBytes);
    p->Unlock();
  }

  // Makes the new surface target 0 and clears it to opaque black, so a texel that no draw reached
  // reads 0xFF000000 in the checks.
  IDirect3DSurface9* Target(UINT uWidth, UINT uHeight)
  {
    IDirect3DSurface9* p = nullptr;
    EXPECT_EQ(m_pDevice->CreateRenderTarget(uWidth, uHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &p, nullptr),
              S_OK);
    m_pDevice->SetRenderTarget(0, p);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    return Own(p);
  }

  // The shaders above with a declaration of the vertex and TEXCOORD7 on stream 1.
  void UseShaders()
  {
    // Each usage must meet the location the vertex shader names: POSITION is 0, COLOR is 4, and
    // the texture coordinates start at 8, which puts TEXCOORD7 at 8 + 7 = 15. The last element
    // names stream 1, which a test may leave without a buffer.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 12, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {1, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 7},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* pDecl = nullptr;
    IDirect3DVertexShader9* pVs = nullptr;
    IDirect3DPixelShader9* pPs = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(elements, &pDecl), S_OK);
    ASSERT_EQ(m_pDevice->CreateVertexShader(kVertexShader, &pVs), S_OK) << m_pDevice->LastShaderLog();
    ASSERT_EQ(m_pDevice->CreatePixelShader(kPixelShader, &pPs), S_OK) << m_pDevice->LastShaderLog();
    // The references stay in the owned list until TearDown, so the declaration and shaders outlive
    // every draw of the test.
    m_pDevice->SetVertexDeclaration(Own(pDecl));
    m_pDevice->SetVertexShader(Own(pVs));
    m_pDevice->SetPixelShader(Own(pPs));
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }

  GLDevice* m_pDevice = nullptr;
  std::string m_Why;
  std::vector<IUnknown*> m_Owned; // released newest first
};

// Belongs at the top of a test, before any helper touches the device. It expands in the test body,
// where the fixture's members are in scope, and the caller supplies the closing semicolon.
#define REQUIRE_DEVICE()                                                                                    \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

} // namespace

// Stream 1 gets no buffer, so inInstance should read (0, 0, 0, 1). Its y of 0 keeps the shader out
// of the instanced branch, and the whole vector is then compared together with the shorts; one
// wrong component turns the quad magenta.
TEST_F(GLBuffersTest, ColourBytesAndShortsReadExactlyAndAMissingStreamReadsW1)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pTarget = Target(16, 16);
  UseShaders();
  m_pDevice->SetStreamSource(0, VertexBuffer(kQuad, sizeof kQuad), 0, sizeof(Vertex));
  m_pDevice->SetIndices(IndexBuffer(kQuadIndices, 6));
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // The two texels lie on either side of the quad's diagonal, so each triangle is checked once.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 3, 3), 0xFF102030u) << "magenta: SHORT2 or the empty stream read wrong";
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 12, 12), 0xFF102030u);
}

TEST_F(GLBuffersTest, ThreeInstancesInOneDrawUntilTheFrequencyGoesBackToOne)
{
  REQUIRE_DEVICE();
  // Twelve columns give each instance four. The shader maps x to x / 3 + (2i - 2) / 3, so instance
  // 0 spans -1 to -1/3 in clip space, columns 0 to 3; columns 1, 6 and 10 read below are one from
  // each third.
  IDirect3DSurface9* pTarget = Target(12, 4);
  UseShaders();
  // The shared instance stream's layout: vertex i holds i as u16, then the
  // second short marks instanced drawing for the shader.
  const int16_t instances[3][2] = {{0, 1}, {1, 1}, {2, 1}};
  m_pDevice->SetStreamSource(0, VertexBuffer(kQuad, sizeof kQuad), 0, sizeof(Vertex));
  m_pDevice->SetStreamSource(1, VertexBuffer(instances, sizeof instances, D3DPOOL_DEFAULT), 0, 4);
  m_pDevice->SetIndices(IndexBuffer(kQuadIndices, 6));
  // The count of instances sits on the indexed stream: 3 draws the quad three times. Stream 1 then
  // moves on by one 4-byte record per instance instead of per vertex.
  m_pDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
  m_pDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 2), 0xFFFF0000u);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 6, 2), 0xFF00FF00u);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 10, 2), 0xFF0000FFu);
  // One instance is still an instanced draw: every vertex reads instance data 0.
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // Only record 0 carries the instancing mark. Were the stream stepped per vertex, vertices 1 to 3
  // would read (0, 0) and take the shader's other branch; read per instance, all four get (1, 1)
  // and fill the middle third in green.
  const int16_t second[4][2] = {{1, 1}, {0, 0}, {0, 0}, {0, 0}};
  m_pDevice->SetStreamSource(1, VertexBuffer(second, sizeof second), 0, 4);
  // Stream 1 keeps its INSTANCEDATA setting from above; only the count changes from 3 to 1.
  m_pDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 2), 0xFF000000u);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 6, 2), 0xFF00FF00u);
  // Back to single draws: stream 1 steps per vertex, so only its first
  // vertices' values reach the quad, which covers the first third alone.
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  m_pDevice->SetStreamSourceFreq(0, 1);
  m_pDevice->SetStreamSourceFreq(1, 1);
  // Four equal records, one for each vertex, so the quad is whole and red in the first third, and
  // column 6 stays black.
  const int16_t same[4][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
  m_pDevice->SetStreamSource(1, VertexBuffer(same, sizeof same), 0, 4);
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 2), 0xFFFF0000u);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 6, 2), 0xFF000000u);
}

// Uses transformed vertices without shaders, so positions are target pixels. One triangle is drawn
// by index, turned over by editing the buffer, then drawn again without indices.
TEST_F(GLBuffersTest, IndexedDrawsTakeBaseVertexStartIndexCullingAndPartialLocks)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pTarget = Target(16, 16);
  m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // Two unused vertices first: the draw reaches the triangle through base vertex 2.
  QuadVertex vertices[5] = {{99, 99, 0, 1, 0, 0}, {99, 99, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}, {16, 0, 0, 1, 0, 0},
                            {0, 16, 0, 1, 0, 0}};
  IDirect3DVertexBuffer9* pVertices = VertexBuffer(vertices, sizeof vertices, D3DPOOL_DEFAULT);
  // Index 7 plus base vertex 2 would be vertex 9, beyond the five in the buffer, so the leading
  // sevens must be skipped. Starting at index 3, the values 0, 1, 2 become vertices 2, 3 and 4.
  const uint16_t indices[6] = {7, 7, 7, 0, 1, 2}; // clockwise from index 3
  m_pDevice->SetStreamSource(0, pVertices, 0, sizeof(QuadVertex));
  m_pDevice->SetIndices(IndexBuffer(indices, 6));
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 3, 1), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 2, 2), 0xFFFFFFFFu) << "the clockwise triangle is drawn";
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 14, 14), 0xFF000000u);
  // Swap the last two vertices through two nested locks of one vertex each:
  // the last unlock sends both, the triangle turns counter-clockwise and
  // CULL_CCW drops it.
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  void* pThird = nullptr;
  void* pFourth = nullptr;
  // The later vertex is locked first, so the range to send has to grow downwards too: keeping only
  // the first or only the last range would lose one of the two writes.
  ASSERT_EQ(pVertices->Lock(4 * sizeof(QuadVertex), sizeof(QuadVertex), &pFourth, 0), S_OK);
  ASSERT_EQ(pVertices->Lock(3 * sizeof(QuadVertex), sizeof(QuadVertex), &pThird, 0), S_OK);
  // The sources are the test's own array rather than the locked memory, so the swap needs no
  // temporary.
  std::memcpy(pThird, &vertices[4], sizeof(QuadVertex));
  std::memcpy(pFourth, &vertices[3], sizeof(QuadVertex));
  pVertices->Unlock();
  pVertices->Unlock();
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 3, 1), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 2, 2), 0xFF000000u) << "the counter-clockwise triangle is culled";
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Vertices 2 to 4 are read straight from the stream with no index or base vertex. White here
  // also shows that the black texel above came from culling and not from vertices lost in the
  // update.
  ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 2, 2), 0xFFFFFFFFu) << "a plain draw from vertex 2";
}

namespace {

// Buffers, streams, frequencies and draws, with a refused call of each kind;
// takes the device's reference and answers the trace.
std::string RunBufferScenario(CoreDevice* pInner)
{
  // The tracer takes its own reference to the inner device, so the caller's is dropped at once and
  // releasing the tracer at the end frees both.
  auto* pTracer = new TracingDevice(pInner, pInner->Config().name);
  pInner->Release();
  IDirect3DDevice9& d = *pTracer;
  IDirect3DVertexBuffer9* pVertices = nullptr;
  IDirect3DVertexBuffer9* pHuge = nullptr;
  IDirect3DIndexBuffer9* pIndices = nullptr;
  d.CreateVertexBuffer(sizeof kQuad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pVertices, nullptr);
  // Asks for 64 MiB, which the test expects to be refused for lack of video memory. pHuge is not
  // used again.
  d.CreateVertexBuffer(64u << 20, 0, 0, D3DPOOL_DEFAULT, &pHuge, nullptr);
  d.CreateIndexBuffer(sizeof kQuadIndices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr);
  void* p = nullptr;
  // Size 0 locks the whole buffer, as in D3D9.
  pVertices->Lock(0, 0, &p, 0);
  std::memcpy(p, kQuad, sizeof kQuad);
  pVertices->Unlock();
  pIndices->Lock(0, 0, &p, 0);
  std::memcpy(p, kQuadIndices, sizeof kQuadIndices);
  pIndices->Unlock();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  d.CreateVertexDeclaration(elements, &pDecl);
  d.SetVertexDeclaration(pDecl);
  d.SetStreamSource(0, pVertices, 0, sizeof(Vertex));
  // Draw 0 comes before any index buffer is set and has to be refused.
  d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  d.SetIndices(pIndices);
  d.SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2);
  // An instance stream with a step of 0 is the refused frequency call; the draw after it is still
  // expected to succeed.
  d.SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA);
  d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  // Draw 2 starts at index 6 and needs six more, but the buffer holds only indices 0 to 5.
  d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 6, 2);
  d.SetStreamSourceFreq(0, 1);
  d.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  D3DPRESENT_PARAMETERS params = TestParams();
  // Refused while the DEFAULT vertex buffer is alive; the same call after the releases below is
  // granted.
  d.Reset(&params);
  d.SetVertexDeclaration(nullptr);
  for (IUnknown* pObject : std::initializer_list<IUnknown*>{pDecl, pIndices, pVertices})
    pObject->Release();
  d.Reset(&params);
  // The text lives in the tracer, so it is copied out before the last reference goes.
  std::string text = pTracer->Text();
  pTracer->Release();
  // Cuts the first line, which names the back end and so differs between the two runs. Without a
  // line break, find gives npos, adding 1 wraps to 0 and the whole text is kept.
  return text.substr(text.find('\n') + 1);
}

} // namespace

TEST_F(GLBuffersTest, BufferScenarioGivesTheSameTraceOnGLAsOnTheRecorder)
{
  // The fixture's device only decides whether to skip; the scenario runs on two devices made here,
  // and each run uses up the reference it is given.
  REQUIRE_DEVICE();
  DeviceConfig config = TestConfig(16);
  std::string onNull = RunBufferScenario(new NullDevice(config, TestParams()));
  std::string why;
  GLDevice* pGL = GLDevice::Create(config, TestParams(), &why);
  ASSERT_NE(pGL, nullptr) << why;
  std::string onGL = RunBufferScenario(pGL);
  EXPECT_EQ(onGL, onNull);
  // Parsing one trace is enough, as the comparison above covers the other. The indices below count
  // calls in the order the scenario makes them, so a call added there shifts them.
  Trace trace = Trace::Parse(onNull);
  EXPECT_EQ(trace.Calls("CreateVertexBuffer")[1].result, "D3DERR_OUTOFVIDEOMEMORY");
  EXPECT_EQ(trace.Calls("SetStreamSourceFreq")[1].result, "D3DERR_INVALIDCALL");
  std::vector<TraceRecord> draws = trace.Draws();
  ASSERT_EQ(draws.size(), 4u);
  for (size_t i : {0, 2})
    EXPECT_EQ(draws[i].result, "D3DERR_INVALIDCALL") << draws[i].text;
  for (size_t i : {1, 3})
    EXPECT_EQ(draws[i].result, "") << draws[i].text;
  std::vector<TraceRecord> resets = trace.Calls("Reset");
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[0].result, "D3DERR_INVALIDCALL") << "the DEFAULT vertex buffer lives";
  EXPECT_EQ(resets[1].result, "");
}
