// Immediate drawing: one growable vertex array, four vertex declarations and
// the gr.fx variants by define mask, all kept for the renderer's life.
#include "Vistra/shader/reGr.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Collects vertices in one CPU array and sends them to the device as a single user-pointer draw
// per flush. GrBegin fixes kind, format and flags, picks the effect variant from the colour and
// alpha sources set by then, and rewinds the cursor; the vertex calls fill the array and GrFlush
// draws it. Source setters therefore have to run before GrBegin, while matrix, depth, blend, cull
// and texture are read only at the flush. State is split between g_Gr and the public cursor, which
// the header's inline GrVertex writes directly.
const char* const kGrDefines[18] = {
  "|DIFFUSE",      "|TEX0",           "|PPSPACE",           "|CLR_TEX",           "|CLR_DIFF",
  "|CLR_MODULATE", "|CLR_OUTLINE",    "|CLR_DEPTHTEX",      "|CLR_TEXALPHA",      "|CLR_SHADOWTEX",
  "|CLR_LIGHTMAP", "|CLR_PACKEDMATERIAL", "|CLR_PACKEDGLOSS", "|CLR_ENCODEDNORMAL", "|CLR_STENCIL",
  "|ALPHA_TEX",    "|ALPHA_DIFF",     "|ALPHA_MODULATE"};

// gr.fx's parameter block: handles looked up when attached.
class GrShaderData final : public IShaderData
{
public:
  void Apply(Shader& shader) override
  {
    // The order is a contract: BeginOwnEffect and callers of GrGetShaderHandles address these
    // handles by index, so h[0] must stay DiffuseMap and h[8] StencilFunc.
    static const char* const kNames[9] = {"DiffuseMap",  "ZFunc",      "ZWriteEnable",
                                          "AlphaBlendEnable", "CullMode", "Param",
                                          "StencilRef",  "StencilMask", "StencilFunc"};
    for (int i = 0; i < 9; ++i)
      m_h[i] = shader.GetParameterHandle(kNames[i]);
  }
  // Hands the block's lifetime to the shader, which deletes it on destruction or replacement;
  // nothing here deletes it.
  bool IsOwnedByShader() const override { return true; }

  Shader::Handle m_h[9] = {};
};

struct GrState
{
  IDirect3DDevice9* pDevice = nullptr;
  std::unique_ptr<uint32_t[]> vertices;
  size_t uCapacity = 0; // words
  int32_t nKind = 0, nFlags = 0;
  bool bBegun = false;
  Corvel::Mat4F world = Corvel::Mat4Identity();
  bool bDepthTest = false, bDepthWrite = false, bAlphaBlend = false;
  uint32_t uCull = 1;
  // Offsets into the define table's colour group (from bit 3) and alpha group (from bit 15). They
  // start at 2, the modulate entries, but GrReset sets 1, the diffuse ones.
  int32_t nColorSource = 2, nAlphaSource = 2;
  // Read at the flush, so the texture must stay alive from GrSetTexture until then.
  IDirect3DBaseTexture9* pTexture = nullptr; // not owned
  float fWidth = 0.0f, fHeight = 0.0f, fScaleX = 0.0f, fScaleY = 0.0f;
  // Indexed by vertex format 0..3, created by the first flush that needs one and released in
  // GrDone.
  IDirect3DVertexDeclaration9* pDecls[4] = {};
  std::unordered_map<uint32_t, Corvel::RCPtr<Shader>> variants;
  Corvel::RCPtr<Shader> current;
  uint32_t uSelectedMask = 0;
  std::string selectedDefines;
  Corvel::StrID grPath;
};

GrState g_Gr;

} // namespace

GrCursor g_GrCursor;

