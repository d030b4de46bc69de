// A movie drawn inside the UI draw list (any number of them, each owned by a
// script object "Pelgin.Bink"). The script side opens it and sets flags and
// numbers; the render thread, inside the UI draw pass under the UI lock,
// creates its textures, decodes into system-memory L8 planes, copies the
// changed regions to the drawn L8 textures and closes it when asked.
// Wrappers live in one list under the UI lock: a wrapper is freed on the
// render thread once its script object is gone, it is closed and no command
// of the draw list refers to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Vistra/vmov/vmovMovie.h"

namespace Vistra {

namespace vd3d {
class ID3DXEffect;
class IDirect3DTexture9;
} // namespace vd3d

namespace UIL {
struct UILShaderData;
struct Command;
} // namespace UIL

class BinkWrapper
{
public:
  // Made for a script object; it joins the list of wrappers.
  static BinkWrapper* Create();

  // --- script thread ---
  void SetSoundTracks(std::vector<uint32_t> tracks) { m_Tracks = std::move(tracks); }
  // False in safe mode or when the file does not open.
  bool Open(const char* pName);
  void RequestClose() { m_bCloseRequested = true; }
  // The script object is gone (garbage collection): close, and free once unused.
  void ReleaseFromScript();
  // Percent, at most 200; negative counts as 0.
  void SetVolume(int32_t nPercent);
  int32_t GetVolume() const { return m_nVolume.load() * 100 / 32768; }
  // At once, under the UI lock: the render thread decodes under it too.
  void Pause(bool bPause);
  void SetLooping(bool bLoop) { m_bLooping = bLoop; }
  void SetLoopPoints(int32_t nStart, int32_t nEnd);
  void GetLoopPoints(int32_t& nStart, int32_t& nEnd) const;
  // (width, height) of the movie, (0, 0) without one.
  Corvel::Point Measure() const;
  // (width, height) of the Y/A plane.
  Corvel::Point GetTextureSize() const;
  uint32_t GetFrameCount() const { return m_bOpen ? m_Summary.uFrames : 0; }
  // 1-based; -1 without a movie.
  int32_t GetFrame() const { return m_bOpen ? m_nFrame.load() : -1; }
  void GetFrameRate(uint32_t& uNum, uint32_t& uDiv) const;

  // --- render thread, under the UI lock ---
  void EnsureTextures();
  // Closes when asked; true then (the item is skipped).
  bool CloseIfRequested();
  void Close();
  // Decodes what is due and binds the drawn planes; false without textures.
  bool Bind(vd3d::ID3DXEffect* pEffect, const UIL::UILShaderData& params);
  bool HasTextures() const { return m_bTextures; }
  // The drawn copy of plane i (0 Y, 1 Cr, 2 Cb, 3 A), for tests.
  vd3d::IDirect3DTexture9* GetDrawnTexture(int i) const { return m_pDrawn[i]; }

  // The whole list (render thread): closes every movie; frees the wrappers
  // scripts no longer hold; device loss and restore; the collection after a pass.
  static void CloseAll();
  static void AllDeviceLost();
  static bool AllDeviceRestore();
  static void CollectUnused(const std::vector<UIL::Command>& commands);
  static size_t GetLiveCount();

private:
  BinkWrapper() = default;
  ~BinkWrapper();
  bool CreateTextures();
  void ReleaseTextures();
  void Update();
  void Advance();
  void LockFrameBuffers();
  void UnlockFrameBuffers();
  void UploadFrame();
  void Resync();
  void OnDeviceLost();
  bool OnDeviceRestore();

  vmov::Movie* m_pMovie = nullptr;
  vmov::Summary m_Summary;
  vmov::FrameBuffers m_Buffers;
  vd3d::IDirect3DTexture9* m_pSystem[4] = {}; // Y, Cr, Cb, A
  vd3d::IDirect3DTexture9* m_pDrawn[4] = {};
  bool m_bTextures = false; // kept over a device loss: the restore makes them again
  bool m_bLocked = false;
  bool m_bResync = false;
  bool m_bWholeUpload = false;
  uint32_t m_uDecoded = 0; // the frame the planes show, 0 none
  std::vector<uint32_t> m_Tracks;
  std::atomic<bool> m_bOpen{false}, m_bLooping{false}, m_bCloseRequested{false}, m_bScriptHeld{true};
  std::atomic<int32_t> m_nFrame{-1}, m_nLoopStart{0}, m_nLoopEnd{0}, m_nVolume{32768};
};

namespace UIL {
// Appends a movie frame (kind 6): blend 1, source the whole Y plane.
void AddMovieFrame(const Corvel::Box& dest, BinkWrapper* pMovie, uint32_t uColor, uint8_t nDesat);
} // namespace UIL

} // namespace Vistra
