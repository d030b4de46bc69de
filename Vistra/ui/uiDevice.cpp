// The UI layer's device side: start-up and shutdown, the atlas, the effect,
// the reaction to a device reset and the per-frame draw of the items.
#include "Vistra/ui/uiLayer.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/render/reEngineEffect.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/ui/uiBinkDraw.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiMinimapDraw.h"
#include "Vistra/ui/uiTransition.h"

namespace Vistra::UIL {

using namespace vd3d;

namespace {

// Runs the UI layer's device objects and its draw pass. Init creates the textures, vertex
// declaration and effect and registers the lost and reset callbacks; Done takes them down again.
// Each frame RenderFrame updates the movie player outside the UI lock, then RenderItems takes the
// lock, refreshes the atlas, steps animations, builds vertices and draws the items in list order.
// The functions share the LayerData behind Data(), whose lock is recursive so that they can call
// one another while holding it. OnDeviceLost drops the atlas, vertex buffer and lent stencil
// before a reset.
constexpr const char* kEffect = "shaders/vistra/UIL.fx";

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing.
template <class T> void ReleaseObject(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

// The master copy holds the white 2 x 2 block at its origin, the rest clear.
void FillMaster(IDirect3DTexture9* pMaster)
{
  D3DLOCKED_RECT locked;
  if (pMaster->LockRect(0, &locked, nullptr, 0) != S_OK)
    return;
  D3DSURFACE_DESC desc;
  pMaster->GetLevelDesc(0, &desc);
  for (UINT y = 0; y < desc.Height; ++y) {
    // Rows are stepped by Pitch, in bytes, because a locked row may be longer than Width x 4
    // bytes.
    auto* pRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y);
    for (UINT x = 0; x < desc.Width; ++x)
      pRow[x] = (x < 2 && y < 2) ? 0xFFFFFFFFu : 0u;
  }
  pMaster->UnlockRect(0);
}

// Both textures live in system memory, which a device reset leaves intact; that is why
// OnDeviceLost does not touch them.
void CreateSystemTextures(LayerData& d)
{
  int32_t nW = 1, nH = 1;
  GetAtlasSize(nW, nH);
  IDirect3DDevice9* pDevice = d.pDevice;
  pDevice->CreateTexture(UINT(nW), UINT(nH), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &d.pMaster, nullptr);
  // Half the atlas in each direction, at least one pixel: a 1024 x 512 atlas gets a 512 x 256
  // staging texture.
  pDevice->CreateTexture(UINT(std::max(1, nW / 2)), UINT(std::max(1, nH / 2)), 1, 0, D3DFMT_A8R8G8B8,
                         D3DPOOL_SYSTEMMEM, &d.pStaging, nullptr);
  if (d.pMaster)
    FillMaster(d.pMaster);
}

void CreateDeclaration(LayerData& d)
{
  // Must match Vertex byte for byte, 40 bytes in all. The FLOAT4 position carries clip x, clip y
  // and the first texture coordinates; TEXCOORD0 is the second pair; TEXCOORD1 is desaturation,
  // mask rotation and mask aspect; the colour sits at offset 36.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {0, 24, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                        {0, 36, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  d.pDevice->CreateVertexDeclaration(elements, &d.pDecl);
}

// The effect's parameters and the stages it bound hold the atlas: they let
// go before it is released, so a reset finds no default-pool texture alive.
void UnbindTextures(LayerData& d)
{
  if (d.pEffect)
    for (const char* h : {d.params.hTex, d.params.hTex2Wrap, d.params.hTex2Clamp})
      if (h)
        d.pEffect->SetTexture(h, nullptr);
  // The stages are cleared only while the layer's device is still the current one, so a device
  // that has been replaced is not called.
  if (d.pDevice && d.pDevice == RenderDevice::GetDevice())
    for (DWORD uStage = 0; uStage < 6; ++uStage)
      d.pDevice->SetTexture(uStage, nullptr);
}

void EffectLost()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  if (!d.pEffect)
    return;
  // The effect holds what was last bound to it; the movie planes and the
  // atlas live in the default pool, and a reset is refused while they live.
  const UILShaderData& p = d.params;
  // D3DX accepts a parameter's name in place of its handle, so the movie planes are unbound by
  // name when Apply found no handle for them.
  for (const char* pName : {p.hTex, p.hTex2Wrap, p.hTex2Clamp, p.hTexY ? p.hTexY : "tex_Y",
                            p.hTexCr ? p.hTexCr : "tex_Cr", p.hTexCb ? p.hTexCb : "tex_Cb"})
    if (pName)
      d.pEffect->SetTexture(pName, nullptr);
  // Comes after the unbinding: the effect then lets go of its own device state holding none of
  // those textures.
  d.pEffect->OnLostDevice();
}

// After a reset: the effect comes back, and a new screen size (a video-mode
// change) puts the clip rectangle back to the whole screen.
bool EffectReset()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  if (d.pEffect)
    d.pEffect->OnResetDevice();
  // With an unchanged screen size the clip rectangle stays as it was.
  if (GetScreenBox() != d.clipScreen)
    ResetClipRect();
  return true;
}

