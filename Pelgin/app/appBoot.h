// Boot and the splash phase: the file-system tree with the boot packs, the
// asynchronous reader, the banner, the script state with its libraries and
// start-up script, the registry record and the folder watching; then the
// splash screen with the boot jobs that load the entities and the remaining
// packs on the reader's threads. Boot runs on the main thread before any of
// the game's threads exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Corvel {
class IAsyncReader;
class Version;
template <class T> class RCPtr;
}

namespace Pelgin {

// Runs the boot jobs, the "Packs/dirs" job and the renderer's reads.
extern Corvel::IAsyncReader* g_pAsyncReader;
// Set at the very end of the splash phase.
extern std::atomic<bool> g_bBootDone;
// The job that mounts "Packs/dirs" (posted by the render loop), 0 when none.
extern std::atomic<uint32_t> g_uDirsJob;

// The build version read at boot.
Corvel::Version* GetBootVersion();
// False when the boot packs give no start-up script; the cause is reported.
bool Boot();
// Empty when the start-up script is there; else why the boot packs don't give it
// (no boot pack, a pack that can't be read, a pack without the script).
std::string FindBootPackFault();
void BootSplash();
// Posts entities, persistent packs, packs, preload packs, autorun, boot done.
void QueueBootJobs();
// Waits for the autorun job, drawing UI frames meanwhile; false when it failed.
bool WaitForAutorun();
bool IsBootJobPending();
bool IsDirsJobPending();
// "SOFTWARE\Quillford Games\<title>": "Version" and "Path"; directly below
// the maker's key: "LastRun" and "LastRunPath".
void WriteRegistryRecord(const char* pTitle, const char* pVersion);
// Stops the folder watching that boot started.
void StopFolderWatching();
// config.CrashFolder, when the scripts have set it, replaces the crash folder.
void ApplyCrashFolderSetting();

} // namespace Pelgin
