// The texture manager as the script bindings see it: handles by file name,
// registered and queued for loading on first use. Handles are small
// integers, -1 for none. Called on the script thread; the manager guards
// its own table.
#pragma once

#include <cstdint>

namespace Vistra {

class ITextureManager
{
public:
  virtual ~ITextureManager() = default;
  // The handle of the name (case ignored), registered and queued when new.
  virtual int32_t GetTextureHandle(const char* pName) = 0;
  // As GetTextureHandle, but -1 when the file does not exist.
  virtual int32_t FindOrLoadTexture(const char* pName) = 0;
  // True when the handle names a texture that has finished loading.
  virtual bool IsTextureLoaded(int32_t nHandle) const = 0;
};

} // namespace Vistra
