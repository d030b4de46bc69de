// The tracing device: forwards, then writes the call's record.
#include "Vistra/device/vdTracingDevice.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdStates.h"

namespace Vistra::vd3d {

// Gives the core device whether or not it is wrapped by a tracer. A null pointer, or a device of
// neither kind, fails both casts and comes back as null.
CoreDevice* CoreOf(IDirect3DDevice9* pDevice)
{
  if (auto* pTracer = dynamic_cast<TracingDevice*>(pDevice))
    return &pTracer->Inner();
  return dynamic_cast<CoreDevice*>(pDevice);
}

namespace {

std::string Hex(uint32_t u)
{
  char sz[16];
  // Zero-padded to eight lowercase digits, so 255 reads 000000ff and hashes have one width in the
  // trace.
  std::snprintf(sz, sizeof sz, "%08x", unsigned(u));
  return sz;
}

uint32_t Crc(const void* p, size_t nBytes)
{
  // Bulk data (vertices, constants, pixels, shader sources) goes into the trace as this checksum:
  // equal bytes give equal text, and a change shows without the data being written out.
  return uint32_t(crc32(0, static_cast<const Bytef*>(p), uInt(nBytes)));
}

std::string Float(float f)
{
  char sz[32];
  // Nine significant digits are enough to tell any two 32-bit floats apart: 1.0f prints as 1, 0.1f
  // as 0.100000001.
  std::snprintf(sz, sizeof sz, "%.9g", double(f));
  return sz;
}

// A null rectangle reads "all", since D3D9 takes it as the whole surface. Callers for which null
// means something else test for it themselves.
std::string RectText(const RECT* p)
{
  if (!p)
    return "all";
  return std::to_string(p->left) + "," + std::to_string(p->top) + "," + std::to_string(p->right) + "," +
         std::to_string(p->bottom);
}

// Names are joined in the order of the list, not of the bits. Bits without a name leave no mark,
// so "0" says that none of the named ones is set.
std::string FlagsText(DWORD uFlags, std::initializer_list<std::pair<DWORD, const char*>> names)
{
  std::string text;
  for (auto [uBit, pName] : names) {
    if (uFlags & uBit)
      text.append(text.empty() ? "" : "|").append(pName);
  }
  return text.empty() ? "0" : text;
}

std::string UsageText(DWORD uUsage)
{
  return FlagsText(uUsage, {{D3DUSAGE_RENDERTARGET, "RENDERTARGET"},
                            {D3DUSAGE_DEPTHSTENCIL, "DEPTHSTENCIL"},
                            {D3DUSAGE_DYNAMIC, "DYNAMIC"},
                            {D3DUSAGE_WRITEONLY, "WRITEONLY"}});
}

std::string ViewportText(const D3DVIEWPORT9& v)
{
  // Written without spaces, because Trace::StateAt splits a state's text at whitespace and the
  // viewport has to stay one word there.
  return std::to_string(v.X) + "," + std::to_string(v.Y) + "," + std::to_string(v.Width) + "," +
         std::to_string(v.Height) + "," + Float(v.MinZ) + "," + Float(v.MaxZ);
}

const char* FilterName(D3DTEXTUREFILTERTYPE f)
{
  static const char* const kNames[] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
  return f <= D3DTEXF_ANISOTROPIC ? kNames[f] : "?";
}

} // namespace

// The casts go straight to this layer's own classes, so the objects passed in must have been made
// by it. Null reads "-", which keeps a field's place in the record filled.
std::string TraceName(IDirect3DSurface9* p) { return p ? static_cast<Surface*>(p)->Name() : "-"; }
std::string TraceName(IDirect3DBaseTexture9* p) { return p ? Texture::From(p)->Name() : "-"; }
std::string TraceName(IDirect3DVertexDeclaration9* p) { return p ? static_cast<VertexDecl*>(p)->Name() : "-"; }
std::string TraceName(IDirect3DVertexShader9* p) { return p ? static_cast<VertexShader*>(p)->Name() : "-"; }
std::string TraceName(IDirect3DPixelShader9* p) { return p ? static_cast<PixelShader*>(p)->Name() : "-"; }

TracingDevice::TracingDevice(CoreDevice* pInner, const std::string& configName) : m_pInner(pInner)
{
  // The tracer holds its own reference on the inner device, given back in the destructor, so the
  // caller may drop its own. pInner must not be null.
  m_pInner->AddRef();
  // The text opens with the line that Trace::Parse recognises by "vtrace " and keeps as the
  // header.
  m_Text = "vtrace 1 backend=" + std::string(pInner->BackendName()) + " config=" + configName + "\n";
}

TracingDevice::~TracingDevice() { m_pInner->Release(); }

DWORD TracingDevice::Release()
{
  // The count is copied first because `delete this` takes m_nRefs with it, and the return value is
  // still needed afterwards.
  DWORD uLeft = DWORD(--m_nRefs);
  if (uLeft == 0)
    delete this;
  return uLeft;
}

// Record and Done work as a pair: this one numbers and formats the call into m_Pending, and Done
// adds it to the text with the result. A second Record before Done would overwrite the first.
void TracingDevice::Record(const char* pFormat, ...)
{
  char szLine[512];
  va_list args;
  va_start(args, pFormat);
  // vsnprintf stops at the buffer's size, so a record's text holds at most 511 characters; longer
  // ones are cut.
  std::vsnprintf(szLine, sizeof szLine, pFormat, args);
  va_end(args);
  m_Pending = std::to_string(++m_uSeq) + " " + szLine;
}

// Finishes the pending record; results other than S_OK are named.
HRESULT TracingDevice::Done(HRESULT hr)
{
  // In `return Done(m_pInner->X(...))` the argument is evaluated first, so by now the inner call
  // has returned. The record therefore enters the text after the call, even where Record ran
  // before it.
  m_Text += m_Pending;
  // The spaces around "=" matter: ParseRecord looks for it as a word of its own. The comparison is
  // with S_OK, not FAILED, so success codes such as S_FALSE are named too.
  if (hr != S_OK)
    m_Text += std::string(" = ") + DXGetErrorString(hr);
  // A non-empty m_Cause is added in brackets behind the result. Done clears the pending record but
  // not the cause.
  if (!m_Cause.empty())
    m_Text += " [" + m_Cause + "]";
  m_Text += "\n";
  m_Pending.clear();
  return hr;
}

void TracingDevice::Note(const std::string& text)
{
  // Notes draw from the same counter as calls and have the same shape, so Trace::Parse reads them
  // as records whose call is the note's first word.
  m_Text += std::to_string(++m_uSeq) + " " + text + "\n";
}

// Builds one line of space-separated key=value words for the state a draw would use. Settings at
// their default, or without effect, are mostly left out, and the order is fixed, so equal states
// give equal text; StateRef depends on that to find repeats.
std::string TracingDevice::EffectiveState() const
{
  const DeviceState& s = m_pInner->State();
  std::string text = "rt=" + TraceName(s.pTargets[0]) + "," + TraceName(s.pTargets[1]) +
                     " ds=" + TraceName(s.pDepth) + " vp=" + ViewportText(s.viewport);
  // The rectangle counts just while the test is on. Written regardless, a leftover one would split
  // states that draw alike.
  if (s.renderStates[D3DRS_SCISSORTESTENABLE])
    text += " sc=" + RectText(&s.scissor);
  // Bit 0 enables plane 0, the one plane written here.
  if (s.renderStates[D3DRS_CLIPPLANEENABLE] & 1)
    text += " clip=(" + Float(s.clipPlane[0]) + "," + Float(s.clipPlane[1]) + "," + Float(s.clipPlane[2]) + "," +
            Float(s.clipPlane[3]) + ")";
  size_t nCount = 0;
  const StateInfo* pStates = RenderStates(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    DWORD uValue = s.renderStates[pStates[i].uState];
    // Table order fixes the order of the words, and values at their default are skipped, so a
    // state set and then put back leaves no trace in the text.
    if (uValue != pStates[i].uDefault)
      text += std::string(" ") + pStates[i].pName + "=" + ValueText(pStates[i].kind, uValue);
  }
  // nCount is reused and from here on holds the number of sampler states.
  const StateInfo* pSampler = SamplerStates(nCount);
  for (DWORD u = 0; u < kSamplerCount; ++u) {
    // A sampler without a texture is passed over along with its settings, so changes to unused
    // samplers do not make a new state.
    if (!s.pTextures[u])
      continue;
    text += " t" + std::to_string(u) + "=" + s.pTextures[u]->Name();
    for (size_t i = 0; i < nCount; ++i) {
      DWORD uValue = s.samplerStates[u][pSampler[i].uState];
      // Sampler settings hang on the texture's word by commas instead of spaces, so StateAt
      // returns them together as the value of "t0", "t1" and so on.
      if (uValue != pSampler[i].uDefault)
        text += std::string(",") + pSampler[i].pName + "=" + ValueText(pSampler[i].kind, uValue);
    }
  }
  // A declaration takes precedence; the FVF is written when none is set.
  text += s.pDecl ? " decl=" + s.pDecl->Name() : " fvf=0x" + Hex(s.uFVF);
  // Stage 0 as op:arg1:arg2 for colour then alpha, when it is not D3D9's default.
  const DWORD* st = s.stageStates[0];
  if (st[D3DTSS_COLOROP] != D3DTOP_MODULATE || st[D3DTSS_ALPHAOP] != D3DTOP_SELECTARG1 ||
      st[D3DTSS_COLORARG1] != D3DTA_TEXTURE || st[D3DTSS_COLORARG2] != D3DTA_CURRENT ||
      st[D3DTSS_ALPHAARG1] != D3DTA_TEXTURE || st[D3DTSS_ALPHAARG2] != D3DTA_CURRENT) {
    text += " stage0=";
    // Relies on the six states from COLOROP to ALPHAARG2 having consecutive numbers, 1 to 6.
    // Colour SELECTARG1 (2) with the other five at their defaults gives "2:2:1/2:2:1": op, arg1
    // and arg2 for colour, then the same for alpha.
    for (DWORD u = D3DTSS_COLOROP; u <= D3DTSS_ALPHAARG2; ++u)
      text += std::to_string(st[u]) + (u == D3DTSS_ALPHAARG2 ? "" : u == D3DTSS_COLORARG2 ? "/" : ":");
  }
  text += StreamsText();
  // One shader is enough for the word to appear; the missing half reads "-".
  if (s.pVS || s.pPS)
    text += " prog=" + (s.pVS ? s.pVS->Name() : std::string("-")) + "/" + (s.pPS ? s.pPS->Name() : std::string("-"));
  // The whole constant arrays are hashed, so a changed register makes a new state even if the
  // bound shader does not read it.
  text += " cvs=" + Hex(Crc(s.vsConstants, sizeof s.vsConstants));
  text += " cps=" + Hex(Crc(s.psConstants, sizeof s.psConstants));
  return text;
}

// Returns the "S" name of the current state, adding its line to the text the first time it occurs.
// Names count from 1 while m_States counts from 0, so S1 is m_States[0]. Three draws with states
// A, B, A get S1, S2, S1 and two state lines.
std::string TracingDevice::StateRef()
{
  std::string state = EffectiveState();
  for (size_t i = 0; i < m_States.size(); ++i) {
    if (m_States[i] == state)
      return "S" + std::to_string(i + 1);
  }
  m_States.push_back(state);
  std::string ref = "S" + std::to_string(m_States.size());
  // This goes straight into m_Text, while the draw's record waits in m_Pending or is not yet made,
  // so a state's line stands before the first draw that names it.
  m_Text += ref + " " + state + "\n";
  return ref;
}

HRESULT TracingDevice::TestCooperativeLevel()
{
  // Calls whose record needs nothing but their arguments are recorded first and forwarded inside
  // Done. Those that show something the call produces are forwarded first.
  Record("TestCooperativeLevel");
  return Done(m_pInner->TestCooperativeLevel());
}

UINT TracingDevice::GetAvailableTextureMem()
{
  // The figure is part of the line, so it is fetched before Record. There is no HRESULT to report,
  // hence Done(S_OK).
  UINT uBytes = m_pInner->GetAvailableTextureMem();
  Record("GetAvailableTextureMem -> %u", unsigned(uBytes));
  Done(S_OK);
  return uBytes;
}

HRESULT TracingDevice::EvictManagedResources()
{
  Record("EvictManagedResources");
  return Done(m_pInner->EvictManagedResources());
}

// Forwarded without a record, so it takes no sequence number.
HRESULT TracingDevice::GetDeviceCaps(D3DCAPS9* pCaps) { return m_pInner->GetDeviceCaps(pCaps); }

HRESULT TracingDevice::Reset(D3DPRESENT_PARAMETERS* pParams)
{
  // Recorded before the call because D3D9 may write the actual back buffer size into the
  // parameters; the trace shows what was asked for.
  if (pParams)
    Record("Reset %ux%u %s", unsigned(pParams->BackBufferWidth), unsigned(pParams->BackBufferHeight),
           FormatName(pParams->BackBufferFormat));
  else
    Record("Reset -");
  return Done(m_pInner->Reset(pParams));
}

void TracingDevice::SetGammaRamp(UINT uSwapChain, DWORD uFlags, const D3DGAMMARAMP* pRamp)
{
  m_pInner->SetGammaRamp(uSwapChain, uFlags, pRamp);
  // The temporary string behind c_str() lives to the end of the full expression, which covers the
  // Record call. The same holds for the other c_str() arguments in these methods.
  Record("SetGammaRamp %u %s", unsigned(uSwapChain), pRamp ? Hex(Crc(pRamp, sizeof *pRamp)).c_str() : "-");
  Done(S_OK);
}

HRESULT TracingDevice::Present(const RECT* pSource, const RECT* pDest, void* hWindow, const void* pDirty)
{
  HRESULT hr = m_pInner->Present(pSource, pDest, hWindow, pDirty);
  // Only successful presents are counted, so the call has to come first. After #3, a failed
  // present is written as #3 with its error, and the next successful one is #4.
  if (SUCCEEDED(hr))
    ++m_uPresents;
  Record("Present #%u", unsigned(m_uPresents));
  return Done(hr);
}

HRESULT TracingDevice::GetBackBuffer(UINT uSwapChain, UINT uIndex, D3DBACKBUFFER_TYPE type,
                                     IDirect3DSurface9** ppSurface)
{
  HRESULT hr = m_pInner->GetBackBuffer(uSwapChain, uIndex, type, ppSurface);
  // The out pointer is read on success alone; after a failure it may hold anything, and the record
  // shows "-". The other calls that hand back an object follow the same rule.
  Record("GetBackBuffer %u -> %s", unsigned(uIndex), TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str());
  return Done(hr);
}

HRESULT TracingDevice::BeginScene()
{
  Record("BeginScene");
  return Done(m_pInner->BeginScene());
}

HRESULT TracingDevice::EndScene()
{
  Record("EndScene");
  return Done(m_pInner->EndScene());
}

HRESULT TracingDevice::CreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DTexture9** ppTexture, void* pShared)
{
  HRESULT hr = m_pInner->CreateTexture(uWidth, uHeight, uLevels, uUsage, format, pool, ppTexture, pShared);
  IDirect3DTexture9* p = SUCCEEDED(hr) ? *ppTexture : nullptr;
  // The level count comes from the texture made, since 0 levels asks D3D9 for a full chain:
  // 256x256 with 0 reads L9. After a failure there is no texture to ask, and the requested number
  // is shown.
  Record("CreateTexture %s %ux%u L%u %s %s %s", TraceName(p).c_str(), unsigned(uWidth), unsigned(uHeight),
         unsigned(p ? p->GetLevelCount() : uLevels), UsageText(uUsage).c_str(), FormatName(format), PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::CreateCubeTexture(UINT uEdge, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** ppCube, void* pShared)
{
  HRESULT hr = m_pInner->CreateCubeTexture(uEdge, uLevels, uUsage, format, pool, ppCube, pShared);
  IDirect3DCubeTexture9* p = SUCCEEDED(hr) ? *ppCube : nullptr;
  Record("CreateCubeTexture %s %u L%u %s %s %s", TraceName(p).c_str(), unsigned(uEdge),
         unsigned(p ? p->GetLevelCount() : uLevels), UsageText(uUsage).c_str(), FormatName(format), PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::CreateVolumeTexture(UINT uWidth, UINT uHeight, UINT uDepth, UINT uLevels, DWORD uUsage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** ppVolume,
                                           void* pShared)
{
  HRESULT hr = m_pInner->CreateVolumeTexture(uWidth, uHeight, uDepth, uLevels, uUsage, format, pool, ppVolume, pShared);
  IDirect3DVolumeTexture9* p = SUCCEEDED(hr) ? *ppVolume : nullptr;
  Record("CreateVolumeTexture %s %ux%ux%u L%u %s %s %s", TraceName(p).c_str(), unsigned(uWidth), unsigned(uHeight),
         unsigned(uDepth), unsigned(p ? p->GetLevelCount() : uLevels), UsageText(uUsage).c_str(), FormatName(format),
         PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::CreateRenderTarget(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          DWORD uQuality, BOOL bLockable, IDirect3DSurface9** ppSurface,
                                          void* pShared)
{
  HRESULT hr = m_pInner->CreateRenderTarget(uWidth, uHeight, format, ms, uQuality, bLockable, ppSurface, pShared);
  // A BOOL may hold any non-zero value, so it is brought to 0 or 1 to keep equal requests equal in
  // text. The quality argument is forwarded but not recorded.
  Record("CreateRenderTarget %s %ux%u %s ms=%u lockable=%d", TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str(),
         unsigned(uWidth), unsigned(uHeight), FormatName(format), unsigned(ms), bLockable ? 1 : 0);
  return Done(hr);
}

HRESULT TracingDevice::CreateDepthStencilSurface(UINT uWidth, UINT uHeight, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE ms, DWORD uQuality, BOOL bDiscard,
                                                 IDirect3DSurface9** ppSurface, void* pShared)
{
  HRESULT hr =
      m_pInner->CreateDepthStencilSurface(uWidth, uHeight, format, ms, uQuality, bDiscard, ppSurface, pShared);
  // Neither the quality nor the discard flag appears in the record; both are still forwarded.
  Record("CreateDepthStencilSurface %s %ux%u %s ms=%u", TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str(),
         unsigned(uWidth), unsigned(uHeight), FormatName(format), unsigned(ms));
  return Done(hr);
}

HRESULT TracingDevice::CreateOffscreenPlainSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DPOOL pool,
                                                   IDirect3DSurface9** ppSurface, void* pShared)
{
  HRESULT hr = m_pInner->CreateOffscreenPlainSurface(uWidth, uHeight, format, pool, ppSurface, pShared);
  Record("CreateOffscreenPlainSurface %s %ux%u %s %s", TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str(),
         unsigned(uWidth), unsigned(uHeight), FormatName(format), PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pElements,
                                               IDirect3DVertexDeclaration9** ppDecl)
{
  HRESULT hr = m_pInner->CreateVertexDeclaration(pElements, ppDecl);
  UINT uCount = 0;
  // With a null array GetDeclaration gives just the count, which includes the closing D3DDECL_END;
  // three real elements count as 4 and read elements=3. The test for 0 below keeps the subtraction
  // from wrapping when creation failed.
  if (SUCCEEDED(hr))
    (*ppDecl)->GetDeclaration(nullptr, &uCount);
  Record("CreateVertexDeclaration %s elements=%u", TraceName(SUCCEEDED(hr) ? *ppDecl : nullptr).c_str(),
         unsigned(uCount ? uCount - 1 : 0));
  return Done(hr);
}

HRESULT TracingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery)
{
  HRESULT hr = m_pInner->CreateQuery(type, ppQuery);
  // D3D9 allows a null ppQuery to ask whether a query type is supported, so success alone does not
  // mean there is an object to name.
  std::string name = SUCCEEDED(hr) && ppQuery ? static_cast<Query*>(*ppQuery)->Name() : "-";
  Record("CreateQuery %s %s", name.c_str(), type == D3DQUERYTYPE_EVENT ? "EVENT" : std::to_string(type).c_str());
  return Done(hr);
}

HRESULT TracingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock)
{
  HRESULT hr = m_pInner->CreateStateBlock(type, ppBlock);
  std::string name = SUCCEEDED(hr) ? static_cast<StateBlock*>(*ppBlock)->Name() : "-";
  Record("CreateStateBlock %s %u", name.c_str(), unsigned(type));
  return Done(hr);
}

HRESULT TracingDevice::StretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                                   const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter)
{
  Record("StretchRect %s %s -> %s %s %s", TraceName(pSource).c_str(), RectText(pSourceRect).c_str(),
         TraceName(pDest).c_str(), RectText(pDestRect).c_str(), FilterName(filter));
  return Done(m_pInner->StretchRect(pSource, pSourceRect, pDest, pDestRect, filter));
}

HRESULT TracingDevice::UpdateTexture(IDirect3DBaseTexture9* pSource, IDirect3DBaseTexture9* pDest)
{
  Record("UpdateTexture %s -> %s", TraceName(pSource).c_str(), TraceName(pDest).c_str());
  return Done(m_pInner->UpdateTexture(pSource, pDest));
}

// Forwarded first, because the hash is taken over the pixels the call has just copied into pDest.
// After a failure data reads "-".
HRESULT TracingDevice::GetRenderTargetData(IDirect3DSurface9* pTarget, IDirect3DSurface9* pDest)
{
  HRESULT hr = m_pInner->GetRenderTargetData(pTarget, pDest);
  std::string data = "-";
  if (SUCCEEDED(hr)) {
    auto* p = static_cast<Surface*>(pDest);
    // A surface marked undefined has no meaningful bytes, so the word stands in place of a hash
    // that could differ from run to run.
    data = p->m_bUndefined ? "undefined" : Hex(Crc(p->Bytes().data(), p->Bytes().size()));
  }
  Record("GetRenderTargetData %s -> %s data=%s", TraceName(pTarget).c_str(), TraceName(pDest).c_str(),
         data.c_str());
  return Done(hr);
}

HRESULT TracingDevice::Clear(DWORD uCount, const D3DRECT* pRects, DWORD uFlags, D3DCOLOR color, float fZ,
                             DWORD uStencil)
{
  std::string rects;
  // The pRects test ends the loop at once for a null list, whatever the count says. Each rectangle
  // adds " [left,top,right,bottom]" at the end of the record.
  for (DWORD i = 0; pRects && i < uCount; ++i)
    rects += " [" + RectText(&pRects[i]) + "]";
  std::string flags =
      FlagsText(uFlags, {{D3DCLEAR_TARGET, "TARGET"}, {D3DCLEAR_ZBUFFER, "ZBUFFER"}, {D3DCLEAR_STENCIL, "STENCIL"}});
  // Clearing colour and depth to opaque black and 1.0 reads "Clear TARGET|ZBUFFER 0xFF000000 1 0".
  Record("Clear %s 0x%08X %s %u%s", flags.c_str(), unsigned(color), Float(fZ).c_str(), unsigned(uStencil),
         rects.c_str());
  return Done(m_pInner->Clear(uCount, pRects, uFlags, color, fZ, uStencil));
}

HRESULT TracingDevice::SetRenderTarget(DWORD uIndex, IDirect3DSurface9* pSurface)
{
  Record("SetRenderTarget %u %s", unsigned(uIndex), TraceName(pSurface).c_str());
  return Done(m_pInner->SetRenderTarget(uIndex, pSurface));
}

HRESULT TracingDevice::GetRenderTarget(DWORD uIndex, IDirect3DSurface9** ppSurface)
{
  HRESULT hr = m_pInner->GetRenderTarget(uIndex, ppSurface);
  Record("GetRenderTarget %u -> %s", unsigned(uIndex), TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str());
  return Done(hr);
}

HRESULT TracingDevice::SetDepthStencilSurface(IDirect3DSurface9* pSurface)
{
  Record("SetDepthStencilSurface %s", TraceName(pSurface).c_str());
  return Done(m_pInner->SetDepthStencilSurface(pSurface));
}

HRESULT TracingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppSurface)
{
  HRESULT hr = m_pInner->GetDepthStencilSurface(ppSurface);
  Record("GetDepthStencilSurface -> %s", TraceName(SUCCEEDED(hr) ? *ppSurface : nullptr).c_str());
  return Done(hr);
}

HRESULT TracingDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
  // ViewportText takes a reference, so null has to be caught here before it is followed.
  Record("SetViewport %s", pViewport ? ViewportText(*pViewport).c_str() : "-");
  return Done(m_pInner->SetViewport(pViewport));
}

HRESULT TracingDevice::SetScissorRect(const RECT* pRect)
{
  // Null is written "-" here instead of RectText's "all", because it is a missing argument and not
  // a request for the whole surface.
  Record("SetScissorRect %s", pRect ? RectText(pRect).c_str() : "-");
  return Done(m_pInner->SetScissorRect(pRect));
}

HRESULT TracingDevice::SetClipPlane(DWORD uIndex, const float* pPlane)
{
  // The four floats can be read only when there is a plane; a null one still gets its record and
  // is forwarded.
  if (pPlane)
    Record("SetClipPlane %u (%s,%s,%s,%s)", unsigned(uIndex), Float(pPlane[0]).c_str(), Float(pPlane[1]).c_str(),
           Float(pPlane[2]).c_str(), Float(pPlane[3]).c_str());
  else
    Record("SetClipPlane %u -", unsigned(uIndex));
  return Done(m_pInner->SetClipPlane(uIndex, pPlane));
}

HRESULT TracingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD uValue)
{
  // A state missing from the table is written as numbers and forwarded all the same. Known ones go
  // through ValueText, as in EffectiveState, so a value reads alike in both places.
  const StateInfo* pInfo = FindRenderState(state);
  std::string name = pInfo ? pInfo->pName : std::to_string(state);
  std::string value = pInfo ? ValueText(pInfo->kind, uValue) : std::to_string(uValue);
  Record("SetRenderState %s %s", name.c_str(), value.c_str());
  return Done(m_pInner->SetRenderState(state, uValue));
}

