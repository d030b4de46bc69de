// The objects a device hands out, shared by every back end: surfaces,
// textures, queries, state blocks and vertex declarations, each with the
// device's bookkeeping (caller references, binds, budget bytes, a creation
// number for traces and logs). Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

class CoreDevice;

// What the device knows of each object it made.
class DeviceObject
{
public:
  DeviceObject(CoreDevice& device, const char* pKind, bool bDefaultClass);
  virtual ~DeviceObject() = default;
  DeviceObject(const DeviceObject&) = delete;
  DeviceObject& operator=(const DeviceObject&) = delete;

  const char* GetKind() const { return m_pKind; }
  uint32_t GetSerial() const { return m_uSerial; }
  // "tex3": kind and creation number.
  std::string Name() const;
  // One line for logs: the name and what the object is.
  virtual std::string Describe() const { return Name(); }
  bool IsDefaultClass() const { return m_bDefaultClass; }
  void SetDefaultClass(bool bOn) { m_bDefaultClass = bOn; }
  uint64_t GetBytes() const { return m_uBytes; }
  void SetBytes(uint64_t uBytes) { m_uBytes = uBytes; }
  int GetExternal() const { return m_nExternal; }
  int GetBinds() const { return m_nBinds; }

  DWORD AddExternal() { return DWORD(++m_nExternal); }
  // Drops a caller reference; the object may be gone afterwards.
  DWORD ReleaseExternal();
  void Bind() { ++m_nBinds; }
  // Drops a bind; the object may be gone afterwards.
  void Unbind();

protected:
  // True while the object's memory is handed out (a lock): its free waits.
  virtual bool IsBusy() const { return false; }
  // Frees the object when nothing refers to it and nothing holds its memory.
  void DestroyIfUnused();

  CoreDevice& m_Device;

private:

  const char* m_pKind;
  uint32_t m_uSerial;
  bool m_bDefaultClass;
  uint64_t m_uBytes = 0; // counted against the budget when DEFAULT-class
  int m_nExternal = 1;
  int m_nBinds = 0;
};

class Texture;

class Surface final : public IDirect3DSurface9, public DeviceObject
{
public:
  Surface(CoreDevice& device, const D3DSURFACE_DESC& desc, bool bLockable, Texture* pContainer, uint32_t uLevel,
          uint32_t uFace = 0);

  DWORD AddRef() override;
  DWORD Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags) override;
  HRESULT UnlockRect() override;

  std::string Describe() const override;
  const D3DSURFACE_DESC& Desc() const { return m_Desc; }
  // The object whose counts keep this surface alive: its texture, or itself.
  DeviceObject& Owner();
  Texture* GetContainer() const { return m_pContainer; }
  uint32_t GetLevel() const { return m_uLevel; }
  // The cube face it belongs to (0 for a flat texture's level).
  uint32_t GetFace() const { return m_uFace; }
  bool IsLocked() const { return m_bLocked; }
  bool IsDepth() const;
  // The surface's bytes in D3D layout, allocated (zeroed) on first use; a
  // fill kept back is written out first.
  std::vector<uint8_t>& Bytes();
  bool HasBytes() const { return !m_Bytes.empty(); }
  // A whole-surface fill the CPU device keeps back until the bytes are
  // needed: every texel is the texel given (its bytes in the surface's
  // format). Only for flat surfaces of whole-byte texels.
  bool IsFilled() const { return m_uFillBytes != 0; }
  const uint8_t* FillTexel() const { return m_FillTexel; }
  void SetFill(const uint8_t* pTexel, uint32_t uTexelBytes);
  // Forgets a fill kept back: the caller is about to write every byte.
  void DropFill() { m_uFillBytes = 0; }
  uint32_t Pitch() const;
  // Slices of a volume level (1 for every other surface) and the bytes of one.
  uint32_t Depth() const { return m_uDepth; }
  void SetDepth(uint32_t uDepth) { m_uDepth = uDepth; }
  uint64_t SliceBytes() const;
  // A volume level's lock (vdVolumes.cpp): the box in texels.
  HRESULT LockBox(D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags);
  HRESULT UnlockBox();
  // Drawn since its last clear or copy: read-backs are undefined on a back end that does not rasterise.
  bool m_bUndefined = false;
  uint32_t m_uBackend = 0; // the back end's name for the storage (0 = none)

private:
  D3DSURFACE_DESC m_Desc;
  bool m_bLockable;
  Texture* m_pContainer;
  uint32_t m_uLevel;
  uint32_t m_uFace;
  uint32_t m_uDepth = 1;
  bool m_bLocked = false;
  RECT m_LockRect;
  D3DBOX m_LockBox;
  DWORD m_uLockFlags = 0;
  std::vector<uint8_t> m_Bytes;
  uint8_t m_FillTexel[16] = {};
  uint32_t m_uFillBytes = 0; // 0: no fill kept back
};

