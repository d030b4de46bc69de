// The device bookkeeping every back end shares: the state cache that Get*
// answers from, argument checks and result codes, the video-memory budget,
// object lives, simulated loss and Reset. The CPU versions of clears, copies
// and read-backs live here too, so the null back end is this class; the GL
// back end overrides the hooks at the bottom. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdLoss.h"
#include "Vistra/device/vdObjects.h"

namespace Vistra::vd3d {

// Counters a test or the statistics read. Every draw the device carries out
// adds to uDraws, and its vertices and primitives, each times its instances,
// to uVertices and uPrimitives; refused and dropped draws add nothing there.
struct DeviceCounters
{
  uint64_t uDraws = 0, uDroppedDraws = 0, uDroppedClears = 0;
  uint64_t uVertices = 0, uPrimitives = 0;
  uint64_t uPresents = 0, uResets = 0, uEvictions = 0;
};

class BufferObject;

class CoreDevice : public IDirect3DDevice9
{
public:
  CoreDevice(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params, const char* pBackendName);
  ~CoreDevice() override;

  // IUnknown: the device is owned by its creator; Release at 0 deletes it.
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
  void GetGammaRamp(UINT uSwapChain, D3DGAMMARAMP* pRamp) override;

  HRESULT CreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** ppTexture, void* pShared) override;
  HRESULT CreateCubeTexture(UINT uEdge, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** ppCube, void* pShared) override;
  HRESULT CreateVolumeTexture(UINT uWidth, UINT uHeight, UINT uDepth, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** ppVolume, void* pShared) override;
  HRESULT CreateRenderTarget(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD uQuality,
                             BOOL bLockable, IDirect3DSurface9** ppSurface, void* pShared) override;
  HRESULT CreateDepthStencilSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD uQuality, BOOL bDiscard, IDirect3DSurface9** ppSurface,
                                    void* pShared) override;
  HRESULT CreateOffscreenPlainSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** ppSurface, void* pShared) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pElements,
                                  IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock) override;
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
  HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT SetScissorRect(const RECT* pRect) override;
  HRESULT GetScissorRect(RECT* pRect) override;
  HRESULT SetClipPlane(DWORD uIndex, const float* pPlane) override;
  HRESULT GetClipPlane(DWORD uIndex, float* pPlane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD uValue) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) override;
  HRESULT SetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD uValue) override;
  HRESULT SetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD uValue) override;
  HRESULT GetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) override;
  HRESULT GetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD* pValue) override;
  HRESULT SetTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT GetTexture(DWORD uStage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT SetVertexShaderConstantF(UINT uStart, const float* pData, UINT uCount) override;
  HRESULT SetPixelShaderConstantF(UINT uStart, const float* pData, UINT uCount) override;
  HRESULT GetVertexShaderConstantF(UINT uStart, float* pData, UINT uCount) override;
  HRESULT GetPixelShaderConstantF(UINT uStart, float* pData, UINT uCount) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT SetFVF(DWORD uFVF) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT uPrimitives, const void* pVertices, UINT uStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT uMinIndex, UINT uVertices, UINT uPrimitives,
                                 const void* pIndices, D3DFORMAT indexFormat, const void* pVertices,
                                 UINT uStride) override;
  // Buffers, streams and the draws that read them (vdCoreDevice_buffers.cpp).
  HRESULT CreateVertexBuffer(UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool, IDirect3DVertexBuffer9** ppBuffer,
                             void* pShared) override;
  HRESULT CreateIndexBuffer(UINT uLength, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** ppBuffer, void* pShared) override;
  HRESULT SetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uOffset, UINT uStride) override;
  HRESULT GetStreamSource(UINT uStream, IDirect3DVertexBuffer9** ppBuffer, UINT* pOffset, UINT* pStride) override;
  HRESULT SetStreamSourceFreq(UINT uStream, UINT uSetting) override;
  HRESULT GetStreamSourceFreq(UINT uStream, UINT* pSetting) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* pIndices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndices) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT uStartVertex, UINT uPrimitives) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t nBaseVertex, UINT uMinIndex, UINT uVertices,
                               UINT uStartIndex, UINT uPrimitives) override;

  // Beyond the interface.
  const char* BackendName() const { return m_pBackendName; }
  const DeviceConfig& Config() const { return m_Config; }
  LossController& Loss() { return m_Loss; }
  const DeviceCounters& Counters() const { return m_Counters; }
  const DeviceState& State() const { return *m_pState; }
  uint64_t BudgetBytes() const { return uint64_t(m_Config.vramMB) << 20; }
  uint64_t DefaultBytes() const { return m_uDefaultBytes; }
  // True when DXT textures are kept as plain texels (four bytes each)
  // rather than as their blocks.
  virtual bool KeepsBlocksDecoded() const { return false; }
  // The objects alive now (caller references or binds), oldest first.
  const std::vector<DeviceObject*>& LiveObjects() const { return m_Live; }
  // The next creation number of a kind ("tex" -> 1, 2, ...).
  uint32_t NextSerial(const char* pKind);
  // Called by an object whose counts reached zero.
  void Destroy(DeviceObject& object);
  // The back end's log of the last shader it could not compile.
  const std::string& LastShaderLog() const { return m_LastShaderLog; }
  // Effects hold device state until OnLostDevice: while *pLost is false a
  // Reset is refused and names the effect. Unwatch before the flag dies.
  void WatchEffect(const std::string& name, const bool* pLost) { m_Effects.emplace_back(name, pLost); }
  void UnwatchEffect(const bool* pLost);
  // Replaces the whole state (state blocks); binds follow.
  void ApplyState(const DeviceState& state);

  // Back-end work behind the objects' own calls; the defaults keep to CPU memory.
  // Before a lock hands out a surface's bytes.
  virtual void OnLocking(Surface&) {}
  // After an unlock of the rect (nothing to send for READONLY).
  virtual void OnUnlocked(Surface&, const RECT&, DWORD) {}
  // After an unlock of a volume level's box, or an update of it.
  virtual void OnBoxUnlocked(Surface&, const D3DBOX&) {}
  virtual void OnQueryIssued(Query&) {}
  // After a buffer's unlock of a written range (bytes from uOffset).
  virtual void OnBufferUnlocked(BufferObject&, UINT /*uOffset*/, UINT /*uSize*/) {}
  // S_OK once the work before the issue is done, else S_FALSE.
  virtual HRESULT PollQuery(Query&) { return S_OK; }