// "SetTextureStageState 0 COLOROP SELECTARG1"; states and values without names as numbers.
HRESULT TracingDevice::SetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD uValue)
{
  // The first two tables are indexed by D3D9 values that start at 1, so entry 0 is a filler that
  // the range checks below never select. kArgs starts at 0.
  static const char* const kStates[] = {"", "COLOROP", "COLORARG1", "COLORARG2", "ALPHAOP", "ALPHAARG1", "ALPHAARG2"};
  static const char* const kOps[] = {"", "DISABLE", "SELECTARG1", "SELECTARG2", "MODULATE"};
  static const char* const kArgs[] = {"DIFFUSE", "CURRENT", "TEXTURE", "TFACTOR"};
  std::string name = type >= 1 && type <= 6 ? kStates[type] : std::to_string(type);
  std::string value = std::to_string(uValue);
  // Operations and arguments share small numbers, so the type picks the table: 2 is SELECTARG1 for
  // COLOROP but TEXTURE for COLORARG1. Anything past a table stays a number, such as an argument
  // with a modifier bit: TEXTURE with D3DTA_COMPLEMENT reads 18.
  if ((type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP) && uValue >= 1 && uValue <= 4)
    value = kOps[uValue];
  else if (type >= 1 && type <= 6 && type != D3DTSS_ALPHAOP && type != D3DTSS_COLOROP && uValue <= 3)
    value = kArgs[uValue];
  Record("SetTextureStageState %u %s %s", unsigned(uStage), name.c_str(), value.c_str());
  return Done(m_pInner->SetTextureStageState(uStage, type, uValue));
}