class CubeTexture;
class VolumeTexture;

// A flat texture, the six faces of a cube or the levels of a volume (cubes
// and volumes answer through the interface object they own); the device's
// state and the back ends see this class for all three.
class Texture final : public IDirect3DTexture9, public DeviceObject
{
public:
  // uDepth above 0 makes a volume of that many slices at level 0.
  Texture(CoreDevice& device, const D3DSURFACE_DESC& top, uint32_t uLevels, uint32_t uFaces = 1,
          uint32_t uDepth = 0);
  ~Texture() override;

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  D3DRESOURCETYPE GetType() override
  {
    return IsCube() ? D3DRTYPE_CUBETEXTURE : IsVolume() ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
  }
  DWORD GetLevelCount() override { return DWORD(m_uLevels); }
  HRESULT GetLevelDesc(UINT uLevel, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT uLevel, IDirect3DSurface9** ppSurface) override;
  HRESULT LockRect(UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags) override;
  HRESULT UnlockRect(UINT uLevel) override;
  HRESULT AddDirtyRect(const RECT* pRect) override;

  std::string Describe() const override;
  // A level-0 region of one face changed since the last UpdateTexture from this texture.
  struct FaceRect
  {
    uint32_t uFace = 0;
    RECT rect;
    uint32_t uFront = 0, uBack = 1; // slices, for a volume
  };
  std::vector<FaceRect> m_Dirty;
  HRESULT AddFaceDirtyRect(uint32_t uFace, const RECT* pRect);
  Surface* Level(uint32_t uLevel, uint32_t uFace = 0)
  {
    return uLevel < m_uLevels && uFace < m_uFaces ? m_Levels[uFace * m_uLevels + uLevel].get() : nullptr;
  }
  uint32_t FaceCount() const { return m_uFaces; }
  bool IsCube() const { return m_uFaces == 6; }
  bool IsVolume() const { return m_pVolume != nullptr; }
  // Slices at level 0 (1 unless a volume).
  uint32_t TopDepth() const { return m_Levels[0]->Depth(); }
  const D3DSURFACE_DESC& TopDesc() const { return m_Levels[0]->Desc(); }
  // What callers hold: the cube interface for a cube, else this texture.
  IDirect3DBaseTexture9* Interface();
  // The texture behind an interface pointer from Interface() (null stays null).
  static Texture* From(IDirect3DBaseTexture9* p);
  uint32_t m_uBackend = 0;

private:
  uint32_t m_uLevels;
  uint32_t m_uFaces;
  std::vector<std::unique_ptr<Surface>> m_Levels; // face by face, each its chain
  std::unique_ptr<CubeTexture> m_pCube;
  std::unique_ptr<VolumeTexture> m_pVolume;
};

// The cube interface of a six-face Texture: every call goes to its texture,
// whose counts it shares.
class CubeTexture final : public IDirect3DCubeTexture9
{
public:
  explicit CubeTexture(Texture& texture) : m_Texture(texture) {}
  Texture& Owner() { return m_Texture; }

  DWORD AddRef() override { return m_Texture.AddRef(); }
  DWORD Release() override { return m_Texture.Release(); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return m_Texture.GetLevelCount(); }
  HRESULT GetLevelDesc(UINT uLevel, D3DSURFACE_DESC* pDesc) override { return m_Texture.GetLevelDesc(uLevel, pDesc); }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT uLevel, IDirect3DSurface9** ppSurface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect,
                   DWORD uFlags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT uLevel) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* pRect) override
  {
    return m_Texture.AddFaceDirtyRect(face, pRect);
  }

private:
  Texture& m_Texture;
};

class Volume;

// The volume interface of a Texture made with a depth: its levels are the
// texture's surfaces, each holding all of its slices.
class VolumeTexture final : public IDirect3DVolumeTexture9
{
public:
  explicit VolumeTexture(Texture& texture);
  ~VolumeTexture();
  Texture& Owner() { return m_Texture; }

  DWORD AddRef() override { return m_Texture.AddRef(); }
  DWORD Release() override { return m_Texture.Release(); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return m_Texture.GetLevelCount(); }
  HRESULT GetLevelDesc(UINT uLevel, D3DVOLUME_DESC* pDesc) override;
  HRESULT GetVolumeLevel(UINT uLevel, IDirect3DVolume9** ppVolume) override;
  HRESULT LockBox(UINT uLevel, D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags) override;
  HRESULT UnlockBox(UINT uLevel) override;
  HRESULT AddDirtyBox(const D3DBOX* pBox) override;

private:
  Texture& m_Texture;
  std::vector<std::unique_ptr<Volume>> m_Levels;
};

