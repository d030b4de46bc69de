// Seven-segment digits of the frame-time counter and the average they show.
#include "Vistra/render/reFrameCounter.h"

#include <array>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The immediate renderer's effect in its vertex-colour variant, from the
// shader cache (so it is packed and reloaded with the others); its one pass
// takes pixel positions through "WorldViewProjection".
constexpr const char* kCounterEffect = "shaders/vistra/gr.fx";
constexpr const char* kCounterDefines = "|DIFFUSE|CLR_DIFF";

// The layout must match the vertex declaration in EnsureCounterResources: four shorts at offset 0,
// the colour at offset 8, and padding up to 16 bytes.
struct GlyphVertex
{
  int16_t x, y, z, w;
  uint32_t uColor;
  uint32_t uPad;
};
static_assert(sizeof(GlyphVertex) == 16);

using GlyphTable = std::array<GlyphVertex, 24>;

// Lays out 6 rows of 4 corners, so corner 4 * r + c sits at (xs[c], ys[r]). In the face table
// corner 7 is row 1, column 3, at (13, 4). The w of 1 lets the matrix translation take effect.
GlyphTable MakeGlyphTable(const int16_t (&xs)[4], const int16_t (&ys)[6])
{
  GlyphTable table{};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c)
      table[size_t(4 * r + c)] = {xs[c], ys[r], 0, 1, 0, 0};
  return table;
}

GlyphTable s_Face = MakeGlyphTable({1, 4, 10, 13}, {1, 4, 10, 13, 19, 22});
// Each bar is one pixel larger on every side than in the face: the left bar spans x 0 to 5 instead
// of 1 to 4. Its colour stays 0, since DrawCounterNumber recolours only the face.
GlyphTable s_Outline = MakeGlyphTable({0, 5, 9, 14}, {0, 5, 9, 14, 18, 23});

enum Segment { kTop, kUpperLeft, kLowerLeft, kUpperRight, kLowerRight, kMiddle, kBottom, kPoint };
// Rows follow the order of Segment, and each names the four grid corners of one bar in order
// around it. The top bar, 0 4 7 3, covers x 1 to 13 and y 1 to 4 in the face table.
constexpr uint16_t kSegmentCorners[8][4] = {{0, 4, 7, 3},   {0, 12, 13, 1},  {8, 20, 21, 9},  {2, 14, 15, 3},
                                            {10, 22, 23, 11}, {8, 12, 15, 11}, {16, 20, 23, 19}, {17, 21, 22, 18}};

// Splits each bar into two triangles sharing the diagonal from its first to its third corner, so a
// glyph has six indices per bar: the digit 1, with two bars, has 12.
std::vector<uint16_t> GlyphOf(std::initializer_list<Segment> segments)
{
  std::vector<uint16_t> indices;
  for (Segment s : segments) {
    const uint16_t* c = kSegmentCorners[s];
    indices.insert(indices.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
  }
  return indices;
}

// Indexed by the digit itself, with the point at 10.
const std::vector<uint16_t> kGlyphs[11] = {
    GlyphOf({kTop, kUpperLeft, kLowerLeft, kUpperRight, kLowerRight, kBottom}),
    GlyphOf({kUpperRight, kLowerRight}),
    GlyphOf({kTop, kUpperRight, kMiddle, kLowerLeft, kBottom}),
    GlyphOf({kTop, kUpperRight, kMiddle, kLowerRight, kBottom}),
    GlyphOf({kUpperLeft, kUpperRight, kMiddle, kLowerRight}),
    GlyphOf({kTop, kUpperLeft, kMiddle, kLowerRight, kBottom}),
    GlyphOf({kTop, kUpperLeft, kLowerLeft, kMiddle, kLowerRight, kBottom}),
    GlyphOf({kTop, kUpperLeft, kUpperRight, kLowerRight}),
    GlyphOf({kTop, kUpperLeft, kLowerLeft, kMiddle, kUpperRight, kLowerRight, kBottom}),
    GlyphOf({kTop, kUpperLeft, kMiddle, kUpperRight, kLowerRight, kBottom}),
    GlyphOf({kPoint}),
};

struct CounterState
{
  Corvel::RCPtr<Shader> shader;
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  IDirect3DDevice9* pDevice = nullptr; // the device the declaration was made on
  // Set at the first attempt whether or not it worked, so a failure is not retried at each number;
  // ReleaseCounterEffect clears it.
  bool bTried = false;
  // The average frame time, all in 1/100000 s.
  bool bStarted = false;
  // nAverage moves at each call, while nDisplayed copies it only now and then to keep the digits
  // readable.
  int32_t nDisplayed = 0, nAverage = 0, nLastUpdate = 0, nPrevious = 0;
};
CounterState s_Counter;

// The shader and declaration on first use; false when the counter cannot draw.
bool EnsureCounterResources()
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice)
    return false;
  if (s_Counter.pDevice != pDevice) {
    // The release also clears the stored device, so the new one must be stored after it.
    ReleaseCounterEffect();
    s_Counter.pDevice = pDevice;
  }
  if (!s_Counter.bTried) {
    s_Counter.bTried = true;
    ShaderKey key;
    key.Defines = Corvel::StrID(kCounterDefines);
    if (IShaderCache* pCache = GetShaderCache())
      pCache->GetShader(s_Counter.shader, Corvel::StrID(kCounterEffect), key, true);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    pDevice->CreateVertexDeclaration(elements, &s_Counter.pDecl);
  }
  return s_Counter.shader && s_Counter.shader->HasEffect() && s_Counter.pDecl;
}

