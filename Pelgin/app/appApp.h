// The application object: start-up, the run of boot, splash and game, and
// shutdown; the run marker with the safe mode; the fatal-error box; the three
// mouse-cursor files. One object lives on the main function's stack; g_pApp
// points to it from the end of Init to the start of the destructor. Init,
// Run and the destructor run on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"

namespace Corvel {
class IPersistStream;
}

namespace Pelgin {

class GameState;
class GameSession;
class Realm;

class CGameApp
{
public:
  CGameApp() = default;
  CGameApp(const CGameApp&) = delete;
  CGameApp& operator=(const CGameApp&) = delete;
  // The shutdown: "Autodone" to the scripts, then every subsystem in turn.
  virtual ~CGameApp();
  // Stores the title, prepares the paths, the per-user folder with the log
  // and crash folders, and sets g_pApp.
  virtual void Init(const char* pTitle);
  // The run body, under the crash handler unless a debugger is attached.
  virtual void Run();
  // Every script library in its order, then the start-up script.
  virtual void RegisterLua();
  // The application's own data in the session stream; nothing by default.
  virtual Corvel::ErrorCategory PersistGameData(Corvel::IPersistStream* pStream);
  // Factories of the game's objects; null when memory runs out.
  virtual GameState* CreateGameState();
  virtual GameSession* CreateGameSession();
  // A new world from the folder, heights from the base folder when given;
  // null when it can't be loaded.
  virtual Realm* CreateRealm(const char* pFolder, const char* pBaseFolder);

  // Boot, splash, game and the game's tear-down.
  void RunBody();
  // The game: its threads and render loop until the quit request, then the
  // ending loop until the next one, then the game's end.
  void RunGame();
  // The per-user folder (application data + application name) with "logs/"
  // and "crashes/"; starts the log and the crash reports there.
  void InitFolders();

  // Each setter stores its value and applies the cursor at once.
  void SetWaitCursor(bool bOn);
  void SetWaitCursorFile(const char* pFile);
  void SetUICursorFile(const char* pFile);
  void SetAppCursorFile(const char* pFile);
  // The wait cursor while it is on, else the UI cursor unless it is empty,
  // else the application's cursor.
  const std::string& GetCursorFile() const;
  bool IsWaitCursor() const { return m_bWaitCursor; }
  // The process exit code the run asks for: 0, or kExitStartFailed when boot
  // found nothing to run.
  int GetExitCode() const { return m_nExitCode; }

  // Safe mode after an unclean exit or with "-safe": deletes the shader
  // cache, sets config.IsSafeMode, writes the run marker. Not in developer mode.
  static void CheckSafeMode();

private:
  void ApplyCursor();

  bool m_bInitialised = false;  // Init ran: the destructor shuts the program down
  int m_nExitCode = 0;
  bool m_bWaitCursor = false;
  std::string m_strWaitCursorFile = "Common/UI/waitcursor.tga";
  std::string m_strUICursorFile;
  std::string m_strAppCursorFile = "Common/UI/cursor.tga";
};

extern CGameApp* g_pApp;

// The exit code of a run that could not start: another instance holds the
// lock, or the game folder gives no start-up script.
constexpr int kExitStartFailed = 1;

// A start that cannot go on: "<title>: " and the message on the standard
// error stream, and the same as an error line in the log when there is one.
void ReportStartFailure(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// The run marker "AppData/cvdata._cl" (1024 bytes); neither is touched in
// developer mode. Create returns the file system's error or null.
Corvel::ErrorCategory CreateRunMarker();
void DeleteRunMarker();
// The fatal-error handler: shows the message (a bracketed text translated,
// else a code made of the source file and the line) and ends the process
// with exit code -1. Any thread.
[[noreturn]] void ShowFatalError(const char* pMessage, const char* pFile, uint32_t uLine);
// The body and caption ShowFatalError shows.
void BuildFatalErrorTexts(const char* pMessage, const char* pFile, uint32_t uLine, std::string& body,
                          std::string& caption);
// Deletes g_pGameSession and clears it.
void DestroyGameSession();
// Calls the scripts' "ShowSplashEnding".
void ShowSplashEnding();
// config.Developer, mirrored by its change callback.
bool IsDeveloperMode();
// Installs the change callbacks that mirror the configuration flags.
void InstallMirrorFlags();

} // namespace Pelgin
