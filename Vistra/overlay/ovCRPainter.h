// What the screen-space code renderables need of the device: the billboard
// effect and its three parameters, the depth switch, textures by name, new
// text textures and font faces. The engine's painter is the default; tests
// put a recording one in its place. Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class IFontFace;

class ICRPainter
{
public:
  virtual ~ICRPainter() = default;
  // Binds the billboard effect and begins its pass; false without it.
  virtual bool Begin() = 0;
  virtual void RestartPass() = 0;
  virtual void End() = 0;
  virtual void SetImage(vd3d::IDirect3DBaseTexture9* pTexture) = 0;
  virtual void SetPosition(const float v[4]) = 0;
  // R, G, B, A in 0..1.
  virtual void SetColor(const float rgba[4]) = 0;
  virtual void Commit() = 0;
  virtual bool GetZEnable() = 0;
  virtual void SetZEnable(bool bOn) = 0;
  // The device texture of the named file, or null.
  virtual vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string& name) = 0;
  // A managed A8R8G8B8 texture of one level; null without a device.
  virtual vd3d::IDirect3DTexture9* CreateTexture(int32_t nWidth, int32_t nHeight) = 0;
  virtual IFontFace* GetFace(const std::string& desc) = 0;
};

ICRPainter& CRPainter();
void SetCRPainter(ICRPainter* pPainter);

// The engine's painter loads "shaders/vistra/billboard.fx" here (start-up).
void LoadBillboardShader();
void ReleaseBillboardShader();
// How the engine's painter finds textures by name.
// The engine sets this to its texture manager's handle and device texture lookup.
using CRTextureLookup = vd3d::IDirect3DBaseTexture9* (*)(const char* pName);
void SetCRTextureLookup(CRTextureLookup pfn);

} // namespace Vistra
