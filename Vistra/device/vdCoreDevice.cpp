// The shared device: object lives, the budget, creation checks, loss and Reset.
#include "Vistra/device/vdCoreDevice.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdStates.h"

namespace Vistra::vd3d {

namespace {

// A freshly reset back buffer shows this until something is drawn.
const D3DCOLOR kPoisonColor = 0xFFFF00FFu;

// Runs the device logic that the back ends share: creating objects, accounting for video memory,
// holding the render state, and handling loss and Reset. Textures and surfaces are checked,
// charged to the budget if they are DEFAULT, then built and passed to Register, which keeps them
// in m_Live until Destroy. Card work goes through calls such as OnCreated, DoClear and DoPresent.
// Reset refuses while DEFAULT-class objects are still referenced; otherwise it replaces the
// device's own surfaces and then restores the default state, which binds them.
bool IsBackBufferFormat(D3DFORMAT format)
{
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// From 2_SAMPLES up the enum's value is the sample count, so 4_SAMPLES gives 4; the lower values
// count as one sample.
uint32_t SamplesOf(D3DMULTISAMPLE_TYPE ms) { return ms >= D3DMULTISAMPLE_2_SAMPLES ? uint32_t(ms) : 1u; }

bool IsSupportedMultiSample(D3DMULTISAMPLE_TYPE ms, DWORD uQuality)
{
  return uQuality == 0 && (ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_2_SAMPLES ||
                           ms == D3DMULTISAMPLE_4_SAMPLES);
}

} // namespace

// Lists take separate vertices for each primitive while strips and fans share them: 10 triangles
// need 30 vertices as a list but 12 as a strip. A strip or fan of 0 primitives still answers 1 or
// 2.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT uPrimitives)
{
  switch (type) {
  case D3DPT_POINTLIST:
    return uPrimitives;
  case D3DPT_LINELIST:
    return uPrimitives * 2;
  case D3DPT_LINESTRIP:
    return uPrimitives + 1;
  case D3DPT_TRIANGLELIST:
    return uPrimitives * 3;
  case D3DPT_TRIANGLESTRIP:
  case D3DPT_TRIANGLEFAN:
    return uPrimitives + 2;
  }
  return 0;
}

CoreDevice::CoreDevice(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params, const char* pBackendName)
    : m_Config(config), m_Params(params), m_pBackendName(pBackendName), m_pState(std::make_unique<DeviceState>())
{
  MakeBackBuffer(params);
  // The identity ramp: 257 spreads 0-255 over 16 bits, as 255 * 257 = 65535. SetGammaRamp compares
  // against the same values.
  for (int i = 0; i < 256; ++i)
    m_GammaRamp.red[i] = m_GammaRamp.green[i] = m_GammaRamp.blue[i] = WORD(i * 257);
  // Must follow MakeBackBuffer, as the default state binds the device's surfaces and takes the
  // viewport size from the back buffer.
  ResetState();
}

CoreDevice::~CoreDevice()
{
  m_bDestroying = true;
  // Unbound first, so that objects held only by the state are not reported below as still
  // referenced.
  m_pState->UnbindAll();
  for (Surface** pp : {&m_pBackBuffer, &m_pAutoDepth}) {
    if (Surface* p = std::exchange(*pp, nullptr))
      p->Release();
  }
  // What is left was never released by its owner: say so, then free it.
  while (!m_Live.empty()) {
    // The last entry is read afresh each round, because destroying one object may remove others
    // from the list. Destroy erases the entry, which is what ends the loop.
    DeviceObject* p = m_Live.back();
    CR_PRINT_ERROR(Corvel::g_chDX9, "device destroyed while %s is still referenced\n", p->Describe().c_str());
    Destroy(*p);
  }
}

DWORD CoreDevice::Release()
{
  // The count is kept in a local, since the member is gone after the delete.
  DWORD uLeft = DWORD(--m_nRefs);
  if (uLeft == 0)
    delete this;
  return uLeft;
}

uint32_t CoreDevice::NextSerial(const char* pKind)
{
  for (auto& [kind, uNext] : m_Serials) {
    if (kind == pKind)
      return ++uNext;
  }
  m_Serials.emplace_back(pKind, 1);
  return 1;
}

void CoreDevice::AssertRenderThread() const
{
  // With NDEBUG defined the assert compiles to nothing, so such builds do not check the thread.
  assert(std::this_thread::get_id() == m_RenderThread && "device call off the render thread");
}

// Objects made with new have to pass through here, since Destroy ignores and does not free what is
// not in m_Live. The object is listed before OnCreated sees it.
void CoreDevice::Register(DeviceObject& object)
{
  AssertRenderThread();
  m_Live.push_back(&object);
  OnCreated(object);
}

void CoreDevice::Destroy(DeviceObject& object)
{
  auto it = std::find(m_Live.begin(), m_Live.end(), &object);
  if (it == m_Live.end())
    return; // a level of a texture: the texture owns it
  m_Live.erase(it);
  // Gives back what ChargeBudget took. The min keeps the unsigned total from wrapping below zero.
  if (object.IsDefaultClass())
    m_uDefaultBytes -= std::min(m_uDefaultBytes, object.GetBytes());
  // Called before the delete, while the object can still be read.
  OnDestroying(object);
  delete &object;
}

HRESULT CoreDevice::ChargeBudget(uint64_t uBytes)
{
  // Refused before anything is added: with a budget of 512 MB and 500 MB in use, a request for 16
  // MB fails and the total stays at 500.
  if (m_uDefaultBytes + uBytes > BudgetBytes())
    return D3DERR_OUTOFVIDEOMEMORY;
  m_uDefaultBytes += uBytes;
  return S_OK;
}

Surface* CoreDevice::NewSurface(const D3DSURFACE_DESC& desc, bool bLockable)
{
  auto* pSurface = new Surface(*this, desc, bLockable, nullptr, 0);
  // Has to match the amount CreateSurfaceOf charges, because Destroy gives back GetBytes(). A
  // 4-sample target counts four times its level bytes.
  pSurface->SetBytes(LevelBytes(desc.Format, desc.Width, desc.Height) * SamplesOf(desc.MultiSampleType));
  return pSurface;
}

HRESULT CoreDevice::MakeBackBuffer(const D3DPRESENT_PARAMETERS& params)
{
  D3DSURFACE_DESC desc;
  desc.Format = params.BackBufferFormat;
  desc.Usage = D3DUSAGE_RENDERTARGET;
  // A zero width or height becomes 1, so the back buffer always has at least one texel.
  desc.Width = std::max(1u, params.BackBufferWidth);
  desc.Height = std::max(1u, params.BackBufferHeight);
  m_pBackBuffer = NewSurface(desc, true);
  // The device's own surfaces are neither charged nor DEFAULT-class: a Reset replaces them.
  m_pBackBuffer->SetBytes(0);
  m_pBackBuffer->SetDefaultClass(false);
  Register(*m_pBackBuffer);
  RECT all{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
  DoClear(*m_pBackBuffer, all, D3DCLEAR_TARGET, kPoisonColor, 1.0f, 0);
  if (params.EnableAutoDepthStencil) {
    // The description is reused, so the depth surface gets the same size as the back buffer.
    desc.Format = params.AutoDepthStencilFormat;
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    m_pAutoDepth = NewSurface(desc, false);
    m_pAutoDepth->SetBytes(0);
    m_pAutoDepth->SetDefaultClass(false);
    Register(*m_pAutoDepth);
  }
  // ResetState reads m_Params to choose the depth default, so it has to run after this.
  m_Params = params;
  return S_OK;
}

void CoreDevice::ResetState()
{
  // Returns the old references before the pointers are overwritten. Only the first target and the
  // depth surface are set below, so the other bindings rely on being cleared here.
  m_pState->UnbindAll();
  DeviceState& s = *m_pState;
  size_t nCount = 0;
  const StateInfo* pStates = RenderStates(nCount);
  // Zeroed first, so states that the table does not list start at 0.
  std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
  for (size_t i = 0; i < nCount; ++i)
    s.renderStates[pStates[i].uState] = pStates[i].uDefault;
  // Overrides the table's default, so it has to come after the loop: depth testing starts on only
  // when the device made its own depth surface.
  s.renderStates[D3DRS_ZENABLE] = m_Params.EnableAutoDepthStencil ? 1 : 0;
  // This call overwrites nCount, which from here on is the length of the sampler table.
  const StateInfo* pSampler = SamplerStates(nCount);
  for (auto& unit : s.samplerStates) {
    for (size_t i = 0; i < nCount; ++i)
      unit[pSampler[i].uState] = pSampler[i].uDefault;
  }
  for (DWORD u = 0; u < kTextureStageCount; ++u) {
    DWORD* stage = s.stageStates[u];
    std::fill(stage, stage + kTextureStageStateCount, 0u);
    // At stage 0 CURRENT means the diffuse colour, so the default is texture times diffuse with
    // alpha from the texture alone. The later stages start disabled.
    stage[D3DTSS_COLOROP] = u == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    stage[D3DTSS_ALPHAOP] = u == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    stage[D3DTSS_COLORARG1] = stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    stage[D3DTSS_TEXCOORDINDEX] = u;
  }
  std::memset(s.vsConstants, 0, sizeof s.vsConstants);
  std::memset(s.psConstants, 0, sizeof s.psConstants);
  std::memset(s.clipPlane, 0, sizeof s.clipPlane);
  s.uFVF = 0;
  // A frequency of 1 is ordinary reading, without instancing.
  std::fill(std::begin(s.streamFreq), std::end(s.streamFreq), 1u);
  s.pTargets[0] = m_pBackBuffer;
  s.pDepth = m_pAutoDepth;
  // Takes the references, so it must come after the target and depth pointers are set.
  s.BindAll();
  const D3DSURFACE_DESC& bb = m_pBackBuffer->Desc();
  s.viewport = {0, 0, bb.Width, bb.Height, 0.0f, 1.0f};
  s.scissor = {0, 0, int32_t(bb.Width), int32_t(bb.Height)};
}

void CoreDevice::ApplyState(const DeviceState& state)
{
  auto pNew = std::make_unique<DeviceState>(state);
  // The new state takes its references before the old one drops its own; otherwise an object bound
  // in both could reach zero in between and be destroyed.
  pNew->BindAll();
  m_pState->UnbindAll();
  m_pState = std::move(pNew);
}

HRESULT CoreDevice::TestCooperativeLevel() { return m_Loss.Test(); }

UINT CoreDevice::GetAvailableTextureMem()
{
  // The min keeps the subtraction from wrapping when more is in use than the budget allows. The
  // result is then capped to 32 bits, so 8192 MB free is reported as 4 GB less one byte.
  uint64_t uLeft = BudgetBytes() - std::min(BudgetBytes(), m_uDefaultBytes);
  return UINT(std::min<uint64_t>(uLeft, 0xFFFFFFFFu));
}

HRESULT CoreDevice::EvictManagedResources()
{
  // Only counts the request; nothing is freed and the budget total does not change.
  ++m_Counters.uEvictions;
  return S_OK;
}

HRESULT CoreDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
  if (!pCaps)
    return D3DERR_INVALIDCALL;
  // Only the fields below are written; the rest of the structure keeps what the caller had in it.
  pCaps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  pCaps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  pCaps->NumSimultaneousRTs = kRenderTargetCount;
  pCaps->MaxStreams = 4;
  pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = m_Config.maxTextureSize;
  return S_OK;
}

// Names every DEFAULT-class object still referenced; true when there is one.
bool CoreDevice::ListSurvivors()
{
  bool bAny = false;
  for (DeviceObject* p : m_Live) {
    // An object with no external references does not block the Reset. The loop runs on after a hit
    // so that the log names them all.
    if (p->IsDefaultClass() && p->GetExternal() > 0) {
      CR_PRINT_ERROR(Corvel::g_chDX9, "Reset refused: %s is still alive\n", p->Describe().c_str());
      bAny = true;
    }
  }
  for (const auto& [name, pLost] : m_Effects) {
    if (!*pLost) {
      CR_PRINT_ERROR(Corvel::g_chDX9, "Reset refused: effect %s was not told the device is lost\n", name.c_str());
      bAny = true;
    }
  }
  return bAny;
}

void CoreDevice::UnwatchEffect(const bool* pLost)
{
  // Matched by the flag's address, as two effects may share a name. It has to run before the
  // flag's storage goes away, since ListSurvivors reads through the pointer.
  std::erase_if(m_Effects, [&](const auto& e) { return e.second == pLost; });
}

HRESULT CoreDevice::Reset(D3DPRESENT_PARAMETERS* pParams)
{
  AssertRenderThread();
  if (!pParams || !IsBackBufferFormat(pParams->BackBufferFormat) ||
      pParams->MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  // Comes before any change, so a refused Reset leaves surfaces and state as they were and does
  // not count towards failResetAt.
  if (ListSurvivors())
    return D3DERR_INVALIDCALL;
  // Counted from 1: with failResetAt = 2 the second Reset to get this far fails, still with the
  // old surfaces and state in place.
  if (++m_uResetCalls == m_Config.failResetAt) {
    m_Loss.SimulateLoss(1);
    m_Loss.Test(); // straight to "not reset": the caller may retry at once
    return D3DERR_DEVICELOST;
  }
  // Bindings go before the surfaces they point to. The exchange below also leaves m_pAutoDepth
  // null if the new parameters ask for no depth surface.
  m_pState->UnbindAll();
  for (Surface** pp : {&m_pBackBuffer, &m_pAutoDepth}) {
    if (Surface* p = std::exchange(*pp, nullptr))
      p->Release();
  }
  MakeBackBuffer(*pParams);
  ResetState();
  m_bInScene = false;
  // The loss is cleared only after the new surfaces and default state are in place.
  m_Loss.OnReset();
  ++m_Counters.uResets;
  return S_OK;
}

HRESULT CoreDevice::Present(const RECT*, const RECT*, void*, const void*)
{
  AssertRenderThread();
  // A lost device neither counts nor shows the frame.
  if (m_Loss.IsLost())
    return D3DERR_DEVICELOST;
  ++m_Counters.uPresents;
  DoPresent();
  return S_OK;
}

void CoreDevice::SetGammaRamp(UINT uSwapChain, DWORD, const D3DGAMMARAMP* pRamp)
{
  AssertRenderThread();
  if (uSwapChain != 0 || !pRamp)
    return;
  m_GammaRamp = *pRamp;
  bool bIdentity = true;
  for (int i = 0; i < 256 && bIdentity; ++i) {
    // Stops at the first entry that differs in any channel. The ramp is stored and passed on
    // either way; the flag only tells the back end that it changes nothing.
    WORD uExpected = WORD(i * 257);
    bIdentity = pRamp->red[i] == uExpected && pRamp->green[i] == uExpected && pRamp->blue[i] == uExpected;
  }
  OnGammaRamp(m_GammaRamp, bIdentity);
}

void CoreDevice::GetGammaRamp(UINT, D3DGAMMARAMP* pRamp)
{
  if (pRamp)
    *pRamp = m_GammaRamp;
}

HRESULT CoreDevice::GetBackBuffer(UINT uSwapChain, UINT uIndex, D3DBACKBUFFER_TYPE, IDirect3DSurface9** ppSurface)
{
  if (!ppSurface || uSwapChain != 0 || uIndex != 0)
    return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own and has to release it.
  m_pBackBuffer->AddRef();
  *ppSurface = m_pBackBuffer;
  return S_OK;
}

HRESULT CoreDevice::BeginScene()
{
  AssertRenderThread();
  // Scenes do not nest: a second BeginScene fails and leaves the first one open. Reset also closes
  // an open scene.
  if (m_bInScene)
    return D3DERR_INVALIDCALL;
  m_bInScene = true;
  return S_OK;
}

HRESULT CoreDevice::EndScene()
{
  if (!m_bInScene)
    return D3DERR_INVALIDCALL;
  m_bInScene = false;
  return S_OK;
}

HRESULT CoreDevice::CreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** ppTexture, void*)
{
  if (!ppTexture)
    return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  // Stays null if MakeTexture fails, so the caller gets a null texture along with the error.
  Texture* pTexture = nullptr;
  HRESULT hr = MakeTexture(uWidth, uHeight, 1, uLevels, uUsage, format, pool, &pTexture);
  *ppTexture = pTexture;
  return hr;
}

HRESULT CoreDevice::CreateCubeTexture(UINT uEdge, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** ppCube, void*)
{
  if (!ppCube)
    return D3DERR_INVALIDCALL;
  *ppCube = nullptr;
  Texture* pTexture = nullptr;
  HRESULT hr = MakeTexture(uEdge, uEdge, 6, uLevels, uUsage, format, pool, &pTexture);
  // The null test is needed because Interface() is called on the object, and a failed creation
  // leaves none.
  if (pTexture)
    *ppCube = static_cast<IDirect3DCubeTexture9*>(pTexture->Interface());
  return hr;
}

// System-memory and scratch resources live in CPU memory on every back end.
bool CoreDevice::StorableIn(D3DFORMAT format, D3DPOOL pool) const
{
  if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH || CanStore(format))
    return true;
  CR_PRINT_ERROR(Corvel::g_chDX9, "the %s device has no storage for the format %s: not created\n", m_pBackendName,
                 FormatName(format));
  return false;
}

HRESULT CoreDevice::MakeTexture(UINT uWidth, UINT uHeight, UINT uFaces, UINT uLevels, DWORD uUsage,
                                D3DFORMAT format, D3DPOOL pool, Texture** ppTexture, UINT uDepth)
{
  bool bTargetUse = uUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
  // If both usage bits are set, the render target check is the one made.
  FormatUse use = (uUsage & D3DUSAGE_RENDERTARGET)   ? FormatUse::RenderTarget
                  : (uUsage & D3DUSAGE_DEPTHSTENCIL) ? FormatUse::DepthStencil
                                                     : FormatUse::Texture;
  // Follows D3D9's rules: render targets and depth textures live only in the DEFAULT pool, and a
  // DYNAMIC texture cannot be MANAGED.
  if (uWidth == 0 || uHeight == 0 || uWidth > m_Config.maxTextureSize || uHeight > m_Config.maxTextureSize ||
      !FormatSupports(format, use) || (bTargetUse && pool != D3DPOOL_DEFAULT) ||
      ((uUsage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (!StorableIn(format, pool))
    return D3DERR_NOTAVAILABLE;
  // uDepth is 0 for flat and cube textures and changes nothing there. For a volume the largest
  // side sets the chain length, so 16 x 16 x 64 is sized as 64 x 64.
  uint32_t uFull = FullChainLevels(std::max(uWidth, uDepth), std::max(uHeight, uDepth));
  if (uLevels > uFull)
    return D3DERR_INVALIDCALL;
  // Asking for 0 levels means the full chain down to the smallest level.
  uLevels = uLevels == 0 ? uFull : uLevels;
  uint64_t uBytes = uDepth > 0 ? VolumeChainBytes(format, uWidth, uHeight, uDepth, uLevels)
                               : ChainBytes(format, uWidth, uHeight, uLevels) * uFaces;
  // Charged after the checks that can refuse, so a failure has nothing to give back. SetBytes
  // below stores the same figure, which Destroy later subtracts.
  if (pool == D3DPOOL_DEFAULT) {
    if (HRESULT hr = ChargeBudget(uBytes); FAILED(hr))
      return hr;
  }
  D3DSURFACE_DESC top;
  top.Format = format;
  top.Usage = uUsage;
  top.Pool = pool;
  top.Width = uWidth;
  top.Height = uHeight;
  auto* pTexture = new Texture(*this, top, uLevels, uFaces, uDepth);
  pTexture->SetBytes(uBytes);
  Register(*pTexture);
  *ppTexture = pTexture;
  return S_OK;
}

HRESULT CoreDevice::CreateRenderTarget(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                       DWORD uQuality, BOOL bLockable, IDirect3DSurface9** ppSurface, void*)
{
  return CreateSurfaceOf(D3DUSAGE_RENDERTARGET, uWidth, uHeight, format, ms, uQuality, bLockable != 0, ppSurface);
}

HRESULT CoreDevice::CreateDepthStencilSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                              DWORD uQuality, BOOL, IDirect3DSurface9** ppSurface, void*)
{
  return CreateSurfaceOf(D3DUSAGE_DEPTHSTENCIL, uWidth, uHeight, format, ms, uQuality, false, ppSurface);
}

// A stand-alone target or depth surface: checked against the caps, charged
// to the video-memory budget, then made.
HRESULT CoreDevice::CreateSurfaceOf(DWORD uUsage, UINT uWidth, UINT uHeight, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE ms, DWORD uQuality, bool bLockable,
                                    IDirect3DSurface9** ppSurface)
{
  if (!ppSurface)
    return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  FormatUse use = uUsage == D3DUSAGE_RENDERTARGET ? FormatUse::RenderTarget : FormatUse::DepthStencil;
  if (uWidth == 0 || uHeight == 0 || uWidth > m_Config.maxTextureSize || uHeight > m_Config.maxTextureSize ||
      !FormatSupports(format, use) || !IsSupportedMultiSample(ms, uQuality))
    return D3DERR_INVALIDCALL;
  if (!StorableIn(format, D3DPOOL_DEFAULT))
    return D3DERR_NOTAVAILABLE;
  D3DSURFACE_DESC desc;
  desc.Format = format;
  desc.Usage = uUsage;
  desc.MultiSampleType = ms;
  desc.Width = uWidth;
  desc.Height = uHeight;
  if (HRESULT hr = ChargeBudget(LevelBytes(format, uWidth, uHeight) * SamplesOf(ms)); FAILED(hr))
    return hr;
  Surface* pSurface = NewSurface(desc, bLockable);
  Register(*pSurface);
  *ppSurface = pSurface;
  return S_OK;
}

HRESULT CoreDevice::CreateOffscreenPlainSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** ppSurface, void*)
{
  if (!ppSurface)
    return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  const FormatInfo* pInfo = FindFormat(format);
  // Depth formats and those without a block size are refused, as is the MANAGED pool, which D3D9
  // does not allow for plain surfaces.
  if (uWidth == 0 || uHeight == 0 || !pInfo || pInfo->uBlockBytes == 0 || pInfo->uDepthBits != 0 ||
      pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (!StorableIn(format, pool))
    return D3DERR_NOTAVAILABLE;
  D3DSURFACE_DESC desc;
  desc.Format = format;
  desc.Pool = pool;
  desc.Width = uWidth;
  desc.Height = uHeight;
  uint64_t uBytes = LevelBytes(format, uWidth, uHeight);
  if (pool == D3DPOOL_DEFAULT) {
    if (HRESULT hr = ChargeBudget(uBytes); FAILED(hr))
      return hr;
  }
  Surface* pSurface = NewSurface(desc, false);
  Register(*pSurface);
  *ppSurface = pSurface;
  return S_OK;
}

template <typename T>
HRESULT CoreDevice::MakeShader(bool bPixel, const char* pSource, T** ppShader)
{
  if (!pSource || !ppShader)
    return D3DERR_INVALIDCALL;
  *ppShader = nullptr;
  auto* pShader = new ShaderOf<T>(*this, bPixel, pSource);
  Register(*pShader);
  // Read after Register, so that the failed shader is already in m_Live and its Release can free
  // it through Destroy. The log is copied first because it goes with the object.
  if (pShader->m_bFailed) {
    m_LastShaderLog = pShader->m_Log;
    CR_PRINT_ERROR(Corvel::g_chDX9, "%s does not compile:\n%s\n", pShader->Name().c_str(), pShader->m_Log.c_str());
    pShader->Release();
    return D3DERR_INVALIDCALL;
  }
  *ppShader = pShader;
  return S_OK;
}

HRESULT CoreDevice::CreateVertexShader(const char* pSource, IDirect3DVertexShader9** ppShader)
{
  return MakeShader(false, pSource, ppShader);
}

HRESULT CoreDevice::CreatePixelShader(const char* pSource, IDirect3DPixelShader9** ppShader)
{
  return MakeShader(true, pSource, ppShader);
}

HRESULT CoreDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pElements, IDirect3DVertexDeclaration9** ppDecl)
{
  if (!pElements || !ppDecl)
    return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> elements;
  for (size_t i = 0; pElements[i].Stream != 0xFF; ++i) {
    // The limit stops a list without an end marker from being read on and on: 64 elements plus the
    // marker pass, a 65th fails. Streams 0 to 3 match the MaxStreams of 4 in the caps.
    if (i >= 64 || pElements[i].Stream >= 4)
      return D3DERR_INVALIDCALL;
    elements.push_back(pElements[i]);
  }
  // The loop stops before the end marker, so it is put back for code that walks the stored list.
  elements.push_back(D3DDECL_END());
  auto* pDecl = new VertexDecl(*this, std::move(elements));
  Register(*pDecl);
  *ppDecl = pDecl;
  return S_OK;
}

HRESULT CoreDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery)
{
  // Tested before the pointer, so a null ppQuery still learns whether the type exists.
  if (type != D3DQUERYTYPE_EVENT)
    return D3DERR_NOTAVAILABLE;
  if (!ppQuery)
    return S_OK; // asking whether the type exists
  auto* pQuery = new Query(*this, type);
  Register(*pQuery);
  *ppQuery = pQuery;
  return S_OK;
}

// Every block type captures the whole state: the renderer only asks for all of it.
HRESULT CoreDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock)
{
  // The type only has to lie between ALL and VERTEXSTATE; it is not passed on to the block.
  if (!ppBlock || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE)
    return D3DERR_INVALIDCALL;
  auto* pBlock = new StateBlock(*this, *m_pState);
  Register(*pBlock);
  *ppBlock = pBlock;
  return S_OK;
}

} // namespace Vistra::vd3d