protected:
  // Back-end hooks; the defaults work on CPU memory.
  // Whether the back end can hold device memory of the format; creation
  // refuses the others by name rather than hand out a resource without storage.
  virtual bool CanStore(D3DFORMAT) const { return true; }
  virtual void OnCreated(DeviceObject&) {}
  virtual void OnDestroying(DeviceObject&) {}
  virtual void DoClear(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil);
  // Every bound target (D3DCLEAR_TARGET) and the depth surface in one go;
  // false leaves the clear to DoClear, surface by surface.
  virtual bool DoClearBound(const RECT& /*area*/, DWORD /*uFlags*/, D3DCOLOR /*color*/, float /*fZ*/,
                            DWORD /*uStencil*/)
  {
    return false;
  }
  virtual void DoCopy(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                      D3DTEXTUREFILTERTYPE filter);
  virtual void DoReadBack(Surface& target, Surface& dest);
  virtual void DoDraw(D3DPRIMITIVETYPE type, UINT uVertices, const void* pVertices, UINT uStride);
  // uVertices vertices from pVertices, drawn by uIndexCount indices.
  virtual void DoDrawIndexedUP(D3DPRIMITIVETYPE type, const uint16_t* pIndices, UINT uIndexCount, UINT uVertices,
                               const void* pVertices, UINT uStride);
  virtual void DoPresent() {}
  // One draw from the streams: vertices from uFirst, or indices from uFirst
  // each plus nBaseVertex; uInstances above 1 only for indexed draws.
  struct BufferDraw
  {
    D3DPRIMITIVETYPE type;
    bool bIndexed;
    int32_t nBaseVertex;
    UINT uFirst, uCount, uInstances;
  };
  virtual void DoBufferDraw(const BufferDraw& draw);
  // The ramp changed; bIdentity when it leaves colours as they are.
  virtual void OnGammaRamp(const D3DGAMMARAMP&, bool /*bIdentity*/) {}
  // The back buffer (no reference added).
  Surface* BackBuffer() const { return m_pBackBuffer; }

  // Device calls belong to the thread that created the device (it holds the
  // GL context); debug builds stop on any other.
  void AssertRenderThread() const;

private:
  friend class DeviceObject;
  template <typename T>
  HRESULT MakeShader(bool bPixel, const char* pSource, T** ppShader);
  void Register(DeviceObject& object);
  // uDepth above 0 makes a volume (vdVolumes.cpp checks its own arguments first).
  HRESULT MakeTexture(UINT uWidth, UINT uHeight, UINT uFaces, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                      D3DPOOL pool, Texture** ppTexture, UINT uDepth = 0);
  void UpdateVolume(Texture& from, Texture& to);
  void ResetState();
  HRESULT MakeBackBuffer(const D3DPRESENT_PARAMETERS& params);
  HRESULT ChargeBudget(uint64_t uBytes);
  // False (and logged by the format's name) when the back end cannot hold the format in that pool.
  bool StorableIn(D3DFORMAT format, D3DPOOL pool) const;
  bool ListSurvivors();
  Surface* NewSurface(const D3DSURFACE_DESC& desc, bool bLockable);
  HRESULT CreateSurfaceOf(DWORD uUsage, UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                          DWORD uQuality, bool bLockable, IDirect3DSurface9** ppSurface);
  // Logs draws that read a texture while it is locked.
  void WarnLockedTextures() const;
  // A draw from memory leaves stream 0 empty, and an indexed one the indices too, as D3D9 does.
  void ForgetStreamZero(bool bIndices);
  HRESULT CheckStreamDraw(D3DPRIMITIVETYPE type, UINT uPrimitives, bool bIndexed);
  void FillArea(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil);
  void CountDraw(UINT uVertices, UINT uPrimitives, UINT uInstances);

  DeviceConfig m_Config;
  D3DPRESENT_PARAMETERS m_Params;
  const char* m_pBackendName;
  int m_nRefs = 1;
  LossController m_Loss;
  DeviceCounters m_Counters;
  std::unique_ptr<DeviceState> m_pState;
  std::vector<DeviceObject*> m_Live;
  std::vector<std::pair<std::string, const bool*>> m_Effects;
  std::vector<std::pair<std::string, uint32_t>> m_Serials;
  uint64_t m_uDefaultBytes = 0;
  uint32_t m_uResetCalls = 0;
  std::string m_LastShaderLog;
  D3DGAMMARAMP m_GammaRamp;
  bool m_bInScene = false;
  bool m_bDestroying = false;
  std::thread::id m_RenderThread = std::this_thread::get_id();
  Surface* m_pBackBuffer = nullptr;
  Surface* m_pAutoDepth = nullptr;
};

// A device that keeps every resource in CPU memory and never rasterises.
class NullDevice final : public CoreDevice
{
public:
  NullDevice(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params)
      : CoreDevice(config, params, "null")
  {
  }
};

} // namespace Vistra::vd3d