HRESULT TracingDevice::SetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD uValue)
{
  const StateInfo* pInfo = FindSamplerState(type);
  std::string name = pInfo ? pInfo->pName : std::to_string(type);
  std::string value = pInfo ? ValueText(pInfo->kind, uValue) : std::to_string(uValue);
  Record("SetSamplerState %u %s %s", unsigned(uSampler), name.c_str(), value.c_str());
  return Done(m_pInner->SetSamplerState(uSampler, type, uValue));
}

HRESULT TracingDevice::SetTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture)
{
  Record("SetTexture %u %s", unsigned(uStage), TraceName(pTexture).c_str());
  return Done(m_pInner->SetTexture(uStage, pTexture));
}

HRESULT TracingDevice::SetVertexShaderConstantF(UINT uStart, const float* pData, UINT uCount)
{
  // A register is four floats, 16 bytes, so a count of 2 hashes 32 bytes. pData must hold that
  // much, as the bytes are read here before the device sees the call.
  Record("SetVertexShaderConstantF c%u %u %s", unsigned(uStart), unsigned(uCount),
         pData ? Hex(Crc(pData, size_t(uCount) * 16)).c_str() : "-");
  return Done(m_pInner->SetVertexShaderConstantF(uStart, pData, uCount));
}

HRESULT TracingDevice::SetPixelShaderConstantF(UINT uStart, const float* pData, UINT uCount)
{
  // Sized as for the vertex constants: 16 bytes for each register in uCount.
  Record("SetPixelShaderConstantF c%u %u %s", unsigned(uStart), unsigned(uCount),
         pData ? Hex(Crc(pData, size_t(uCount) * 16)).c_str() : "-");
  return Done(m_pInner->SetPixelShaderConstantF(uStart, pData, uCount));
}

