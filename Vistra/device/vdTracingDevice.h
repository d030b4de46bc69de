// A device that forwards every call to a back end and writes one text
// record per call: the trace that recorder tests read through vd3d::Trace.
// Objects are named by kind and creation number, never by address, so a
// scenario gives the same trace on every back end. Render thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"

namespace Vistra::vd3d {

// A recording method pairs Record, which opens a record in m_Pending, with Done, which finishes it
// once the wrapped call's HRESULT is known. The getters written inline here make no Record call,
// so reading state back through them leaves the trace as it was. The tracer keeps no bindings of
// its own: they live in the wrapped device, and StreamsText reads them from there whenever it is
// called.
class TracingDevice final : public IDirect3DDevice9
{
public:
  // Takes one reference on the wrapped device and releases it at the end.
  TracingDevice(CoreDevice* pInner, const std::string& configName);
  ~TracingDevice() override;
  // A copy would hold the same m_pInner without having taken a reference, and two destructors
  // would then release the single one.
  TracingDevice(const TracingDevice&) = delete;
  TracingDevice& operator=(const TracingDevice&) = delete;

  // The trace so far, one record a line.
  const std::string& Text() const { return m_Text; }
  // Calls made through this reference go straight to the back end and leave no record. No
  // reference is added, so it must not be used after the tracer is gone.
  CoreDevice& Inner() { return *m_pInner; }

  // Counts the holders of the tracer itself; the wrapped device's count is not touched. The
  // increment is not atomic and relies on the render thread rule.
  DWORD AddRef() override { return ++m_nRefs; }
  DWORD Release() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* pParams) override;
  HRESULT Present(const RECT* pSource, const RECT* pDest, void* hWindow, const void* pDirty) override;
  HRESULT GetBackBuffer(UINT uSwapChain, UINT uIndex, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** ppSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  void SetGammaRamp(UINT uSwapChain, DWORD uFlags, const D3DGAMMARAMP* pRamp) override;
  void GetGammaRamp(UINT uSwapChain, D3DGAMMARAMP* pRamp) override { m_pInner->GetGammaRamp(uSwapChain, pRamp); }
  HRESULT CreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** ppTexture, void* pShared) override;
  HRESULT CreateVolumeTexture(UINT uWidth, UINT uHeight, UINT uDepth, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** ppVolume, void* pShared) override;
  HRESULT CreateCubeTexture(UINT uEdge, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** ppCube, void* pShared) override;
  HRESULT CreateRenderTarget(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD uQuality,
                             BOOL bLockable, IDirect3DSurface9** ppSurface, void* pShared) override;
  HRESULT CreateDepthStencilSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD uQuality, BOOL bDiscard, IDirect3DSurface9** ppSurface,
                                    void* pShared) override;
  HRESULT CreateOffscreenPlainSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** ppSurface, void* pShared) override;
  // The element array comes without a count: as usual in Direct3D 9, it must end with a
  // D3DDECL_END entry.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pElements,
                                  IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock) override;
  // The shader arrives as a char string, where Direct3D 9's own method of this name takes a DWORD
  // token stream.
  HRESULT CreateVertexShader(const char* pSource, IDirect3DVertexShader9** ppShader) override;
  HRESULT CreatePixelShader(const char* pSource, IDirect3DPixelShader9** ppShader) override;
  HRESULT StretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                      const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* pSource, IDirect3DBaseTexture9* pDest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* pTarget, IDirect3DSurface9* pDest) override;
  HRESULT Clear(DWORD uCount, const D3DRECT* pRects, DWORD uFlags, D3DCOLOR color, float fZ,
                DWORD uStencil) override;
  HRESULT SetRenderTarget(DWORD uIndex, IDirect3DSurface9* pSurface) override;
  HRESULT GetRenderTarget(DWORD uIndex, IDirect3DSurface9** ppSurface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* pSurface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppSurface) override;
  HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* pViewport) override { return m_pInner->GetViewport(pViewport); }
  HRESULT SetScissorRect(const RECT* pRect) override;
  HRESULT GetScissorRect(RECT* pRect) override { return m_pInner->GetScissorRect(pRect); }
  HRESULT SetClipPlane(DWORD uIndex, const float* pPlane) override;
  HRESULT GetClipPlane(DWORD uIndex, float* pPlane) override { return m_pInner->GetClipPlane(uIndex, pPlane); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD uValue) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) override
  {
    return m_pInner->GetRenderState(state, pValue);
  }
  HRESULT SetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD uValue) override;
  HRESULT SetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD uValue) override;
  HRESULT GetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) override
  {
    return m_pInner->GetTextureStageState(uStage, type, pValue);
  }
  HRESULT GetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD* pValue) override
  {
    return m_pInner->GetSamplerState(uSampler, type, pValue);
  }
  HRESULT SetTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture) override;
  // The pointer comes from the wrapped device as it is, with no tracing wrapper around the
  // texture, so callers see the same objects with or without the tracer.
  HRESULT GetTexture(DWORD uStage, IDirect3DBaseTexture9** ppTexture) override
  {
    return m_pInner->GetTexture(uStage, ppTexture);
  }
  // uCount is in registers of four floats, not in floats: uStart 4 with uCount 2 reads eight
  // floats and sets c4 and c5.
  HRESULT SetVertexShaderConstantF(UINT uStart, const float* pData, UINT uCount) override;
  HRESULT SetPixelShaderConstantF(UINT uStart, const float* pData, UINT uCount) override;
  // pData needs room for 4 * uCount floats, so reading three registers takes twelve.
  HRESULT GetVertexShaderConstantF(UINT uStart, float* pData, UINT uCount) override
  {
    return m_pInner->GetVertexShaderConstantF(uStart, pData, uCount);
  }
  HRESULT GetPixelShaderConstantF(UINT uStart, float* pData, UINT uCount) override
  {
    return m_pInner->GetPixelShaderConstantF(uStart, pData, uCount);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT SetFVF(DWORD uFVF) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
  // uPrimitives counts primitives, and pVertices must hold all the vertices they use: 3 triangles
  // of a list with uStride 20 read 9 vertices, or 180 bytes, while the same 3 as a strip read 5
  // vertices, or 100 bytes.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT uPrimitives, const void* pVertices, UINT uStride) override;
  // uMinIndex and uVertices give the range the indices stay in: 4 and 8 mean vertices 4 to 11.
  // indexFormat tells how wide each entry of pIndices is.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT uMinIndex, UINT uVertices, UINT uPrimitives,
                                 const void* pIndices, D3DFORMAT indexFormat, const void* pVertices,
                                 UINT uStride) override;
  // Buffers and streams (vdTracingDevice_buffers.cpp).
  HRESULT CreateVertexBuffer(UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool, IDirect3DVertexBuffer9** ppBuffer,
                             void* pShared) override;
  HRESULT CreateIndexBuffer(UINT uLength, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** ppBuffer, void* pShared) override;
  HRESULT SetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uOffset, UINT uStride) override;
  HRESULT GetStreamSource(UINT uStream, IDirect3DVertexBuffer9** ppBuffer, UINT* pOffset, UINT* pStride) override
  {
    return m_pInner->GetStreamSource(uStream, ppBuffer, pOffset, pStride);
  }
  HRESULT SetStreamSourceFreq(UINT uStream, UINT uSetting) override;
  // Gives the packed setting, flag bits included, so a caller after the bare count has to mask the
  // flags off as FreqText does.
  HRESULT GetStreamSourceFreq(UINT uStream, UINT* pSetting) override
  {
    return m_pInner->GetStreamSourceFreq(uStream, pSetting);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* pIndices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndices) override { return m_pInner->GetIndices(ppIndices); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT uStartVertex, UINT uPrimitives) override;
  // nBaseVertex is signed and is added to each index before the vertex is fetched: with a base of
  // -4, index 4 reads vertex 0. uMinIndex is counted before that addition.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t nBaseVertex, UINT uMinIndex, UINT uVertices,
                               UINT uStartIndex, UINT uPrimitives) override;

  // A record of a caller above the device (an effect's "fx1.BeginPass 0 copy").
  void Note(const std::string& text);
  // While set, the device calls recorded carry the tag ("[fx1]"): the caller that caused them.
  void SetCause(const std::string& tag) { m_Cause = tag; }
  // Returns the live member. To put the old tag back after a nested SetCause, copy the string
  // first, since a kept reference would read the new tag.
  const std::string& Cause() const { return m_Cause; }

