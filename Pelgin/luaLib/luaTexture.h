// The scripts' texture and image functions: thin bindings over the
// renderer's textures, synthetic textures and blend images. The renderer
// lives above the script host, so the shell hands its implementation of
// ILuaTextures down at start-up; until then every function answers its
// fallback. Script thread, under the global game lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace Pelgin {

class ILuaTextures
{
public:
  virtual ~ILuaTextures() = default;
  // The handle of a texture file name (registered and loading when new).
  virtual int32_t GetTextureId(const char* pName) = 0;
  // -1 for a format name other than argb32, dxt1, dxt3 or dxt5 (any case).
  virtual int32_t CreateSynthTex(int32_t nWidth, int32_t nHeight, const char* pFormat, bool bOption) = 0;
  virtual void DestroySynthTex(int32_t h) = 0;
  virtual void GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight) = 0;
  // "argb32", "dxt1", "dxt3", "dxt5" or "unknown".
  virtual const char* GetTextureFormat(int32_t h) = 0;
  virtual void SaveTextureToFile(int32_t h, const char* pPath) = 0;
  virtual int32_t LoadBlendImage(const char* pPath) = 0;
  virtual void FreeBlendImage(int32_t nImage) = 0;
  // False (0 by 0) for an unknown image.
  virtual bool MeasureBlendImage(int32_t nImage, int32_t* pWidth, int32_t* pHeight) = 0;
  virtual void BlendImages(int32_t hTarget, std::vector<int32_t> images, int32_t nOption) = 0;
  virtual int32_t CreateCustomTexture() = 0;
  // Null on success, else the failure text ("Texture in use", "Path Not Found", ...).
  virtual const char* LoadCustomTexture(int32_t h, const char* pPath) = 0;
  // Loaded (a name and no read pending) and the record's name, else its path.
  virtual bool GetCustomTextureStatus(int32_t h, std::string* pName) = 0;
};

void SetLuaTextures(ILuaTextures* pTextures);
ILuaTextures* GetLuaTextures();

int l_GetTextureId(lua_State* L);
int l_CreateSynthTex(lua_State* L);
int l_DestroySynthTex(lua_State* L);
int l_GetTextureSize(lua_State* L);
int l_GetTextureFormat(lua_State* L);
int l_SaveTextureToFile(lua_State* L);
int l_LoadBlendImage(lua_State* L);
int l_FreeBlendImage(lua_State* L);
int l_BlendImages(lua_State* L);
int l_MeasureBlendImage(lua_State* L);
int l_CreateCustomTexture(lua_State* L);
int l_LoadCustomTexture(lua_State* L);
int l_GetCustomTextureStatus(lua_State* L);

} // namespace Pelgin