namespace {

GrCursor& g_Cur = g_GrCursor;

// Offsets must match the order in which GrVertex stores words. Format 3 gives position at byte 0,
// colour at 12 and texture coordinate at 16, 24 bytes in all. pOut needs room for four elements,
// the end marker included.
void DeclarationElements(int32_t nFormat, D3DVERTEXELEMENT9* pOut)
{
  int n = 0;
  pOut[n++] = {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
  uint16_t uOffset = 12;
  if (nFormat & 1)
  {
    pOut[n++] = {0, uOffset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0};
    uOffset += 4;
  }
  if (nFormat & 2)
    pOut[n++] = {0, uOffset, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0};
  pOut[n] = D3DDECL_END();
}

void SelectEffect(bool bOwn)
{
  GrState& g = g_Gr;
  // Bits 0..2 hold colour, texture coordinate and post-projection, bits 3..14 one colour source,
  // bits 15..17 one alpha source. Format 3, flags 2 and both sources 2 give 1 + 2 + 4 + 32 +
  // 131072 = 131111, which spells "|DIFFUSE|TEX0|PPSPACE|CLR_MODULATE|ALPHA_MODULATE".
  uint32_t uMask = (g_Cur.nFormat & 1 ? 1u : 0u) + (g_Cur.nFormat & 2 ? 2u : 0u) + (g.nFlags & 2 ? 4u : 0u) +
                   (1u << (3 + g.nColorSource)) + (1u << (15 + g.nAlphaSource));
  // A zero mask makes GrGetSelectedDefines answer "" while the caller's effect is in use.
  g.uSelectedMask = bOwn ? uMask : 0;
  if (!bOwn)
    return;
  if (auto it = g.variants.find(uMask); it != g.variants.end())
  {
    g.current = it->second;
    return;
  }
  std::string defines;
  // Walking the bits in table order gives a mask the same define text each time, and so the same
  // shader key.
  for (int i = 0; i < 18; ++i)
    if (uMask & (1u << i))
      defines += kGrDefines[i];
  if (g.grPath.IsEmpty())
    g.grPath = Corvel::StrID("shaders/vistra/gr.fx");
  ShaderKey key;
  key.Defines = Corvel::StrID(defines.c_str());
  Corvel::RCPtr<Shader> shader;
  if (IShaderCache* pCache = GetShaderCache())
    pCache->GetShader(shader, g.grPath, key, true);
  g.current = shader;
  g.variants[uMask] = shader;
}

void TargetSize()
{
  GrState& g = g_Gr;
  int32_t w = 0, h = 0;
  if (RenderDevice* pDevice = RenderDevice::GetCurrent())
    pDevice->GetRenderTargetSize(pDevice->GetBoundColorTarget(), w, h);
  if ((w <= 0 || h <= 0) && g.pDevice)
  {
    // No current target: the viewport (the back buffer's by default).
    D3DVIEWPORT9 viewport{0, 0, 0, 0, 0.0f, 1.0f};
    g.pDevice->GetViewport(&viewport);
    w = int32_t(viewport.Width);
    h = int32_t(viewport.Height);
  }
  g.fWidth = float(w);
  g.fHeight = float(h);
}

// Leftover vertices are ignored: 7 vertices of a triangle list make 2 triangles, while 4 of a
// strip make 2. uCount means something only when the answer is true, because a one-vertex strip
// yields -1 before the cast.
bool PrimitiveOf(int32_t nKind, int32_t n, D3DPRIMITIVETYPE& type, uint32_t& uCount)
{
  static const D3DPRIMITIVETYPE kTypes[7] = {D3DPT_POINTLIST,    D3DPT_LINELIST,     D3DPT_LINESTRIP,
                                             D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN,
                                             D3DPT_POINTLIST};
  int32_t nPrims = 0;
  switch (nKind)
  {
  case 1: nPrims = n / 2; break;
  case 2: nPrims = n - 1; break;
  case 3: nPrims = n / 3; break;
  case 4:
  case 5: nPrims = n - 2; break;
  case 6: nPrims = n; break;
  default: return false;
  }
  type = kTypes[nKind];
  uCount = uint32_t(nPrims);
  return nPrims >= 1;
}

// Begins gr's own effect with the flush's settings; false: nothing to draw with.
bool BeginOwnEffect(Shader& shader)
{
  GrState& g = g_Gr;
  if (!shader.HasEffect())
    return false;
  // Needed only once per shader: attaching the block looks the handles up, and AttachEffect
  // applies it again when the effect is replaced.
  if (!shader.GetShaderData())
    shader.SetShaderData(new GrShaderData());
  auto* pData = static_cast<GrShaderData*>(shader.GetShaderData());
  shader.BeginShader();
  shader.SetObjectParams(g.world, nullptr, 0, nullptr, 1.0f);
  ID3DXEffect* pFx = shader.GetEffect();
  Shader::Handle* h = pData->m_h;
  // A variant may lack a parameter, hence the check on each handle. Off settings are written too,
  // as the effect is kept between flushes and would otherwise hold the last flush's values.
  if (h[0])
    pFx->SetTexture(h[0], g.pTexture);
  if (h[1])
    pFx->SetInt(h[1], g.bDepthTest ? 4 : 8);
  if (h[2])
    pFx->SetInt(h[2], g.bDepthWrite ? 1 : 0);
  if (h[3])
    pFx->SetInt(h[3], g.bAlphaBlend ? 1 : 0);
  if (h[4])
    pFx->SetInt(h[4], int(g.uCull));
  // Source 11 lands on bit 14, CLR_STENCIL, the one source for which the stencil parameters are
  // set.
  if (g.nColorSource == 11)
  {
    if (h[6])
      pFx->SetInt(h[6], 1);
    if (h[7])
      pFx->SetInt(h[7], 0xFF);
    if (h[8])
      pFx->SetInt(h[8], 3);
  }
  shader.BeginPass(0);
  shader.CommitChanges();
  return true;
}

} // namespace

void GrInit(IDirect3DDevice9* pDevice)
{
  g_Gr.pDevice = pDevice ? pDevice : RenderDevice::GetDevice();
  g_Gr.world = Corvel::Mat4Identity();
}

void GrDone()
{
  GrState& g = g_Gr;
  // These are raw interface pointers, so assigning a fresh GrState below would drop them without
  // releasing them.
  for (IDirect3DVertexDeclaration9*& p : g.pDecls)
    if (p)
    {
      p->Release();
      p = nullptr;
    }
  g.variants.clear();
  g.current = nullptr;
  g = GrState();
  // The array has just been freed, so the cursor must not keep pointing into it. With a null
  // pWrite, GrVertex goes to GrVertexGrow, which finds no array and drops the vertex.
  g_Cur = GrCursor();
}

// Leaves the array, the begun flag and the selected variant alone, so the new sources count from
// the next GrBegin.
void GrReset()
{
  GrState& g = g_Gr;
  g.world = Corvel::Mat4Identity();
  g.nColorSource = g.nAlphaSource = 1;
  g.bAlphaBlend = g.bDepthTest = g.bDepthWrite = false;
  g.uCull = 1;
  g.pTexture = nullptr;
}

void GrResetWithDepthWrite()
{
  GrReset();
  g_Gr.bDepthWrite = true;
}

// Also resets the world matrix of the current standard parameter block, if there is one, and puts
// both sources back to diffuse; depth, blend, cull and texture stay.
void GrResetTransforms()
{
  if (StandardParams* pBlock = GetCurrentStandardParams())
    pBlock->SetMatrix(kMatWorld, Corvel::Mat4Identity());
  g_Gr.world = Corvel::Mat4Identity();
  g_Gr.nColorSource = g_Gr.nAlphaSource = 1;
}

void GrSetMatrix(const float m[16]) { std::memcpy(g_Gr.world.m, m, sizeof(g_Gr.world.m)); }
void GrSetDepthTest(bool bOn) { g_Gr.bDepthTest = bOn; }
void GrSetDepthWrite(bool bOn) { g_Gr.bDepthWrite = bOn; }
void GrEnableAlphaBlend() { g_Gr.bAlphaBlend = true; }
void GrSetColorSourceDiffuse() { g_Gr.nColorSource = 1; }
void GrSetAlphaSourceDiffuse() { g_Gr.nAlphaSource = 1; }
// The clamp keeps the shift in SelectEffect inside the colour group: 12 would set bit 15, which is
// the first alpha source.
void GrSetColorSource(int32_t nMode) { g_Gr.nColorSource = nMode < 0 ? 0 : nMode > 11 ? 11 : nMode; }
void GrSetAlphaSource(int32_t nMode) { g_Gr.nAlphaSource = nMode < 0 ? 0 : nMode > 2 ? 2 : nMode; }
void GrSetCullMode(uint32_t uCull) { g_Gr.uCull = uCull; }
void GrSetTexture(IDirect3DBaseTexture9* pTexture) { g_Gr.pTexture = pTexture; }

void GrBegin(int32_t nKind, int32_t nFormat, int32_t nFlags)
{
  GrState& g = g_Gr;
  g.nKind = nKind;
  g.nFlags = nFlags;
  g.bBegun = true;
  g_Cur.nFormat = nFormat < 0 ? 0 : nFormat > 3 ? 3 : nFormat;
  // The format bits double as word counts, colour taking one word and a texture coordinate two, so
  // format 3 gives 3 + 1 + 2 = 6.
  g_Cur.nStride = 3 + (g_Cur.nFormat & 1) + (g_Cur.nFormat & 2);
  g_Cur.uColor = 0xFFFFFFFFu;
  g_Cur.u = g_Cur.v = 0.0f;
  SelectEffect((nFlags & 1) == 0);
  if (!g.vertices)
  {
    // Sized once, for 32 vertices of the first format used, and then kept. An array begun with
    // format 3 has 192 words, enough for 64 vertices of format 0.
    g.uCapacity = size_t(g_Cur.nStride) * 32;
    g.vertices = std::make_unique<uint32_t[]>(g.uCapacity);
  }
  // Rewinding here discards the vertices of a begin that was never flushed.
  g_Cur.nCount = 0;
  g_Cur.pWrite = g.vertices.get();
  g_Cur.pEnd = g.vertices.get() + g.uCapacity;
  g.fScaleX = g.fScaleY = 1.0f;
  // The size is taken at the begin, so a target bound afterwards does not affect GrVertex2D until
  // the next one.
  TargetSize();
}

void GrColor(uint32_t uArgb)
{
  if (g_Gr.bBegun && g_Gr.vertices && (g_Cur.nFormat & 1))
    g_Cur.uColor = uArgb;
}

void GrColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
  GrColor((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
}

uint32_t GrGetCurrentColor() { return g_Cur.uColor; }

// An existing block is applied again to refresh its handles, while a new one is filled by
// SetShaderData. The array lives inside the block, so the pointer dies with it, and the shader
// must not carry another kind of block.
const vd3d::D3DXHANDLE* GrGetShaderHandles(Shader& shader)
{
  if (!shader.GetShaderData())
    shader.SetShaderData(new GrShaderData());
  else
    shader.ApplyShaderData();
  return static_cast<GrShaderData*>(shader.GetShaderData())->m_h;
}

void GrTexCoord(float u, float v)
{
  if (g_Gr.vertices && (g_Cur.nFormat & 2))
  {
    g_Cur.u = u;
    g_Cur.v = v;
  }
}

namespace {

// Doubles the array, keeping the vertices stored so far; false without one.
bool GrowVertexArray()
{
  GrState& g = g_Gr;
  if (!g.vertices)
    return false;
  // Kept as an offset because the pointers into the old array go stale once it is replaced.
  size_t uUsed = size_t(g_Cur.pWrite - g.vertices.get());
  size_t uCapacity = g.uCapacity * 2;
  while (uUsed + size_t(g_Cur.nStride) > uCapacity)
    uCapacity *= 2;
  auto grown = std::make_unique<uint32_t[]>(uCapacity);
  // Capacity and offsets count 32-bit words, hence the factor 4. A full 192-word array grows to
  // 384, so 32 vertices of format 3 become room for 64.
  std::memcpy(grown.get(), g.vertices.get(), uUsed * 4);
  g.vertices = std::move(grown);
  g.uCapacity = uCapacity;
  g_Cur.pWrite = g.vertices.get() + uUsed;
  g_Cur.pEnd = g.vertices.get() + uCapacity;
  return true;
}

} // namespace

void GrVertexGrow(float x, float y, float z)
{
  // After growing there is room, so GrVertex stores the vertex and does not come back here.
  if (GrowVertexArray())
    GrVertex(x, y, z);
}

void GrVertex2D(float x, float y)
{
  GrState& g = g_Gr;
  float w = g.fWidth > 0.0f ? g.fWidth : 1.0f, h = g.fHeight > 0.0f ? g.fHeight : 1.0f;
  // Maps pixels to -10..10 with y turned upwards and z fixed at 10. On a 1280 by 720 target, (0,
  // 0) becomes (-10, 10) and (1280, 720) becomes (10, -10). An unknown size counts as 1 to avoid
  // dividing by zero.
  GrVertex(10.0f * g.fScaleX * (2.0f * x - w) / w, 10.0f * g.fScaleY * (h - 2.0f * y) / h, 10.0f);
}

int32_t GrGetVertexCount() { return g_Cur.nCount; }

void GrFlush()
{
  GrState& g = g_Gr;
  if (!g.bBegun)
    return;
  // Cleared before the checks, so a flush that cannot draw still closes the begin and a second
  // flush does nothing.
  g.bBegun = false;
  D3DPRIMITIVETYPE type;
  uint32_t uPrims = 0;
  if (!g.vertices || !g.pDevice || !PrimitiveOf(g.nKind, g_Cur.nCount, type, uPrims))
    return;
  IDirect3DVertexDeclaration9*& pDecl = g.pDecls[g_Cur.nFormat];
  if (!pDecl)
  {
    D3DVERTEXELEMENT9 elements[4];
    DeclarationElements(g_Cur.nFormat, elements);
    if (FAILED(g.pDevice->CreateVertexDeclaration(elements, &pDecl)) || !pDecl)
      return;
  }
  g.pDevice->SetVertexDeclaration(pDecl);
  bool bOwn = (g.nFlags & 1) == 0;
  Corvel::RCPtr<Shader> shader = bOwn ? g.current : nullptr;
  if (bOwn && (!shader || !BeginOwnEffect(*shader)))
    return;
  bool bWire = Pelgin::Var::vistra::Wireframe != 0 && (g.nFlags & 4) == 0;
  // Set after the pass has begun, so that the pass's own states cannot override it.
  g.pDevice->SetRenderState(D3DRS_FILLMODE, bWire ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  // The call consumes the data before returning, so the array can be refilled at once. It also
  // clears stream 0, which later buffered draws must bind again.
  g.pDevice->DrawPrimitiveUP(type, uPrims, g.vertices.get(), UINT(g_Cur.nStride * 4));
  if (bOwn)
  {
    shader->EndPass();
    shader->EndShader();
  }
}

uint32_t GrGetCapacityWords() { return uint32_t(g_Gr.uCapacity); }
const uint32_t* GrGetVertexWords() { return g_Gr.vertices.get(); }
// The text is rebuilt in shared storage, so the pointer holds only until the next call or GrDone.
const char* GrGetSelectedDefines()
{
  g_Gr.selectedDefines.clear();
  for (int i = 0; i < 18; ++i)
    if (g_Gr.uSelectedMask & (1u << i))
      g_Gr.selectedDefines += kGrDefines[i];
  return g_Gr.selectedDefines.c_str();
}

} // namespace Vistra
