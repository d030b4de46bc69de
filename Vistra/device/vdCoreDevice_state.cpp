// The state cache: setters check and store, getters answer from the cache.
#include "Vistra/device/vdCoreDevice.h"

#include <cstring>

#include "Vistra/device/vdFormats.h"

namespace Vistra::vd3d {

namespace {

// Binds the new object before dropping the old one, so re-setting the same
// object never destroys it on the way.
template <typename T>
void Rebind(T*& slot, T* pNew, DeviceObject* (*owner)(T*))
{
  // The owner function maps the bound pointer to the object that keeps the bind count. Either side
  // may be null: a null pNew just empties the slot, and an empty slot has nothing to unbind.
  if (pNew)
    owner(pNew)->Bind();
  T* pOld = slot;
  slot = pNew;
  // Unbinding comes last, when the slot already holds the new pointer, so the slot never refers to
  // an object that this call may let go.
  if (pOld)
    owner(pOld)->Unbind();
}

// A surface is counted through its owner, so binding a surface binds the object it belongs to. The
// other kinds are device objects themselves and are returned as they are.
DeviceObject* SurfaceOwner(Surface* p) { return &p->Owner(); }
DeviceObject* TextureOwner(Texture* p) { return p; }
DeviceObject* DeclOwner(VertexDecl* p) { return p; }
DeviceObject* ShaderOwner(Shader* p) { return p; }

// Gives the caller a reference of its own, which it must release. A null p is a valid answer: it
// is stored as null and the call still succeeds, which GetTexture relies on for an empty stage.
template <typename T>
HRESULT HandOut(T* p, T** pp)
{
  if (!pp)
    return D3DERR_INVALIDCALL;
  if (p)
    p->AddRef();
  *pp = p;
  return S_OK;
}

} // namespace

HRESULT CoreDevice::SetRenderTarget(DWORD uIndex, IDirect3DSurface9* pSurface)
{
  AssertRenderThread();
  auto* p = static_cast<Surface*>(pSurface);
  // The first target can be replaced but not removed, because SetViewport reads its size without a
  // null check. The other slots accept null, which unbinds them.
  if (uIndex >= kRenderTargetCount || (uIndex == 0 && !p))
    return D3DERR_INVALIDCALL;
  if (p && !(p->Desc().Usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  Rebind(m_pState->pTargets[uIndex], p, SurfaceOwner);
  if (uIndex == 0) {
    // As in D3D9, a new first target resets the viewport and the scissor rect to it.
    const D3DSURFACE_DESC& d = p->Desc();
    m_pState->viewport = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
    m_pState->scissor = {0, 0, int32_t(d.Width), int32_t(d.Height)};
  }
  return S_OK;
}

HRESULT CoreDevice::GetRenderTarget(DWORD uIndex, IDirect3DSurface9** ppSurface)
{
  if (uIndex >= kRenderTargetCount || !ppSurface)
    return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  // The output was set to null above, so a caller that ignores D3DERR_NOTFOUND does not go on with
  // a stale pointer.
  if (!m_pState->pTargets[uIndex])
    return D3DERR_NOTFOUND;
  return HandOut<IDirect3DSurface9>(m_pState->pTargets[uIndex], ppSurface);
}

HRESULT CoreDevice::SetDepthStencilSurface(IDirect3DSurface9* pSurface)
{
  AssertRenderThread();
  auto* p = static_cast<Surface*>(pSurface);
  // Null is accepted and leaves no depth surface bound. From then on Clear refuses any call that
  // asks for depth or stencil.
  if (p && !p->IsDepth())
    return D3DERR_INVALIDCALL;
  Rebind(m_pState->pDepth, p, SurfaceOwner);
  return S_OK;
}

HRESULT CoreDevice::GetDepthStencilSurface(IDirect3DSurface9** ppSurface)
{
  if (!ppSurface)
    return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (!m_pState->pDepth)
    return D3DERR_NOTFOUND;
  return HandOut<IDirect3DSurface9>(m_pState->pDepth, ppSurface);
}

HRESULT CoreDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
  if (!pViewport)
    return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& d = m_pState->pTargets[0]->Desc();
  const D3DVIEWPORT9& v = *pViewport;
  // The sums are 64-bit, so a huge X plus Width cannot wrap round to a small value and pass. The
  // depth limits are written as negated comparisons so that a NaN fails them too: NaN >= 0 is
  // false, and its negation refuses the call.
  if (uint64_t(v.X) + v.Width > d.Width || uint64_t(v.Y) + v.Height > d.Height || !(v.MinZ >= 0.0f) ||
      !(v.MaxZ <= 1.0f) || v.MinZ > v.MaxZ)
    return D3DERR_INVALIDCALL;
  m_pState->viewport = v;
  return S_OK;
}

HRESULT CoreDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
  if (!pViewport)
    return D3DERR_INVALIDCALL;
  *pViewport = m_pState->viewport;
  return S_OK;
}

HRESULT CoreDevice::SetScissorRect(const RECT* pRect)
{
  // Equal edges are allowed and make an empty rectangle, such as left 10 and right 10. With the
  // scissor test on, Clear then finds nothing to fill and still returns S_OK. The rectangle is not
  // held to the target's size here; Clear cuts it to the viewport and to each surface.
  if (!pRect || pRect->left > pRect->right || pRect->top > pRect->bottom)
    return D3DERR_INVALIDCALL;
  m_pState->scissor = *pRect;
  return S_OK;
}

HRESULT CoreDevice::GetScissorRect(RECT* pRect)
{
  if (!pRect)
    return D3DERR_INVALIDCALL;
  *pRect = m_pState->scissor;
  return S_OK;
}

HRESULT CoreDevice::SetClipPlane(DWORD uIndex, const float* pPlane)
{
  // There is a single plane in the cache, so index 0 is the only one accepted. The copy takes the
  // size of the cached array, and the caller's array must hold at least that much.
  if (uIndex != 0 || !pPlane)
    return D3DERR_INVALIDCALL;
  std::memcpy(m_pState->clipPlane, pPlane, sizeof m_pState->clipPlane);
  return S_OK;
}

HRESULT CoreDevice::GetClipPlane(DWORD uIndex, float* pPlane)
{
  if (uIndex != 0 || !pPlane)
    return D3DERR_INVALIDCALL;
  std::memcpy(pPlane, m_pState->clipPlane, sizeof m_pState->clipPlane);
  return S_OK;
}

HRESULT CoreDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD uValue)
{
  // Just the index is checked, since it addresses the array directly. The value is stored as given
  // and its meaning is left to whoever reads it: Clear, for one, takes any nonzero
  // D3DRS_SCISSORTESTENABLE as on.
  if (state >= kRenderStateCount)
    return D3DERR_INVALIDCALL;
  m_pState->renderStates[state] = uValue;
  return S_OK;
}