HRESULT TracingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
  Record("SetVertexDeclaration %s", TraceName(pDecl).c_str());
  return Done(m_pInner->SetVertexDeclaration(pDecl));
}

HRESULT TracingDevice::SetFVF(DWORD uFVF)
{
  Record("SetFVF 0x%X", unsigned(uFVF));
  return Done(m_pInner->SetFVF(uFVF));
}

HRESULT TracingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT uPrimitives, const void* pVertices,
                                       UINT uStride)
{
  // Taken before the call is forwarded, so the ref describes the state this draw runs with.
  std::string ref = StateRef();
  // The vertex count follows from the primitive type: 2 triangles as a list are 6 vertices, and
  // with a stride of 20 that hashes 120 bytes.
  std::string data = pVertices ? Hex(Crc(pVertices, size_t(VertexCountOf(type, uPrimitives)) * uStride)) : "-";
  // The "@" before the ref is what ParseRecord looks for to fill the record's state, which StateAt
  // then looks up.
  Record("DrawPrimitiveUP %s %u stride=%u data=%s @%s", PrimitiveName(type), unsigned(uPrimitives),
         unsigned(uStride), data.c_str(), ref.c_str());
  return Done(m_pInner->DrawPrimitiveUP(type, uPrimitives, pVertices, uStride));
}