// The glyph's triangles: its index list over the table's 24 vertices.
void DrawGlyphTriangles(IDirect3DDevice9* pDevice, const GlyphTable& table, const std::vector<uint16_t>& indices)
{
  pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(table.size()), UINT(indices.size() / 3), indices.data(),
                                  D3DFMT_INDEX16, table.data(), sizeof(GlyphVertex));
}

// Zero still takes one digit; a negative value yields 0. For 305 the loop passes 305, 30 and 3,
// giving 3.
int32_t DigitCountOf(int32_t nValue)
{
  if (nValue == 0)
    return 1;
  int32_t n = 0;
  for (; nValue > 0; nValue /= 10)
    ++n;
  return n;
}

// Digits go out from the lowest, right to left, ending at column nColumn + 1; column nColumn is
// kept for the point. Spare digits become leading zeros, and digits beyond nDigits are dropped.
// Value 16 with 3 digits at column 2 puts the point in column 2 and 0, 1, 6 in columns 3 to 5.
void DrawCounterGlyphs(int32_t nColumn, int32_t nRow, int32_t nValue, int32_t nDigits, bool bOutline)
{
  if (Pelgin::Var::vistra::FpsCounter != 1)
    DrawCounterDigit(10, nColumn, nRow, bOutline);
  for (int32_t k = 0; k < nDigits; ++k) {
    DrawCounterDigit(nValue % 10, nColumn + nDigits - k, nRow, bOutline);
    nValue /= 10;
  }
}

} // namespace

// Keeps a running average in which the old value weighs nSpan and the newest frame weighs 1. With
// a span of 9, an average of 1000 and a frame of 2000, the result is (9000 + 2000) / 10 = 1100.
int32_t GetAverageFrameTimeAt(int32_t nNow)
{
  CounterState& c = s_Counter;
  if (!c.bStarted) {
    c.bStarted = true;
    // Seeding both times makes the first frame count as 0 instead of the whole clock value.
    c.nPrevious = c.nLastUpdate = nNow;
  }
  // A negative setting becomes 0, which makes the average equal the latest frame and keeps the
  // divisor above zero.
  int32_t nSpan = std::max<int32_t>(Pelgin::Var::vistra::FpsCounterSpan, 0);
  c.nAverage = int32_t((int64_t(c.nAverage) * nSpan + (int64_t(nNow) - c.nPrevious)) / (nSpan + 1));
  c.nPrevious = nNow;
  // The shown value changes only after more than 0.3 s, so it stays 0 for that long after a start.
  if (nNow - c.nLastUpdate > 30000) {
    c.nLastUpdate = nNow;
    c.nDisplayed = c.nAverage;
  }
  return c.nDisplayed;
}

int32_t GetAverageFrameTime() { return GetAverageFrameTimeAt(int32_t(Corvel::GetTimeUnits(100000))); }

// The stored times need no clearing, because the next call seeds them again.
void ResetAverageFrameTime()
{
  s_Counter.bStarted = false;
  s_Counter.nDisplayed = s_Counter.nAverage = 0;
}

const std::vector<uint16_t>& CounterGlyphIndices(int32_t nGlyph) { return kGlyphs[nGlyph >= 0 && nGlyph <= 10 ? nGlyph : 10]; }

// Cells are 17 by 30 pixels. The 51 taken off is three columns, so column 3 starts at x 0.5 in a
// left corner, and at 1850.5 in a right corner of a 1920 wide back buffer.
void CounterGlyphOrigin(int32_t nColumn, int32_t nRow, float& fX, float& fY)
{
  fX = float(nColumn) * 17.0f + 0.5f - 51.0f;
  fY = float(nRow) * 30.0f + 2.5f;
  // Bit 0 picks the right edge and bit 1 the bottom, so 3 is the bottom right corner.
  int32_t nPos = Pelgin::Var::vistra::FpsCounterPos;
  // The client area is the back buffer's size: the window keeps the two equal.
  int32_t nClientW = 0, nClientH = 0;
  if (RenderDevice* pRender = RenderDevice::GetCurrent())
    pRender->GetBackBufferSize(nClientW, nClientH);
  if (nPos & 1)
    fX += float(nClientW - 70);
  if (nPos & 2)
    fY += float(nClientH - 30);
}

