// Save-game files. A saved game is one zlib-compressed pack image, by
// default "save%04d.sav", holding for each game saved in it the files
// base + "_state" (session, realm and script world), "_camera" (the views),
// "_ini" (the header as ini text), "_mission" and "_comment". The scripts
// build the image in memory through the table "savegame", mounted at
// "Savegame"; the script thread writes the files into it when it carries
// out a pending save, and reads them back for a pending load.
// Script thread only, under the global game lock. Results are error
// categories, null on success, with details in the thread's error text.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crStrID.h"

struct lua_State;

namespace Pelgin {

namespace Err {
extern const char Failed[]; // "Failed": a save-image call that could not start
} // namespace Err

// The header of a saved game, in its "_ini", "_mission" and "_comment" files.
struct SavegameHeader
{
  // Every field back to its value for a save that lacks the key; a save
  // without "editor_data_saved" counts as having editor data.
  void Reset();

  Corvel::StrID m_Game;            // Control / game: the application's name
  std::string m_Version;           // Control / version: the build version text
  uint32_t m_uSgVersion = 0;       // Control / sg_version
  bool m_bCheckpointsSaved = false;
  bool m_bEditorDataSaved = true;
  Corvel::StrID m_Type;            // Game / type
  std::string m_World;             // Game / world: the world folder
  int32_t m_nGameTime = 0;         // Info / gtime (older saves: Game / gtime)
  std::string m_User;              // Info / user
  std::string m_Mission;           // the file "_mission"
  std::string m_Comment;           // the file "_comment"
};

// The description the list of saves shows is the header itself.
using SaveGameDesc = SavegameHeader;

constexpr uint32_t kSavegameVersion = 7;
constexpr size_t kSaveNameSize = 16;

// Bounded formatting into a save-name buffer (at most 15 characters).
void FormatSaveName(char (&buffer)[kSaveNameSize], const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

// A header read from base + "_ini" (reset and successful when there is
// none), "_mission" and "_comment"; errors of the last two are returned.
Corvel::ErrorCategory ReadSavegameHeader(const char* pBase, SavegameHeader& header);
Corvel::ErrorCategory WriteSavegameHeader(const char* pBase, const SavegameHeader& header);
// The game's views into or from a persist stream in the file.
Corvel::ErrorCategory SaveCameras(const char* pFile);
Corvel::ErrorCategory LoadCameras(const char* pFile);
// The next free "save%04d.sav" of the folder (which ends with '/'): one
// above the number of the greatest save name there, "save0000.sav" for none.
Corvel::ErrorCategory NextSaveFileName(const char* pFolder, std::string& name);

// The in-memory save image and its mount at "Savegame".
Corvel::ErrorCategory OpenSaveImageForWriting(uint32_t uSize);
// Writes the finished image to the path (through a temporary file beside
// it); "Disk Full" when it is larger than the limit (below 0: none), and the
// marked failure when a save into the image failed: the file on disk is then
// left as it was. The image is closed in every case.
Corvel::ErrorCategory WriteSaveImage(const char* pPath, int64_t nLimit);
// A save into the open image failed (no image open: nothing); the first
// failure and its details stay until the image closes.
void MarkSaveImageFailed(Corvel::ErrorCategory err, const char* pDetails);
Corvel::ErrorCategory ReadSaveImage(const char* pPath);
// The save file itself mounted at "Savegame", without a copy in memory.
Corvel::ErrorCategory MountSaveFile(const char* pPath);
void UnmountSaveFile();
void CloseSaveImage();
bool HasSaveImage();

// The script table "savegame".
void RegisterSaveGameFunctions(lua_State* L);

} // namespace Pelgin
