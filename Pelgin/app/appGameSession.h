// The game session: the four clocks of a game (real, game, local and
// animation time, in milliseconds), the time factor, the pauses and the
// game's random generator. The scripts own the time-driven logic: each tick
// the session offers them the new times through "AdvanceRealTime" and
// "AdvanceGameTime" and they apply them with __setRealTime and __setGameTime.
// Every operation runs under the global game lock; the render and frame
// building threads read the game and real time and the game pause without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crShared.h"
#include "Pelgin/game/gameClock.h"

struct lua_State;

namespace Corvel {
class IPersistStream;
class IRandomGenerator;
}

namespace Pelgin {

class Realm;

struct ClockRecord
{
  uint32_t uRealBase = 0;     // wall-clock ms up to which the session has advanced
  // Read by the render and frame building threads while the scripts advance them.
  Corvel::Shared<int32_t> nGameTime{0};
  Corvel::Shared<int32_t> nRealTime{0};
  int32_t nAnimTime = 0;
  int32_t nLocalTime = 0;
  int32_t nTimeFactor = 1000; // 1000 = normal speed
  int32_t nGameRemainder = 0; // 1/1000 ms
  int32_t nAnimSpeed = 10000; // 10000 = normal speed
  int32_t nAnimRemainder = 0; // 1/10000 ms
  Corvel::Shared<bool> bGamePaused{false}; // read by the render thread as well
  bool bLocalPaused = false;
  bool bAnimPaused = false;
};

class GameSession : public IGameClock
{
public:
  GameSession();
  ~GameSession() override;
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  virtual bool Init();
  virtual bool Done();
  // Attaches a world (taking it over) and starts its clocks anew from the
  // scripts' RealTime; the world becomes the current realm.
  virtual bool SetRealm(Realm* pRealm);
  // Destroys the world.
  virtual bool DoneRealm();
  // Advances the clocks toward the wall-clock time (ms since start).
  virtual void AdvanceTo(uint32_t uTarget);
  virtual void SetRealBase(uint32_t uMs);
  virtual void Faster();
  virtual void Slower();
  virtual void ToggleVeryFast();
  virtual void ToggleFast();
  virtual void ResetGameTime();
  virtual void ResetLocalTime();
  virtual void ResetAnimTime();
  // The session part of a save game; the first error stops it.
  virtual Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
  // The realm as a persistent object; a realm read becomes the session's.
  virtual Corvel::ErrorCategory PersistRealm(Corvel::IPersistStream* pStream);

  // The session and the script world into a new file, or from a file made
  // so (the clocks are reset first and not restored on failure).
  Corvel::ErrorCategory Save(const char* pFile);
  Corvel::ErrorCategory Load(const char* pFile);

  const ClockRecord& GetClock() const { return m_Clock; }
  // Clamped to [const.MinTimeFactor, const.MaxTimeFactor].
  void SetTimeFactor(int32_t nFactor);
  // Limited to [1, 1000000000].
  void SetAnimSpeed(int32_t nSpeed);
  void SetGamePaused(bool bOn) { m_Clock.bGamePaused = bOn; }
  void SetLocalPaused(bool bOn) { m_Clock.bLocalPaused = bOn; }
  void SetAnimPaused(bool bOn) { m_Clock.bAnimPaused = bOn; }
  Realm* GetRealm() const { return m_pRealm; }

  // The world's view of the clocks.
  int32_t GetGameTime() const override { return m_Clock.nGameTime; }
  int32_t GetRealTime() const override { return m_Clock.nRealTime; }
  int32_t GetTimeFactor() const override { return m_Clock.nTimeFactor; }
  Corvel::IRandomGenerator* GetRandom() const override { return m_pRandom; }
  // Sessions alive in the process.
  static int32_t GetCount();

private:
  ClockRecord m_Clock;
  Corvel::IRandomGenerator* m_pRandom = nullptr;
  Realm* m_pRealm = nullptr;  // the attached world, owned
};

// The game's session; set through SetGameSession only. The script thread
// (and any thread under the game lock) uses it directly; other threads read
// its clocks through ReadGameSessionClock.
extern GameSession* g_pGameSession;
// Makes the session the game's (null: none) and the world's clock.
void SetGameSession(GameSession* pSession);

// The session's clocks as the render, frame-building, particle and sound
// threads see them; all zero without a session. A session replaced or
// deleted meanwhile (a failed load renews it) is not freed during the read.
struct GameClockReading
{
  bool bSession = false;
  bool bGamePaused = false;
  int32_t nGameTime = 0;
  int32_t nRealTime = 0;
};
GameClockReading ReadGameSessionClock();

// The wall clock of the game loop (ms since process start); tests replace it.
using GameClock = uint32_t (*)();
uint32_t GetGameClockMs();
GameClock SetGameClock(GameClock pfnClock);

// The 12 time and pause globals and the two clock setters.
void RegisterTimeFunctions(lua_State* L);
void RegisterClockSetterFunctions(lua_State* L);

} // namespace Pelgin
