// The process-wide file-system tree and the pack mounting of boot, the boot
// jobs, save games and scripts. The tree is built on the main thread before
// any other thread exists; later mounts take the FS lock around each change
// of the union (see appPacks.cpp for who mounts what when).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsMulti.h"

namespace Pelgin {

extern Corvel::RCPtr<Corvel::IFileSystem> g_pWinFS;          // the disk; in the union and at "write"
extern Corvel::RCPtr<Corvel::IDispatchFS> g_pRootFS;         // the process-wide root
extern Corvel::RCPtr<Corvel::IMultiFS> g_pUnionFS;           // at "" of the root
extern Corvel::RCPtr<Corvel::IDispatchFS> g_pNamedPacksFS;   // packs under their base name
extern Corvel::RCPtr<Corvel::IDispatchFS> g_pMapsFS;         // holds "Maps"
extern Corvel::RCPtr<Corvel::IDispatchFS> g_pMapPacksFS;     // map packs under their base name
extern Corvel::RCPtr<Corvel::IFileSystem> g_pLanguagePackFS; // the text language pack, or null
// Packs loaded into memory that stay only until the first world hand-over.
extern std::vector<Corvel::RCPtr<Corvel::IFileSystem>> g_KeptPacks;

// Flags of a pack folder job.
enum : uint32_t
{
  kPackUnderName = 1,  // mount under the base name instead of the union
  kPackInMemory = 2,   // load the pack into memory (kept unless kPackNotKept)
  kPackNotKept = 4,
  kPackFolderScan = 8, // the path is a folder: every "*.qpk" in it
};

struct PackFolderJobArg
{
  std::string path;
  uint32_t uFlags = 0;
  uint32_t uWaitFor = 0; // reader job to wait for first
};

// Builds the tree and mounts the boot, map and language packs; an error of
// the disk file system or of the boot folders, else null.
Corvel::ErrorCategory MountBootPacks();
// Mounts every "*.qpk" of the folder into the union; packs that can't be
// opened or read are reported and skipped. A failed copy into memory stops.
Corvel::ErrorCategory MountPackFolder(const char* pFolder, bool bInMemory);
// Mounts the pack in the block, into the union on top (below the disk) or
// under its base name; ppOut receives the pack file system when given.
Corvel::ErrorCategory MountPack(const char* pName, Corvel::RCPtr<Corvel::IBlock> block, bool bKeep, bool bUnderName,
                                Corvel::RCPtr<Corvel::IFileSystem>* ppOut = nullptr);
// The "*.qpk" files of a folder of the tree, as paths; none when it is missing.
std::vector<std::string> ListPacks(const char* pFolder);
// Opens the pack file and its directory without mounting it and, when the
// pack holds pFile, reads that file whole: the error of the first step that
// fails, else null.
Corvel::ErrorCategory CheckPackFile(const char* pPath, const char* pFile = nullptr);
// Every "*.qpk" of "Packs/Maps" under Maps/<base name>/.
Corvel::ErrorCategory MountMapPacks();
// The text pack "Local/<language>.qpk" into the union, the voice pack under
// "CurrentLanguage"; falls back to English. Returns the current language.
std::string MountLanguagePacks();
// Moves the disk to the top of the union again.
void RaiseWinFS();
// The body of a reader job; frees the argument.
int32_t PackFolderJob(void* pArg);
// Waits until the reader's job has ended, polling every millisecond and
// calling pfnBetweenPolls (when given) between polls; false when it failed.
bool WaitForJob(uint32_t uJob, void (*pfnBetweenPolls)() = nullptr);
// Job body: mounts "Packs/dirs" from disk.
int32_t MountDirsPacks(void* pArg);
// Takes the kept packs out of the union and forgets them.
bool UnloadKeptPacks();
// Ends the reader and releases the disk, the root, the union and the named packs.
void ReleaseFileSystems();
// The end of the tree: releases the root (with the reader, the disk and
// every dispatcher) and forgets the mounted language.
void DoneFileSystems();
// Mounts one pack file on top of the union (the disk stays below it).
Corvel::ErrorCategory OpenAndMountPack(const char* pPath, Corvel::RCPtr<Corvel::IFileSystem>* ppOut = nullptr);
void RemoveFromUnion(Corvel::RCPtr<Corvel::IFileSystem> fs);
void UnmountLanguagePack();
void MountAtRoot(Corvel::RCPtr<Corvel::IFileSystem> fs, const char* pMountPoint);
Corvel::ErrorCategory UnmountAtRoot(const char* pMountPoint);
Corvel::ErrorCategory UnmountNamedPack(const char* pName);
// The font back end the language selects ("windows" for Chinese and Japanese).
const char* GetFontBackend();

} // namespace Pelgin