HRESULT CoreDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
  if (state >= kRenderStateCount || !pValue)
    return D3DERR_INVALIDCALL;
  *pValue = m_pState->renderStates[state];
  return S_OK;
}

HRESULT CoreDevice::SetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD uValue)
{
  // D3D9 numbers sampler states from 1, so type 0 names no state and is refused. The arrays are
  // indexed by the type itself, without subtracting 1.
  if (uSampler >= kSamplerCount || type == 0 || type >= kSamplerStateCount)
    return D3DERR_INVALIDCALL;
  m_pState->samplerStates[uSampler][type] = uValue;
  return S_OK;
}

HRESULT CoreDevice::GetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD* pValue)
{
  if (uSampler >= kSamplerCount || type == 0 || type >= kSamplerStateCount || !pValue)
    return D3DERR_INVALIDCALL;
  *pValue = m_pState->samplerStates[uSampler][type];
  return S_OK;
}

HRESULT CoreDevice::SetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD uValue)
{
  // Stage states are also numbered from 1 and indexed directly. The stage limit is separate from
  // the sampler limit that SetTexture uses.
  if (uStage >= kTextureStageCount || type == 0 || type >= kTextureStageStateCount)
    return D3DERR_INVALIDCALL;
  m_pState->stageStates[uStage][type] = uValue;
  return S_OK;
}

HRESULT CoreDevice::GetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue)
{
  if (uStage >= kTextureStageCount || type == 0 || type >= kTextureStageStateCount || !pValue)
    return D3DERR_INVALIDCALL;
  *pValue = m_pState->stageStates[uStage][type];
  return S_OK;
}

HRESULT CoreDevice::SetTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture)
{
  AssertRenderThread();
  if (uStage >= kSamplerCount)
    return D3DERR_INVALIDCALL;
  Rebind(m_pState->pTextures[uStage], Texture::From(pTexture), TextureOwner);
  return S_OK;
}