// Masks need a stencil: a colour target drawn without a depth-stencil
// surface gets the layer's own for the UI pass. True when it was lent.
bool LendStencil(LayerData& d)
{
  IDirect3DSurface9* pBound = nullptr;
  // GetDepthStencilSurface adds a reference, given back at once. A target that already has a
  // surface keeps it, and the caller has nothing to undo.
  if (d.pDevice->GetDepthStencilSurface(&pBound) == S_OK && pBound) {
    pBound->Release();
    return false;
  }
  IDirect3DSurface9* pTarget = nullptr;
  D3DSURFACE_DESC desc;
  if (d.pDevice->GetRenderTarget(0, &pTarget) != S_OK || !pTarget)
    return false;
  pTarget->GetDesc(&desc);
  pTarget->Release();
  D3DSURFACE_DESC have;
  // The layer's stencil is kept from frame to frame and remade only when the target's size
  // differs, as Direct3D 9 wants a depth-stencil at least as large as the colour target.
  if (d.pStencil && (d.pStencil->GetDesc(&have) != S_OK || have.Width != desc.Width || have.Height != desc.Height))
    ReleaseObject(d.pStencil);
  // Created in the default pool, so OnDeviceLost has to release it. If creation fails the pass
  // goes on without a lent stencil.
  if (!d.pStencil &&
      d.pDevice->CreateDepthStencilSurface(desc.Width, desc.Height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0,
                                           &d.pStencil, nullptr) != S_OK) {
    d.pStencil = nullptr;
    return false;
  }
  d.pDevice->SetDepthStencilSurface(d.pStencil);
  return true;
}

bool HasMasks(const std::vector<DrawItem>& items)
{
  // Only a begin item writes the stencil, so a list without one needs no surface.
  return std::any_of(items.begin(), items.end(), [](const DrawItem& i) { return i.nType == kItemBeginMask; });
}

void DrawRun(LayerData& d, const DrawItem& item);
void DrawQuad(LayerData& d, const DrawItem& item, int32_t nW, int32_t nH);
void DrawMask(IDirect3DDevice9* pDevice, int32_t nType);

} // namespace

// Starts from cleared handles, so after a failed effect load (null) no handle of an earlier effect
// is left behind.
void UILShaderData::Apply(ID3DXEffect* pEffect)
{
  *this = UILShaderData();
  if (!pEffect)
    return;
  hTex = pEffect->GetParameterByName(nullptr, "tex");
  hTex2Wrap = pEffect->GetParameterByName(nullptr, "tex2wrap");
  hTex2Clamp = pEffect->GetParameterByName(nullptr, "tex2clamp");
  hTexY = pEffect->GetParameterByName(nullptr, "tex_Y");
  hTexCr = pEffect->GetParameterByName(nullptr, "tex_Cr");
  hTexCb = pEffect->GetParameterByName(nullptr, "tex_Cb");
}

// Works without a device too: fonts, draw state and images are still set up, and DrawItems then
// returns early.
void Init()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  d.pDevice = RenderDevice::GetDevice();
  if (d.pDevice)
    CreateSystemTextures(d);
  // The first face made is id 0, the answer for any description that fails.
  d.state.nFont = GetFontFace("droid, 16");
  d.state.uColor = 0xFFFFFFFFu;
  d.state.nDesat = 0;
  ResetClipRect();
  if (d.pDevice) {
    CreateDeclaration(d);
    // A repeated Init lets go of the earlier effect before loading; Apply then fetches handles
    // that belong to the new one.
    ReleaseObject(d.pEffect);
    d.pEffect = LoadEngineEffect(d.pDevice, kEffect);
    d.params.Apply(d.pEffect);
  }
  InitImages();
  BinkPlayer::Init();
  ClearTransitions();
  d.bDirty = true;
  d.bInitialised = true;
  // The flag keeps a second Init from registering the callbacks twice; Done clears it so that a
  // later Init registers them again.
  if (!d.bCallbacks) {
    RenderDevice::AddLostCallback(&OnDeviceLost);
    RenderDevice::AddLostCallback(&EffectLost);
    RenderDevice::AddResetCallback(&EffectReset);
    RenderDevice::AddLostCallback(&BinkWrapper::AllDeviceLost);
    RenderDevice::AddResetCallback(&BinkWrapper::AllDeviceRestore);
    d.bCallbacks = true;
  }
}

