// The UI layer's one state record, shared by the layer's own sources.
// Everything in it is guarded by its lock unless it is atomic.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Vistra/render/reBuffers.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"

namespace Vistra {

namespace vd3d {
class ID3DXEffect;
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DTexture9;
class IDirect3DVertexDeclaration9;
} // namespace vd3d

namespace UIL {

// The six parameter handles of the UI effect, looked up by name once it loads.
struct UILShaderData
{
  const char* hTex = nullptr;
  const char* hTex2Wrap = nullptr;
  const char* hTex2Clamp = nullptr;
  const char* hTexY = nullptr;
  const char* hTexCr = nullptr;
  const char* hTexCb = nullptr;
  void Apply(vd3d::ID3DXEffect* pEffect);
};

struct SecondState
{
  Corvel::Box rect;
  bool bMapped = false;
  uint8_t nMode = 0;
  float fAngle = 0.0f;
  int32_t nAnim = -1;
  SecondPlacement place = nullptr; // none: a mapped second texture lies at its rectangle
  Corvel::Point refSize;
};

struct LayerData
{
  std::recursive_mutex lock;
  std::vector<Command> commands;
  std::vector<SecondTexture> seconds;
  std::vector<FrameAnim> anims;
  DrawState state;
  SecondState second;
  std::atomic<bool> bDirty{false}, bInvalidated{false}, bFlush{false}, bEnable{true};
  std::map<int32_t, std::vector<std::unique_ptr<IUILRenderer>>> groups; // by layer, -1 first
  size_t uRebuilds = 0;
  std::atomic<IRenderHost*> pHost{nullptr}; // set on the render thread, read by the script thread's update
  TextureManager* pTextures = nullptr;
  std::atomic<ScreenSizeSource> screenSource{nullptr};
  Corvel::Box clipScreen; // the screen box the clip rectangle was last reset to

  // What the render thread builds: the list as transitions show it, then vertices and items.
  std::vector<Command> shown;
  std::vector<Vertex> vertices;
  std::vector<DrawItem> items;
  VertexBuffer buffer{"UIL"};
  uint32_t uCapacity = 0;

  // Device objects.
  vd3d::IDirect3DDevice9* pDevice = nullptr;
  vd3d::IDirect3DVertexDeclaration9* pDecl = nullptr;
  vd3d::ID3DXEffect* pEffect = nullptr;
  UILShaderData params;
  vd3d::IDirect3DTexture9* pMaster = nullptr;
  vd3d::IDirect3DTexture9* pStaging = nullptr;
  vd3d::IDirect3DTexture9* pAtlas = nullptr;
  vd3d::IDirect3DSurface9* pStencil = nullptr; // lent to targets that have no stencil of their own
  int32_t nWhiteImage = -1;
  bool bCallbacks = false;
  bool bInitialised = false;
  bool bAtlasStale = false; // a flush asked for a new atlas
};

LayerData& Data();
// The atlas size from the configuration, at least 1 a side.
void GetAtlasSize(int32_t& nWidth, int32_t& nHeight);
// Turns the angle in degrees by whole degrees about (cx, cy).
void RotateOffset(float fAngle, float dx, float dy, float& fX, float& fY);
// The atlas texture, made again from the master copy when it was let go.
void UpdateAtlas();
// The command's second texture on the device (the atlas without one).
vd3d::IDirect3DBaseTexture9* GetMaskTexture(const SecondTexture* pRecord);
// Left, top, right, bottom coordinates, rotation and aspect of a second texture.
void GetMaskCoords(const SecondTexture* pRecord, float uv[4], float& fRotation, float& fAspect);

} // namespace UIL
} // namespace Vistra
