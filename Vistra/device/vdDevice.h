// The device layer's Direct3D-shaped interface. Rules:
// - Calls run on the render thread that created the device; between a lock
//   and its unlock any thread may fill the locked memory.
// - AddRef/Release count the caller's references and return the new count;
//   the device keeps bound objects alive with a separate bind count, so an
//   object dies when both are zero. A surface of a texture shares its
//   texture's count.
// - Failures come back as the result codes of vdTypes.h; a failed create
//   makes nothing and leaves the out pointer null.
#pragma once

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

class IDirect3DDevice9;

class IUnknown
{
public:
  virtual DWORD AddRef() = 0;
  // The caller's remaining references to the object.
  virtual DWORD Release() = 0;

protected:
  virtual ~IUnknown() = default;
};

class IDirect3DResource9 : public IUnknown
{
public:
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9
{
public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
  // INVALIDCALL for a surface that cannot be locked, a rect outside it, a
  // DXT rect off the 4-texel grid, or a second lock.
  virtual HRESULT LockRect(D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9
{
public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
  virtual HRESULT GetLevelDesc(UINT uLevel, D3DSURFACE_DESC* pDesc) = 0;
  // The level's surface with one more reference on the texture.
  virtual HRESULT GetSurfaceLevel(UINT uLevel, IDirect3DSurface9** ppSurface) = 0;
  virtual HRESULT LockRect(UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags) = 0;
  virtual HRESULT UnlockRect(UINT uLevel) = 0;
  // Marks a level-0 region (null: all) for the next UpdateTexture from this texture.
  virtual HRESULT AddDirtyRect(const RECT* pRect) = 0;
};

// Six square faces of equal level chains. A face's texel (u, v) lies where a
// direction with that face's major axis meets it, as D3D lays faces out.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
  virtual HRESULT GetLevelDesc(UINT uLevel, D3DSURFACE_DESC* pDesc) = 0;
  // The face's level with one more reference on the cube.
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT uLevel, IDirect3DSurface9** ppSurface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect,
                           DWORD uFlags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT uLevel) = 0;
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* pRect) = 0;
};

// A box of a volume level in texels: [Left, Right) x [Top, Bottom) x [Front, Back).
struct D3DBOX
{
  UINT Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

struct D3DLOCKED_BOX
{
  int32_t RowPitch = 0, SlicePitch = 0; // bytes per row and per slice
  void* pBits = nullptr;
};

struct D3DVOLUME_DESC
{
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_VOLUME;
  DWORD Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  UINT Width = 0, Height = 0, Depth = 0;
};

// One level of a volume texture; it shares its texture's count.
class IDirect3DVolume9 : public IUnknown
{
public:
  virtual HRESULT GetDesc(D3DVOLUME_DESC* pDesc) = 0;
  // INVALIDCALL for a box outside the level, an empty one, or a second lock.
  virtual HRESULT LockBox(D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags) = 0;
  virtual HRESULT UnlockBox() = 0;
};

// Width x height x depth texels a level, each level halving all three (down to 1).
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9
{
public:
  virtual HRESULT GetLevelDesc(UINT uLevel, D3DVOLUME_DESC* pDesc) = 0;
  // The level with one more reference on the texture.
  virtual HRESULT GetVolumeLevel(UINT uLevel, IDirect3DVolume9** ppVolume) = 0;
  virtual HRESULT LockBox(UINT uLevel, D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags) = 0;
  virtual HRESULT UnlockBox(UINT uLevel) = 0;
  // Marks a level-0 box (null: all) for the next UpdateTexture from this texture.
  virtual HRESULT AddDirtyBox(const D3DBOX* pBox) = 0;
};

class IDirect3DQuery9 : public IUnknown
{
public:
  virtual D3DQUERYTYPE GetType() = 0;
  virtual HRESULT Issue(DWORD uFlags) = 0;
  // S_OK once the work before the issue is done, S_FALSE before; DEVICELOST while lost.
  virtual HRESULT GetData(void* pData, DWORD uSize, DWORD uFlags) = 0;
};

class IDirect3DStateBlock9 : public IUnknown
{
public:
  virtual HRESULT Capture() = 0;
  virtual HRESULT Apply() = 0;
};

// One element of a vertex declaration; a list ends with D3DDECL_END().
struct D3DVERTEXELEMENT9
{
  uint16_t Stream = 0, Offset = 0;
  uint8_t Type = 0, Method = 0, Usage = 0, UsageIndex = 0;
};
enum D3DDECLTYPE : uint8_t {
  D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_SHORT2 = 6, D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8, D3DDECLTYPE_SHORT2N = 9, D3DDECLTYPE_SHORT4N = 10, D3DDECLTYPE_UNUSED = 17
};
enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2, D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_POSITIONT = 9, D3DDECLUSAGE_COLOR = 10
};
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_TEX1 = 0x100;

