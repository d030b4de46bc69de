// The game's state machine: how far a game has got (0 made, 1 initialised,
// 2 world named, 3 world present, 4 running) and the name of its world. It
// holds no world data itself: the realm and the clocks are the session's.
// The run loop starts and ends it; a change of world and the loading of a
// game drive it through the rest. Each step returns an error category,
// null on success; a failure returns "GameState Error" with the step's
// detail in the thread's error text and leaves the state as it was.
// Used on the script thread under the global game lock (and at the run's
// start and end on the main thread).
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crStrID.h"

namespace Pelgin {

struct SavegameHeader;

namespace Err {
extern const char GameStateError[]; // "GameState Error"
} // namespace Err

class GameState
{
public:
  enum : uint32_t { kMade = 0, kInitialised = 1, kNamed = 2, kPresent = 3, kRunning = 4 };

  GameState() = default;
  virtual ~GameState() = default;
  GameState(const GameState&) = delete;
  GameState& operator=(const GameState&) = delete;

  // Needs a game session.
  virtual Corvel::ErrorCategory Init();
  virtual Corvel::ErrorCategory Done();
  virtual Corvel::ErrorCategory SetRealmName(const char* pName);
  virtual Corvel::ErrorCategory ClearRealmName();
  // A new world from the folder through the application's factory, given to the session.
  virtual Corvel::ErrorCategory CreateRealm(Corvel::StrID name, const char* pArgument);
  // The session and the script world from a "_state" file.
  virtual Corvel::ErrorCategory LoadRealmState(const char* pFile);
  virtual Corvel::ErrorCategory DoneRealm();
  // Hands the world to the game and the renderer; the clocks start now.
  virtual Corvel::ErrorCategory Start();
  virtual Corvel::ErrorCategory Stop();
  // A saved game under its base name (the files base + "_state" and so on).
  virtual Corvel::ErrorCategory Load(const char* pBase);
  virtual Corvel::ErrorCategory Save(const char* pBase);
  virtual void FillSavegameHeader(SavegameHeader& header);
  // Whether the header belongs to this game.
  virtual bool CheckSavegameVersion(const SavegameHeader& header);
  // Whether the save's header reads and belongs to this game, changing
  // nothing: a load asks first, so that a save no load would take does not
  // end the running game.
  Corvel::ErrorCategory CheckSavegame(const char* pBase);

  uint32_t GetState() const { return m_uState; }
  std::string GetRealmName() const { return m_RealmName; }

private:
  Corvel::ErrorCategory UndoFailedLoad(const char* pDetail);

  uint32_t m_uState = kMade;
  std::string m_RealmName;
};

extern GameState* g_pGameState;

// The "sg_version" of the save being written (7) or loaded.
uint32_t GetSavegameVersion();
void SetSavegameVersion(uint32_t uVersion);
// The "editor_data_saved" of the save being loaded: the handle table, the
// realm's groups and the objects' handles come from the save.
bool IsEditorDataSaved();
void SetEditorDataSaved(bool bSaved);

} // namespace Pelgin