// Order matters: callbacks go first so that no reset reaches a half-closed layer, and textures are
// unbound while the effect and device pointers are still there to unbind them from. The rest
// returns to its starting values, ready for another Init.
void Done()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  if (d.bCallbacks) {
    RenderDevice::RemoveLostCallback(&OnDeviceLost);
    RenderDevice::RemoveLostCallback(&EffectLost);
    RenderDevice::RemoveResetCallback(&EffectReset);
    RenderDevice::RemoveLostCallback(&BinkWrapper::AllDeviceLost);
    RenderDevice::RemoveResetCallback(&BinkWrapper::AllDeviceRestore);
    d.bCallbacks = false;
  }
  d.groups.clear();
  BinkPlayer::Shutdown();
  BinkWrapper::CloseAll();
  UnbindTextures(d);
  DoneImages();
  ReleaseObject(d.pAtlas);
  ReleaseObject(d.pStencil);
  ReleaseObject(d.pMaster);
  ReleaseObject(d.pStaging);
  d.buffer.Free();
  d.uCapacity = 0;
  ReleaseObject(d.pDecl);
  ReleaseObject(d.pEffect);
  d.params = UILShaderData();
  d.pDevice = nullptr;
  ClearTransitions();
  d.commands.clear();
  d.seconds.clear();
  d.shown.clear();
  d.anims.clear();
  d.items.clear();
  d.vertices.clear();
  d.state = DrawState();
  d.second = SecondState();
  d.bDirty = d.bInvalidated = d.bFlush = false;
  d.bEnable = true;
  d.uRebuilds = 0;
  d.bInitialised = false;
  d.bAtlasStale = false;
}

bool IsInitialised()
{
  std::lock_guard<std::recursive_mutex> guard(Data().lock);
  return Data().bInitialised;
}

// Releases what the layer itself holds in the default pool. The atlas is unbound first, since the
// effect or a texture stage would otherwise keep it alive past its release here.
void OnDeviceLost()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  d.buffer.Free();
  // Capacity zero makes DrawRun skip its runs until the buffer has been filled again.
  d.uCapacity = 0;
  UnbindTextures(d);
  ReleaseObject(d.pAtlas);
  ReleaseObject(d.pStencil);
  ImagesDeviceLost();
  d.bDirty = true;
}

void RenderFrame()
{
  RenderBackdrop();
  RenderItems();
}

// Outside the UI lock.
void RenderBackdrop() { BinkPlayer::Update(); }

void RenderItems()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  UpdateAtlas();
  IRenderHost* pHost = d.pHost;
  // The host's clock when there is one, otherwise the system clock; the animation step receives
  // this and the system time.
  uint32_t uSession = pHost ? pHost->GetRealTime() : Corvel::GetTimeMs();
  // Runs before the drawing because DrawQuad picks its cell from the frame number held in d.anims.
  StepFrameAnimations(uSession, Corvel::GetTimeMs());
  BuildVertices();
  DrawItems();
  // Movie objects no script holds and no command shows are freed here.
  BinkWrapper::CollectUnused(d.commands);
}

namespace {

// The blending the UI relies on beyond what its effect's passes set: the
// scene before it may leave separate alpha blending, another blend
// operation, alpha testing or masked colour writes behind.
void SetLayerPassState(IDirect3DDevice9* pDevice)
{
  pDevice->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
  pDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
  pDevice->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

} // namespace

// Draws in list order, since blending and masks depend on what came before. Nothing is drawn when
// the device the layer was initialised with is no longer the current one.
void DrawItems()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  IDirect3DDevice9* pDevice = d.pDevice;
  if (d.items.empty() || !pDevice || pDevice != RenderDevice::GetDevice())
    return;
  SetLayerPassState(pDevice);
  int32_t nW = 1, nH = 1;
  GetScreenSize(nW, nH);
  // The stencil is looked for only when a mask will be drawn, and bLent records whether it must be
  // taken off again.
  bool bLent = HasMasks(d.items) && LendStencil(d);
  for (const DrawItem& item : d.items) {
    // 1 is ordinary alpha blending and 2 is additive; with another value the destination factor
    // stays as the previous item left it.
    if (item.nBlend == 1)
      pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    else if (item.nBlend == 2)
      pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    switch (item.nType) {
    case kItemTriangles: case kItemLines: DrawRun(d, item); break;
    case kItemQuad: DrawQuad(d, item, nW, nH); break;
    case kItemBeginMask: case kItemEndMask: case kItemDisableMask: DrawMask(pDevice, item.nType); break;
    case kItemMovie: DrawMovieItem(d, item, nW, nH); break;
    case kItemMinimap: DrawMinimapItem(d, item); break;
    default: break;
    }
  }
  if (bLent) {
    // Nothing masks the next frame's scene: the stencil test ends with the pass.
    pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
    // The target came without a depth-stencil and leaves without one; this also drops the device's
    // reference to the lent surface.
    pDevice->SetDepthStencilSurface(nullptr);
  }
}