HRESULT CoreDevice::GetTexture(DWORD uStage, IDirect3DBaseTexture9** ppTexture)
{
  // An empty stage is no error here, unlike an empty slot in GetRenderTarget: the caller gets null
  // and S_OK. HandOut refuses a null ppTexture.
  if (uStage >= kSamplerCount)
    return D3DERR_INVALIDCALL;
  Texture* p = m_pState->pTextures[uStage];
  return HandOut<IDirect3DBaseTexture9>(p ? p->Interface() : nullptr, ppTexture);
}

namespace {

bool RegistersInRange(UINT uFileSize, UINT uStart, const void* pData, UINT uCount)
{
  // Added in 64 bits, as a start of 0xFFFFFFFF and a count of 2 would wrap to 1 in 32 bits and
  // pass. A count of 0 is accepted up to and including the end of the file, but still needs a data
  // pointer.
  return pData && uint64_t(uStart) + uCount <= uFileSize;
}

HRESULT SetRegisters(float (*pFile)[4], UINT uFileSize, UINT uStart, const float* pData, UINT uCount)
{
  if (!RegistersInRange(uFileSize, uStart, pData, uCount))
    return D3DERR_INVALIDCALL;
  // A register is a row of four floats, so start 10 and count 3 write 48 bytes into registers 10
  // to 12. A range that runs over the end is refused whole, never cut short.
  std::memcpy(pFile[uStart], pData, size_t(uCount) * 4 * sizeof(float));
  return S_OK;
}

HRESULT GetRegisters(const float (*pFile)[4], UINT uFileSize, UINT uStart, float* pData, UINT uCount)
{
  if (!RegistersInRange(uFileSize, uStart, pData, uCount))
    return D3DERR_INVALIDCALL;
  std::memcpy(pData, pFile[uStart], size_t(uCount) * 4 * sizeof(float));
  return S_OK;
}

} // namespace

HRESULT CoreDevice::SetVertexShaderConstantF(UINT uStart, const float* pData, UINT uCount)
{
  return SetRegisters(m_pState->vsConstants, kVsConstantCount, uStart, pData, uCount);
}

HRESULT CoreDevice::SetPixelShaderConstantF(UINT uStart, const float* pData, UINT uCount)
{
  return SetRegisters(m_pState->psConstants, kPsConstantCount, uStart, pData, uCount);
}

HRESULT CoreDevice::GetVertexShaderConstantF(UINT uStart, float* pData, UINT uCount)
{
  return GetRegisters(m_pState->vsConstants, kVsConstantCount, uStart, pData, uCount);
}

HRESULT CoreDevice::GetPixelShaderConstantF(UINT uStart, float* pData, UINT uCount)
{
  return GetRegisters(m_pState->psConstants, kPsConstantCount, uStart, pData, uCount);
}

HRESULT CoreDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
  // A declaration and an FVF exclude each other: setting one clears the other, here and in SetFVF.
  // With both cleared, the draws from memory return D3DERR_INVALIDCALL.
  Rebind(m_pState->pDecl, static_cast<VertexDecl*>(pDecl), DeclOwner);
  m_pState->uFVF = 0;
  return S_OK;
}

// Only the pre-transformed, single-texture vertex of the fixed-function path exists.
HRESULT CoreDevice::SetFVF(DWORD uFVF)
{
  if (uFVF != 0 && uFVF != (D3DFVF_XYZRHW | D3DFVF_TEX1))
    return D3DERR_INVALIDCALL;
  Rebind(m_pState->pDecl, static_cast<VertexDecl*>(nullptr), DeclOwner);
  m_pState->uFVF = uFVF;
  return S_OK;
}

HRESULT CoreDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
  // The cast goes down to the concrete class and then up to Shader, so the compiler can adjust the
  // pointer at each step. Null stays null and unbinds the shader.
  Rebind(m_pState->pVS, static_cast<Shader*>(static_cast<VertexShader*>(pShader)), ShaderOwner);
  return S_OK;
}

HRESULT CoreDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
  Rebind(m_pState->pPS, static_cast<Shader*>(static_cast<PixelShader*>(pShader)), ShaderOwner);
  return S_OK;
}

} // namespace Vistra::vd3d