// One level of a volume texture as callers see it.
class Volume final : public IDirect3DVolume9
{
public:
  explicit Volume(Surface& level) : m_Level(level) {}
  Surface& Level() { return m_Level; }

  DWORD AddRef() override { return m_Level.AddRef(); }
  DWORD Release() override { return m_Level.Release(); }
  HRESULT GetDesc(D3DVOLUME_DESC* pDesc) override;
  HRESULT LockBox(D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags) override
  {
    return m_Level.LockBox(pLocked, pBox, uFlags);
  }
  HRESULT UnlockBox() override { return m_Level.UnlockBox(); }

private:
  Surface& m_Level;
};

class Query final : public IDirect3DQuery9, public DeviceObject
{
public:
  Query(CoreDevice& device, D3DQUERYTYPE type) : DeviceObject(device, "q", true), m_Type(type) {}

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  D3DQUERYTYPE GetType() override { return m_Type; }
  HRESULT Issue(DWORD uFlags) override;
  HRESULT GetData(void* pData, DWORD uSize, DWORD uFlags) override;

  bool m_bIssued = false;
  uint32_t m_uPollsLeft = 0; // S_FALSE answers before S_OK
  uintptr_t m_uBackend = 0;

private:
  D3DQUERYTYPE m_Type;
};

class VertexDecl final : public IDirect3DVertexDeclaration9, public DeviceObject
{
public:
  VertexDecl(CoreDevice& device, std::vector<D3DVERTEXELEMENT9> elements)
      : DeviceObject(device, "decl", false), m_Elements(std::move(elements))
  {
  }

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElements, UINT* pCount) override;
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_Elements; }

private:
  std::vector<D3DVERTEXELEMENT9> m_Elements; // the end marker included
};

// A shader stage as GLSL text; the back end compiles it at creation.
class Shader : public DeviceObject
{
public:
  Shader(CoreDevice& device, bool bPixel, std::string source)
      : DeviceObject(device, bPixel ? "ps" : "vs", false), m_bPixel(bPixel), m_Source(std::move(source))
  {
  }
  bool IsPixel() const { return m_bPixel; }
  const std::string& Source() const { return m_Source; }
  uint32_t m_uBackend = 0;
  // Set by a back end that could not compile the text, with its log.
  bool m_bFailed = false;
  std::string m_Log;

private:
  bool m_bPixel;
  std::string m_Source;
};

template <typename I>
class ShaderOf final : public I, public Shader
{
public:
  ShaderOf(CoreDevice& device, bool bPixel, std::string source) : Shader(device, bPixel, std::move(source)) {}
  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
};
using VertexShader = ShaderOf<IDirect3DVertexShader9>;
using PixelShader = ShaderOf<IDirect3DPixelShader9>;

class DeviceVertexBuffer;
class DeviceIndexBuffer;

// What SetStreamSource bound to one stream.
struct StreamSource
{
  DeviceVertexBuffer* pBuffer = nullptr;
  UINT uOffset = 0, uStride = 0; // bytes
};

// Everything a state block captures and a Reset restores.
struct DeviceState
{
  DWORD renderStates[kRenderStateCount] = {};
  DWORD samplerStates[kSamplerCount][kSamplerStateCount] = {};
  DWORD stageStates[kTextureStageCount][kTextureStageStateCount] = {};
  Surface* pTargets[kRenderTargetCount] = {};
  Surface* pDepth = nullptr;
  Texture* pTextures[kSamplerCount] = {};
  VertexDecl* pDecl = nullptr;
  DWORD uFVF = 0;
  Shader* pVS = nullptr;
  Shader* pPS = nullptr;
  D3DVIEWPORT9 viewport;
  RECT scissor;
  float clipPlane[4] = {};
  float vsConstants[kVsConstantCount][4] = {};
  float psConstants[kPsConstantCount][4] = {};
  StreamSource streams[kStreamCount];
  DWORD streamFreq[kStreamCount] = {1, 1, 1, 1};
  DeviceIndexBuffer* pIndices = nullptr;

  // Binds (or unbinds) every object the state refers to.
  void BindAll();
  void UnbindAll();
};

class StateBlock final : public IDirect3DStateBlock9, public DeviceObject
{
public:
  StateBlock(CoreDevice& device, const DeviceState& state);
  ~StateBlock() override;

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  HRESULT Capture() override;
  HRESULT Apply() override;

private:
  std::unique_ptr<DeviceState> m_pState;
};

} // namespace Vistra::vd3d