namespace {

void DrawRun(LayerData& d, const DrawItem& item)
{
  // Without a buffer nothing was copied; a run is cut at the buffer's end.
  if (!d.buffer.GetDeviceBuffer() || !d.pEffect || !d.pDecl || item.uFirstVertex >= d.uCapacity)
    return;
  // The check above keeps this subtraction from wrapping. With room for 1000 vertices, a run of 30
  // starting at 990 is cut to 10, which gives 3 triangles and leaves one vertex over.
  uint32_t uCount = std::min(item.uVertexCount, d.uCapacity - item.uFirstVertex);
  bool bLines = item.nType == kItemLines;
  uint32_t uPrimitives = bLines ? uCount / 2 : uCount / 3;
  if (uPrimitives == 0)
    return;
  // Bound anew for each run, because DrawPrimitiveUP, which DrawQuad uses, leaves stream 0 empty.
  d.buffer.Activate(0, 0, true, sizeof(Vertex));
  d.pDevice->SetVertexDeclaration(d.pDecl);
  UINT uPasses = 0;
  d.pEffect->Begin(&uPasses, 0);
  // Textures are set before BeginPass, which sends the effect's parameters to the device. A run
  // takes both its texture and its mask from the atlas.
  d.pEffect->SetTexture(d.params.hTex, d.pAtlas);
  d.pEffect->SetTexture(d.params.hTex2Clamp, d.pAtlas);
  bool bPass = uPasses > 0 && d.pEffect->BeginPass(0) == S_OK;
  d.pEffect->CommitChanges();
  d.pDevice->DrawPrimitive(bLines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, item.uFirstVertex, uPrimitives);
  if (bPass)
    d.pEffect->EndPass();
  d.pEffect->End();
}

// Masking has three steps: begin marks the pixels of the shapes that follow, end limits later
// items to the marked pixels, and disable lifts the limit.
void DrawMask(IDirect3DDevice9* pDevice, int32_t nType)
{
  if (nType == kItemBeginMask) {
    pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
    // Clears the stencil alone, to 0, so an earlier mask does not show through; the depth value
    // passed is ignored.
    pDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    pDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
    pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // Only the lowest stencil bit is used, so masks do not nest: a new begin replaces the previous
    // one.
    pDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 1);
    pDevice->SetRenderState(D3DRS_STENCILREF, 1);
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    pDevice->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Mask shapes go to the stencil without appearing on screen.
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  } else if (nType == kItemEndMask) {
    // From here a pixel is drawn only where the stencil holds 1, and KEEP leaves the mask
    // unchanged for the items after it.
    pDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
    pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    pDevice->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    pDevice->SetRenderState(D3DRS_STENCILREF, 1);
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  } else {
    pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  }
}

// The cell of an animated command inside a box of the given source size.
Corvel::Box AnimatedCell(const Corvel::Box& box, const FrameAnim& r)
{
  // At least one column and row, so the divisions below cannot divide by zero.
  int32_t nCols = std::max<int32_t>(1, r.m_nColumns), nRows = std::max<int32_t>(1, r.m_nRows);
  Corvel::Point size = box.Size();
  int32_t w = size.x / nCols, h = size.y / nRows;
  int32_t nFrame = std::max<int32_t>(0, r.m_nFrame);
  // Cells run left to right, then down. In a 256 x 128 box of 4 columns and 2 rows, frame 5 is
  // column 1, row 1: offset (64, 64), size 64 x 64. The frame is not wrapped here, so it must stay
  // below columns x rows.
  Corvel::Point min(box.min.x + (nFrame % nCols) * w, box.min.y + (nFrame / nCols) * h);
  return Corvel::Box(min, Corvel::Point(min.x + w, min.y + h));
}