class IDirect3DVertexDeclaration9 : public IUnknown
{
public:
  // Copies the elements (the end marker included) when pElements is given;
  // *pCount receives their number.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElements, UINT* pCount) = 0;
};

struct D3DVERTEXBUFFER_DESC
{
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
  DWORD Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  UINT Size = 0;
  DWORD FVF = 0;
};

struct D3DINDEXBUFFER_DESC
{
  D3DFORMAT Format = D3DFMT_INDEX16;
  D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
  DWORD Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  UINT Size = 0;
};

// Vertex and index buffers. Lock(0, 0) covers the whole buffer; a range
// past the end answers INVALIDCALL. Locks nest; the last unlock sends the
// ranges locked for writing to the card (nothing for READONLY locks).
class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
  virtual HRESULT Lock(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9
{
public:
  virtual HRESULT Lock(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) = 0;
};

// Stream frequencies: stream 0 INDEXEDDATA | n draws n instances of an
// indexed draw; a stream with INSTANCEDATA | 1 steps once per instance.
constexpr DWORD D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr DWORD D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;
constexpr DWORD kStreamCount = 4;

// Shaders are GLSL texts from the effect compiler: one whole stage each.
class IDirect3DVertexShader9 : public IUnknown
{
};

class IDirect3DPixelShader9 : public IUnknown
{
};

class IDirect3DDevice9 : public IUnknown
{
public:
  // Frame and device life.
  virtual HRESULT TestCooperativeLevel() = 0;
  // Budget minus the bytes of DEFAULT-class resources.
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* pCaps) = 0;
  // INVALIDCALL while DEFAULT-class objects live (each named in the log).
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* pParams) = 0;
  virtual HRESULT Present(const RECT* pSource, const RECT* pDest, void* hWindow, const void* pDirty) = 0;
  virtual HRESULT GetBackBuffer(UINT uSwapChain, UINT uIndex, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** ppSurface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // The ramp Present shows the back buffer through (the identity: none).
  virtual void SetGammaRamp(UINT uSwapChain, DWORD uFlags, const D3DGAMMARAMP* pRamp) = 0;
  virtual void GetGammaRamp(UINT uSwapChain, D3DGAMMARAMP* pRamp) = 0;

  // Resources. OUTOFVIDEOMEMORY when a DEFAULT-class create would pass the budget.
  virtual HRESULT CreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** ppTexture, void* pShared) = 0;
  // uEdge texels a side; the same checks and budget as CreateTexture.
  virtual HRESULT CreateCubeTexture(UINT uEdge, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** ppCube, void* pShared) = 0;
  // Plain colour formats only (no DXT, depth or target use); the same budget as CreateTexture.
  virtual HRESULT CreateVolumeTexture(UINT uWidth, UINT uHeight, UINT uDepth, UINT uLevels, DWORD uUsage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** ppVolume,
                                      void* pShared) = 0;
  virtual HRESULT CreateRenderTarget(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                     DWORD uQuality, BOOL bLockable, IDirect3DSurface9** ppSurface,
                                     void* pShared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                            DWORD uQuality, BOOL bDiscard, IDirect3DSurface9** ppSurface,
                                            void* pShared) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT uWidth, UINT uHeight, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** ppSurface, void* pShared) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pElements,
                                          IDirect3DVertexDeclaration9** ppDecl) = 0;
  // INDEX16 only; usages WRITEONLY and DYNAMIC; pools DEFAULT, MANAGED, SYSTEMMEM.
  virtual HRESULT CreateVertexBuffer(UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** ppBuffer, void* pShared) = 0;
  virtual HRESULT CreateIndexBuffer(UINT uLength, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** ppBuffer, void* pShared) = 0;
  virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery) = 0;
  // INVALIDCALL when the back end cannot compile the text (its log goes to the error channel).
  virtual HRESULT CreateVertexShader(const char* pSource, IDirect3DVertexShader9** ppShader) = 0;
  virtual HRESULT CreatePixelShader(const char* pSource, IDirect3DPixelShader9** ppShader) = 0;
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** ppBlock) = 0;

  // Copies. A multisampled source needs equal rects.
  virtual HRESULT StretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                              const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter) = 0;
  // The dirty regions of a SYSTEMMEM texture into every level of a texture of
  // the same size and format (not SYSTEMMEM); the source is clean afterwards.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* pSource, IDirect3DBaseTexture9* pDest) = 0;
  // Target bytes into a SYSTEMMEM surface of the same size and format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* pTarget, IDirect3DSurface9* pDest) = 0;
  virtual HRESULT Clear(DWORD uCount, const D3DRECT* pRects, DWORD uFlags, D3DCOLOR color, float fZ,
                        DWORD uStencil) = 0;

  // State; every Get answers from the state cache.
  virtual HRESULT SetRenderTarget(DWORD uIndex, IDirect3DSurface9* pSurface) = 0;
  virtual HRESULT GetRenderTarget(DWORD uIndex, IDirect3DSurface9** ppSurface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* pSurface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppSurface) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* pViewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* pViewport) = 0;
  virtual HRESULT SetScissorRect(const RECT* pRect) = 0;
  virtual HRESULT GetScissorRect(RECT* pRect) = 0;
  // User clip plane 0 (the only one), in clip space: a shader draw keeps what
  // has dot(position, plane) >= 0 while bit 0 of CLIPPLANEENABLE is set.
  virtual HRESULT SetClipPlane(DWORD uIndex, const float* pPlane) = 0;
  virtual HRESULT GetClipPlane(DWORD uIndex, float* pPlane) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD uValue) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) = 0;
  virtual HRESULT SetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD uValue) = 0;
  virtual HRESULT GetSamplerState(DWORD uSampler, D3DSAMPLERSTATETYPE type, DWORD* pValue) = 0;
  // Stages 0-7; only stage 0's colour and alpha operations act (the built-in
  // program of pre-transformed vertices), the rest is kept and read back.
  virtual HRESULT SetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD uValue) = 0;
  virtual HRESULT GetTextureStageState(DWORD uStage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) = 0;
  virtual HRESULT SetTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture) = 0;
  virtual HRESULT GetTexture(DWORD uStage, IDirect3DBaseTexture9** ppTexture) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT uStart, const float* pData, UINT uCount) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT uStart, const float* pData, UINT uCount) = 0;
  virtual HRESULT GetVertexShaderConstantF(UINT uStart, float* pData, UINT uCount) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT uStart, float* pData, UINT uCount) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) = 0;
  virtual HRESULT SetFVF(DWORD uFVF) = 0;
  // NULL returns to the fixed-function path (vertex) or the built-in fragment (pixel).
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) = 0;

  // Streams 0-3 and the indices; frequencies stay until set back to 1.
  virtual HRESULT SetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uOffset, UINT uStride) = 0;
  virtual HRESULT GetStreamSource(UINT uStream, IDirect3DVertexBuffer9** ppBuffer, UINT* pOffset,
                                  UINT* pStride) = 0;
  virtual HRESULT SetStreamSourceFreq(UINT uStream, UINT uSetting) = 0;
  virtual HRESULT GetStreamSourceFreq(UINT uStream, UINT* pSetting) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* pIndices) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndices) = 0;

  // Drawing. Dropped (and counted) while the device is lost.
  // Vertices from the streams; frequencies are ignored.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT uStartVertex, UINT uPrimitives) = 0;
  // Indices from uStartIndex, each plus nBaseVertex; instanced when stream 0 says so.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t nBaseVertex, UINT uMinIndex, UINT uVertices,
                                       UINT uStartIndex, UINT uPrimitives) = 0;
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT uPrimitives, const void* pVertices,
                                  UINT uStride) = 0;
  // Indexed from memory: 16-bit indices into stream-0 vertices of which
  // [uMinIndex, uMinIndex + uVertices) are used. An index outside that
  // range answers INVALIDCALL and draws nothing.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT uMinIndex, UINT uVertices, UINT uPrimitives,
                                         const void* pIndices, D3DFORMAT indexFormat, const void* pVertices,
                                         UINT uStride) = 0;
};

// Vertices a draw of that many primitives reads.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT uPrimitives);

} // namespace Vistra::vd3d