HRESULT TracingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT uMinIndex, UINT uVertices,
                                              UINT uPrimitives, const void* pIndices, D3DFORMAT indexFormat,
                                              const void* pVertices, UINT uStride)
{
  std::string ref = StateRef();
  // VertexCountOf gives the number of indices here, at 2 bytes each. That size fits D3DFMT_INDEX16
  // alone, so for other index formats "-" is written and the indices are not read.
  size_t uIndexBytes = size_t(VertexCountOf(type, uPrimitives)) * 2;
  std::string indices = pIndices && indexFormat == D3DFMT_INDEX16 ? Hex(Crc(pIndices, uIndexBytes)) : "-";
  // D3D9's pVertices points at vertex 0, not at uMinIndex, so the hash runs from the start to the
  // end of the used range: min 4 with 8 vertices of 12 bytes covers (4 + 8) * 12 = 144 bytes.
  std::string data = pVertices ? Hex(Crc(pVertices, (size_t(uMinIndex) + uVertices) * uStride)) : "-";
  Record("DrawIndexedPrimitiveUP %s %u min=%u nv=%u stride=%u indices=%s data=%s @%s", PrimitiveName(type),
         unsigned(uPrimitives), unsigned(uMinIndex), unsigned(uVertices), unsigned(uStride), indices.c_str(),
         data.c_str(), ref.c_str());
  return Done(m_pInner->DrawIndexedPrimitiveUP(type, uMinIndex, uVertices, uPrimitives, pIndices, indexFormat,
                                               pVertices, uStride));
}