private:
  // The attribute counts the hidden this as argument 1, so pFormat is 2 and the variadic values
  // start at 3. With it the compiler checks each call's values against the format, which is why
  // callers pass c_str() and cast to unsigned or int.
  void Record(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
  // Takes the result of the wrapped call, and recording methods return what it gives back. Call it
  // once after each Record, with nothing recorded in between.
  HRESULT Done(HRESULT hr);
  // The effective state's record name ("S3"), writing its record the first time.
  std::string StateRef();
  // Const, so it can only compose text. Writing a state's record is left to StateRef, which is not
  // const for that reason.
  std::string EffectiveState() const;
  // The bound streams, frequencies other than 1 and the indices (" s0=vb1+0/20 ib=ib1").
  std::string StreamsText() const;

  // The forwarding methods use it without a null check, so it has to be set for the tracer's whole
  // life.
  CoreDevice* m_pInner;
  // Text() hands out a reference to this string, so a reader who wants to compare the trace before
  // and after a step must copy it or remember its length.
  std::string m_Text;
  // There is one slot, so a record must be finished before the next is begun.
  std::string m_Pending; // the current record, finished by Done
  std::string m_Cause;
  std::vector<std::string> m_States;
  uint32_t m_uSeq = 0;
  uint32_t m_uPresents = 0;
  // Starts at 1 for the creator, so the first AddRef returns 2.
  int m_nRefs = 1;
};

// The device's bookkeeping: the device itself or the one a tracer wraps;
// null for any other device.
CoreDevice* CoreOf(IDirect3DDevice9* pDevice);

// The trace names of device objects ("tex3", "surf1"), "-" for none.
std::string TraceName(IDirect3DSurface9* p);
// Takes the base type, so 2D, volume and cube textures all come through this one overload.
std::string TraceName(IDirect3DBaseTexture9* p);
std::string TraceName(IDirect3DVertexDeclaration9* p);
std::string TraceName(IDirect3DVertexShader9* p);
std::string TraceName(IDirect3DPixelShader9* p);
// The overload is chosen by the pointer's static type. A bare nullptr fits them all and does not
// compile, but "ok ? *ppBuffer : nullptr" has the buffer's pointer type and picks the right one.
std::string TraceName(IDirect3DVertexBuffer9* p);
std::string TraceName(IDirect3DIndexBuffer9* p);

} // namespace Vistra::vd3d