// Expects the declaration to be set and the shader begun, as DrawCounterNumber does; the pass is
// opened and closed here for each glyph.
void DrawCounterDigit(int32_t nGlyph, int32_t nColumn, int32_t nRow, bool bOutline)
{
  RenderDevice* pRender = RenderDevice::GetCurrent();
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  Shader* pShader = s_Counter.shader.Get();
  if (!pRender || !pDevice || !pShader || !pShader->GetEffect() || nGlyph < 0 || nGlyph > 10)
    return;
  int32_t W = 0, H = 0;
  pRender->GetRenderTargetSize(0, W, H);
  if (W <= 0 || H <= 0)
    pRender->GetBackBufferSize(W, H);
  // Scales pixels to clip space, with y negated because clip y points up. At width 800, a vertex
  // at pixel x 400 lands at 400 * 2 / 800 - 1 = 0.
  float sx = 2.0f / float(W), sy = -2.0f / float(H);
  float ox = 0, oy = 0;
  CounterGlyphOrigin(nColumn, nRow, ox, oy);
  D3DXMATRIX m; // zero-filled
  m.m[0][0] = sx;
  m.m[1][1] = sy;
  m.m[3][0] = ox * sx - 1.0f;
  m.m[3][1] = oy * sy + 1.0f;
  m.m[3][3] = 1.0f;
  // Looked up at each draw: a reload through the cache replaces the effect.
  ID3DXEffect* fx = pShader->GetEffect();
  fx->SetMatrix(fx->GetParameterByName(nullptr, "WorldViewProjection"), &m);
  pShader->BeginPass(0);
  pShader->CommitChanges();
  // Set after BeginPass so that they override states the pass may have applied. They are not put
  // back here.
  pDevice->SetRenderState(D3DRS_ZENABLE, 0);
  pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  DrawGlyphTriangles(pDevice, bOutline ? s_Outline : s_Face, kGlyphs[nGlyph]);
  pShader->EndPass();
}

void DrawCounterNumber(int32_t nColumn, int32_t nRow, int32_t nValue, int32_t nDigits, uint32_t uColor)
{
  if (!Pelgin::Var::config::Developer || Pelgin::Var::vistra::FpsCounter == 0 || !EnsureCounterResources())
    return;
  for (GlyphVertex& v : s_Face)
    v.uColor = uColor;
  // A negative value with no digit count draws no digits.
  if (nDigits == 0)
    nDigits = nValue < 0 ? 0 : DigitCountOf(nValue);
  RenderDevice::GetDevice()->SetVertexDeclaration(s_Counter.pDecl);
  s_Counter.shader->BeginShader();
  // Depth testing is off, so draw order decides: the outlines go first and the faces cover their
  // middles.
  DrawCounterGlyphs(nColumn, nRow, nValue, nDigits, true);
  DrawCounterGlyphs(nColumn, nRow, nValue, nDigits, false);
  s_Counter.shader->EndShader();
}

// Also lets the next number try the shader and declaration again; the average is left as it is.
void ReleaseCounterEffect()
{
  s_Counter.shader = nullptr;
  SafeRelease(s_Counter.pDecl);
  s_Counter.pDevice = nullptr;
  s_Counter.bTried = false;
}

// The limits lie just past the frame times of 15, 30 and 60 fps. At 60 fps a frame takes about
// 1667 units and is still blue, while 1668 turns green.
uint32_t FrameTimeColor(int32_t nTime)
{
  if (nTime >= 6668)
    return 0xFFFF0000u;
  if (nTime >= 3334)
    return 0xFFF0F000u;
  if (nTime >= 1668)
    return 0xFF00F000u;
  return 0xFF4040FFu;
}

void DrawFrameTimeCounter() { DrawFrameTimeCounterFor(GetAverageFrameTime()); }

void DrawFrameTimeCounterFor(int32_t t)
{
  // Mode 1 shows frames per second: 1667 gives 59, and a time below 1 shows 999 instead of
  // dividing by zero. Other modes show whole milliseconds in three digits, so 1667 reads 016 after
  // the point.
  if (Pelgin::Var::vistra::FpsCounter == 1)
    DrawCounterNumber(2, 0, t < 1 ? 999 : 100000 / t, 0, FrameTimeColor(t));
  else
    DrawCounterNumber(2, 0, t / 100, 3, FrameTimeColor(t));
}

} // namespace Vistra