struct QuadCorner
{
  float x, y, u, v, u2, v2;
};

void DrawQuad(LayerData& d, const DrawItem& item, int32_t nW, int32_t nH)
{
  if (!item.pTexture || !d.pEffect || !d.pDecl)
    return;
  const Command* pCmd = item.pCommand;
  Corvel::Box src = item.src;
  if (pCmd && pCmd->m_nAnim >= 0 && size_t(pCmd->m_nAnim) < d.anims.size())
    src = AnimatedCell(src, d.anims[size_t(pCmd->m_nAnim)]);
  // Texture sizes of zero count as 1, which keeps the coordinate divisions finite.
  float fTW = float(std::max(1, item.nTexWidth)), fTH = float(std::max(1, item.nTexHeight));
  SecondTexture shown;
  const SecondTexture* pSecond = pCmd ? ShownSecondTexture(pCmd->m_nSecondTex, shown) : nullptr;
  float uv2[4], fRot = 0, fAspect = 1;
  GetMaskCoords(pSecond, uv2, fRot, fAspect);
  int32_t x1 = item.dest.min.x, x2 = item.dest.max.x, y1 = item.dest.min.y, y2 = item.dest.max.y;
  // Source pixels become fractions of the texture: 64 to 128 in a 256-pixel width gives 0.25 to
  // 0.5.
  float u1 = float(src.min.x) / fTW, u2 = float(src.max.x) / fTW, v1 = float(src.min.y) / fTH,
        v2 = float(src.max.y) / fTH;
  // Each axis is clipped together with both of its texture spans; a false result on either one
  // drops the quad.
  if (!ClipSpan(x1, x2, u1, u2, uv2[0], uv2[2], item.clip.min.x, item.clip.max.x) ||
      !ClipSpan(y1, y2, v1, v2, uv2[1], uv2[3], item.clip.min.y, item.clip.max.y))
    return;
  // Top-left, top-right, bottom-left, bottom-right: the order in which a triangle strip covers the
  // rectangle with two triangles.
  QuadCorner c[4] = {{float(x1), float(y1), u1, v1, uv2[0], uv2[1]},
                     {float(x2), float(y1), u2, v1, uv2[2], uv2[1]},
                     {float(x1), float(y2), u1, v2, uv2[0], uv2[3]},
                     {float(x2), float(y2), u2, v2, uv2[2], uv2[3]}};
  Vertex strip[4];
  for (int i = 0; i < 4; ++i) {
    float x = c[i].x, y = c[i].y;
    if (item.fAngle != 0.0f) {
      float dx = 0, dy = 0;
      RotateOffset(item.fAngle, x - float(item.nCenterX), y - float(item.nCenterY), dx, dy);
      // Own-texture quads turn to whole pixels.
      x = float(item.nCenterX) + float(int32_t(dx));
      // The cast drops the fraction towards zero, so an offset of -3.7 becomes -3. Clipping came
      // earlier, on the unrotated rectangle.
      y = float(item.nCenterY) + float(int32_t(dy));
    }
    strip[i] = Vertex{ToClip(x, nW), ToClip(y, nH), c[i].u, c[i].v, c[i].u2, c[i].v2,
                      float(item.nDesat) / 255.0f, fRot, fAspect, item.uColor};
  }
  // Mode 0 repeats the second texture: it is bound to the wrapping parameter and drawn with pass
  // 1. Other modes, or no second texture, use the clamped one and pass 0.
  bool bWrap = pSecond && pSecond->m_nMode == 0;
  // Without a texture of its own in the second slot, the quad samples the atlas there.
  IDirect3DBaseTexture9* pSecondTex = item.pSecond ? item.pSecond : d.pAtlas;
  d.pDevice->SetVertexDeclaration(d.pDecl);
  UINT uPasses = 0;
  d.pEffect->Begin(&uPasses, 0);
  d.pEffect->SetTexture(d.params.hTex, item.pTexture);
  d.pEffect->SetTexture(bWrap ? d.params.hTex2Wrap : d.params.hTex2Clamp, pSecondTex);
  bool bPass = d.pEffect->BeginPass(bWrap ? 1 : 0) == S_OK;
  d.pEffect->CommitChanges();
  d.pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex));
  if (bPass)
    d.pEffect->EndPass();
  d.pEffect->End();
}

} // namespace

} // namespace Vistra::UIL
