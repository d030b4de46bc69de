// The sky: the sky shown ("current"), the sky loaded in the background
// ("next"), the switch between them at once or by a cross-fade over game
// time, and the sprites laid on the inside of the sky. Scripts prefetch and
// switch on the script thread; the render thread loads the prefetched
// textures a little each frame (LoadTextures) and draws (trSkyDraw.cpp).
// Both sides meet under the sky's one recursive lock; the request counters
// are atomics because IsPrefetchDone and the first test of LoadTextures
// read them without it. Lock order: the sky's lock, then the texture
// manager's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

// What the sky needs of the texture manager (the engine wraps its own).
class ISkyTextures
{
public:
  virtual ~ISkyTextures() = default;
  // A new record for the file; -1 when none can be made.
  virtual int32_t NewRecord(const char* pPath) = 0;
  // Starts reading the file into the record; null, or the reason it failed.
  virtual const char* Reload(int32_t nHandle, const char* pPath) = 0;
  // True while a read started earlier has not completed.
  virtual bool IsReading(int32_t nHandle) = 0;
  // True when the record holds a usable texture.
  virtual bool IsLoaded(int32_t nHandle) = 0;
};

// The game clock as the sky reads it.
struct SkyClock
{
  std::function<int32_t()> gameTime; // ms; 0 when unset
  std::function<bool()> paused;      // the game clock's paused flag
};

class SkyCylinder
{
public:
  struct State
  {
    int32_t nSide = -1; // band texture, name + ".dds"
    int32_t nTop = -1;  // cap texture, name + ".top.dds"
    float fAngle = 0.0f; // radians about the vertical axis
    bool bEmpty = true;
  };
  // The cross-fade: opacity of the next sky from nFrom at nStart to nTo at nEnd.
  struct Fade
  {
    int32_t nStart = 0; // game ms; 0 = none running
    int32_t nEnd = 0;
    int32_t nFrom = 0;
    int32_t nTo = 0;
  };
  // What one sky pass draws: the two states and the next sky's opacity.
  struct Frame
  {
    State current, next;
    int32_t nOpacity = 0; // 0..255 of the next sky
  };

  SkyCylinder() = default;
  SkyCylinder(const SkyCylinder&) = delete;
  SkyCylinder& operator=(const SkyCylinder&) = delete;

  void SetTextures(ISkyTextures* pTextures) { m_pTextures = pTextures; }
  void SetClock(SkyClock clock);

  // Script side.
  void Prefetch(const char* pName);
  bool IsPrefetchDone() const { return m_nPrefetchRequests.load() == 0; }
  // The prefetched name while a switch waits for it; else empty.
  std::string GetPrefetchedName() const;
  // Switches to the prefetched sky (angle in degrees, fade time in ms,
  // final opacity 0..255); false, changing nothing, while none is ready.
  bool SetSkybox(const char* pName, int32_t nAngle, int32_t nTime, int32_t nAlpha);
  // Drops a running cross-fade at once.
  void ResetFade();
  std::string GetName() const;

  // Render thread, once per frame: serves one prefetch request a little.
  void LoadTextures();
  // Render thread, at the start of a sky pass: ends a finished fade and
  // answers what to draw. The caller holds Lock() for the pass.
  Frame BeginFrame();

  std::recursive_mutex& Lock() const { return m_Lock; }
  Fade GetFade() const;
  State GetCurrent() const;
  State GetNext() const;

private:
  void FinishLoad(bool bOk);
  void FailLoad();
  bool InitRecords(const std::string& side, const std::string& top);
  bool StartReads(const std::string& side, const std::string& top);
  int32_t Now() const { return m_Clock.gameTime ? m_Clock.gameTime() : 0; }
  bool Paused() const { return m_Clock.paused && m_Clock.paused(); }
  void SwapStates();

  mutable std::recursive_mutex m_Lock;
  ISkyTextures* m_pTextures = nullptr;
  SkyClock m_Clock;
  std::string m_Name;
  bool m_bTexturesInitialised = false;
  Fade m_Fade;
  State m_Current, m_Next;
  std::string m_Requested, m_Prefetched, m_Loading;
  std::atomic<int32_t> m_nPrefetchRequests{0}, m_nLoading{0}, m_nPrefetchDone{0}, m_nReset{0};
};

// The sprites laid on the inside of the sky, drawn in the order they were
// added. x is an angle in 1/4096 of a turn, y a height in 1/512 of the
// sky's band. The list is read and changed under the sky's lock.
class SkySprites
{
public:
  struct Sprite
  {
    int32_t nTexture = -1;
    Corvel::Box from, to;
    int32_t nStart = 0, nEnd = 0; // game ms
    uint32_t uColorFrom = 0xFFFFFFFF, uColorTo = 0xFFFFFFFF; // ARGB multipliers
    int32_t nBlend = 0; // 0 alpha, 1 additive, 2 premultiplied; else the blend is left as it is
    int32_t nID = 0;
  };
  // Where a sprite stands at one time.
  struct Placed
  {
    Corvel::Point min, max;
    float color[4]; // red, green, blue, alpha in 0..1
  };

  explicit SkySprites(std::recursive_mutex& lock) : m_Lock(lock) {}

  // Returns the new sprite's ID (0 for the first of the run).
  int32_t Add(const Sprite& sprite);
  // An ID not in the list changes nothing; the others keep their order.
  void Remove(int32_t nID);
  void Clear();
  std::vector<Sprite> GetSprites() const;
  // The sprite's extent and colour at the game time (clamped to its interval).
  static Placed Place(const Sprite& sprite, int32_t nTime);

private:
  std::recursive_mutex& m_Lock;
  std::vector<Sprite> m_Sprites;
  int32_t m_nNextID = 0;
};

} // namespace Vistra