HRESULT TracingDevice::CreateVertexShader(const char* pSource, IDirect3DVertexShader9** ppShader)
{
  HRESULT hr = m_pInner->CreateVertexShader(pSource, ppShader);
  // The hash covers the source's characters without the closing zero, so pSource has to be a
  // terminated string. It is written even when creation fails, which ties the error to its source.
  std::string text = pSource ? Hex(Crc(pSource, std::strlen(pSource))) : "-";
  Record("CreateVertexShader %s -> %s", text.c_str(), SUCCEEDED(hr) ? TraceName(*ppShader).c_str() : "-");
  return Done(hr);
}

HRESULT TracingDevice::CreatePixelShader(const char* pSource, IDirect3DPixelShader9** ppShader)
{
  HRESULT hr = m_pInner->CreatePixelShader(pSource, ppShader);
  std::string text = pSource ? Hex(Crc(pSource, std::strlen(pSource))) : "-";
  // The shader's name exists once creation has succeeded, so *ppShader is followed in that case
  // alone.
  Record("CreatePixelShader %s -> %s", text.c_str(), SUCCEEDED(hr) ? TraceName(*ppShader).c_str() : "-");
  return Done(hr);
}

HRESULT TracingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
  // Unbinding with null is recorded as "-", the same sign EffectiveState uses for the missing half
  // of prog.
  Record("SetVertexShader %s", TraceName(pShader).c_str());
  return Done(m_pInner->SetVertexShader(pShader));
}

HRESULT TracingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
  Record("SetPixelShader %s", TraceName(pShader).c_str());
  return Done(m_pInner->SetPixelShader(pShader));
}

} // namespace Vistra::vd3d
