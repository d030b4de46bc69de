// The colour look-up texture: two texture slots so that a new table loads
// in the background while the old one stays in use; the new slot becomes
// current on the main thread once its texture is on the device. Requests
// from other threads leave the name pending for the main thread to make.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Vistra/frame/frFrameParams.h"

namespace Vistra {

class TextureManager;

// The texture records the slots live in (the texture manager in the engine).
class ILutTextureStore
{
public:
  virtual ~ILutTextureStore() = default;
  // A record for the file, not loaded yet; -1 when none can be made.
  virtual int32_t CreateRecord(const char* pName) = 0;
  virtual bool IsLoading(int32_t h) = 0;
  // Ends a load still under way before the record is reused.
  virtual void FinishLoad(int32_t h) = 0;
  // Null once the load is under way or done, else why it could not start.
  virtual const char* Reload(int32_t h, const char* pName) = 0;
  virtual void PollLoad(int32_t h) = 0;
  virtual bool HasDeviceTexture(int32_t h) = 0;
};

// The engine owns one over its texture manager (enEngine_wiring.cpp): the
// frame build passes it as FrameParamInputs::pLut, frame start calls
// UpdateLutTexture and binds GetCurrentHandle's texture for effects, and the
// frame work counts and discards the pending name.
class LutTextures : public ILutRequester
{
public:
  // The store and the test of whether the caller is the render thread.
  LutTextures(ILutTextureStore& store, bool (*pIsRenderThread)());

  // Loads the file into the slot that is not current (render thread), or
  // leaves it pending (any other thread).
  void RequestLutTexture(const char* pName) override;
  // Frame start, main thread: makes a pending request, polls the load and
  // swaps the slots once the new texture is ready.
  void UpdateLutTexture();
  // The handle effects see; -1 before the first request.
  int32_t GetCurrentHandle() const;
  bool HasPendingName();
  // Drops a pending name (the frame work is being discarded).
  void ClearPendingName();

private:
  void LoadIntoSpare(const char* pName);

  ILutTextureStore& m_Store;
  bool (*m_pIsRenderThread)();
  int32_t m_nHandles[2] = {-1, -1};
  std::atomic<int> m_nCurrent{0};
  bool m_bSwapPending = false; // render thread only
  std::string m_SpareName;     // the file loading into the spare slot; render thread only
  std::mutex m_PendingLock;
  std::string m_PendingName;
};

// The texture manager's records as look-up texture slots.
class TextureManagerLutStore : public ILutTextureStore
{
public:
  explicit TextureManagerLutStore(TextureManager& manager) : m_Manager(manager) {}
  int32_t CreateRecord(const char* pName) override;
  bool IsLoading(int32_t h) override;
  void FinishLoad(int32_t h) override;
  const char* Reload(int32_t h, const char* pName) override;
  void PollLoad(int32_t h) override;
  bool HasDeviceTexture(int32_t h) override;

private:
  TextureManager& m_Manager;
};

} // namespace Vistra
