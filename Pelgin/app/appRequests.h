// Work handed to the script thread or from it to the render thread: script
// events that any thread posts, the save, load and asset-reload requests
// that scripts record and the script thread carries out at its next
// rendered frame, the change of world, the new-map request, and the world
// hand-over by which the render loop lets go of one world and takes another.
//
// Threads: events are posted from any thread under their own lock and fired
// on the script thread. Requests are recorded and carried out on the script
// thread under the global game lock. Every wait for the render loop polls
// each millisecond and ends when g_bQuit is set; the script thread lets the
// game lock go while it waits and takes g_FrameLock, g_GameLock and
// g_GameObjectLock again in that order. When no render loop runs on another
// thread (boot, the ending, tests), the waiting thread serves the render
// side itself.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/game/gameRenderThread.h"

namespace Pelgin {

class IMap;
class Terrain;

// Queues the name of a script event; any thread.
void PostLuaEvent(const char* pName);
// Fires the queued events through the table "terminal", in posting order.
// Events posted meanwhile wait for the next call.
void DispatchLuaEvents();

// The pending requests as the scripts see them.
void SetSaveName(const char* pName);
void SetLoadName(const char* pName);
bool IsSavePending();
bool IsLoadPending();
bool IsAssetReloadPending();
void RequestAssetReload();
bool IsNewMapPending();
// The result of the last save or load carried out, null for success.
Corvel::ErrorCategory GetLastSaveError();
// A save file that could not be written or read after the game state was:
// the scripts see it as the last save error.
void SetLastSaveError(Corvel::ErrorCategory err);

// The script thread's steps after "OnRender", each when its request is there.
void DoPendingNewMap();
void DoPendingSave();
void DoPendingAssetReload();
void DoPendingLoad();

// Ends the running game and starts the world of the folder (none for an
// empty folder), heights from the base folder when given. False when a step
// failed: the game then goes on with a new, empty session. A change asked
// for while one runs is refused (false) and leaves the running one alone.
bool ChangeWorld(const char* pFolder, const char* pBaseFolder);
// True while a change of world runs.
bool IsWorldChanging();
// A new flat map of the size (metres), height (metres) and terrain type,
// applied to the current realm at the script thread's next rendered frame.
void RequestNewMapTerrain(const char* pName, const Corvel::Point& size, int32_t nHeight, int32_t nType);
// Hands RequestNewMapTerrain to the terrain table as its new-map service
// (terrain.SetNewMapTerrain); boot calls it with the other script links.
void InstallNewMapService();
// The world folder of the last change, as given.
const std::string& GetWorldFolder();

// The world the render side is to take (both null: none); returns at once.
void RequestWorldHandOver(IMap* pMap, Terrain* pTerrain);
bool IsHandOverPending();
// The render loop's step: carries out a requested hand-over when it can.
void ApplyWorldHandOver();
// The render side of an asset reload; served at once until assets exist.
void ServeAssetReload();
// Hands the current realm to the renderer and waits until it is attached.
void AttachRealmToGame();

} // namespace Pelgin
