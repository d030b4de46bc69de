// The file-system tree: the disk, the union of packs, the dispatchers of
// named and map packs, and the mounting of pack folders and language packs.
//
// The union answers from its newest member first. Every pack goes on top
// and the disk is then raised above it again, so loose files beat packs and
// among packs the one mounted last wins. Boot builds the tree on the main
// thread; the boot jobs mount on reader threads one after another (each waits
// for the one before), scripts mount on the script thread.
#include "Pelgin/app/appPacks.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appScriptApi.h"
#include "Vistra/font/fnFaceRegistry.h"

namespace Pelgin {

using Corvel::ErrorCategory;
using Corvel::IBlock;
using Corvel::IFileSystem;
using Corvel::RCPtr;

// Resolves paths through nested file systems: the root sends "write" straight to the disk and
// other paths to the union, which holds the disk, the maps and named-pack dispatchers and the
// packs mounted directly. MountBootPacks has to run first, because pack files are themselves
// opened through this tree. A pack travels from file block, optionally through a memory copy, to a
// block pool and a pack file system, which then joins the union or is mounted under a name. The
// language functions share the remembered language and swap its packs when it changes.
// DoneFileSystems takes everything down, the reader before the file systems.
RCPtr<IFileSystem> g_pWinFS;
RCPtr<Corvel::IDispatchFS> g_pRootFS;
RCPtr<Corvel::IMultiFS> g_pUnionFS;
RCPtr<Corvel::IDispatchFS> g_pNamedPacksFS;
RCPtr<Corvel::IDispatchFS> g_pMapsFS;
RCPtr<Corvel::IDispatchFS> g_pMapPacksFS;
RCPtr<IFileSystem> g_pLanguagePackFS;
std::vector<RCPtr<IFileSystem>> g_KeptPacks;

namespace {

// Raw: a pack is never a decoder's container, so its first bytes need no look.
constexpr uint32_t kPackOpenMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ | Corvel::FS::OPEN_RAW;

// Holds the language settled on after any fallback to English, not the one asked for. Empty means
// no language has been mounted yet, so there is nothing to drop.
std::string s_CurrentLanguage;
std::string s_VoiceLanguage;
// Points only at string literals, so a pointer handed out by GetFontBackend stays valid after the
// language changes.
const char* s_pFontBackend = "default";

ErrorCategory OpenPackFile(RCPtr<IBlock>& out, const char* pPath)
{
  return Corvel::FS::Open(out, pPath, kPackOpenMode);
}

// The whole file in a new memory block; the copy's error or null.
ErrorCategory CopyIntoMemory(RCPtr<IBlock>& block)
{
  RCPtr<IBlock> memory;
  Corvel::CreateMemBlock(memory, 256);
  if (!memory)
    return Corvel::Err::AllocationError;
  if (ErrorCategory err = Corvel::CopyBlock(block, memory))
    return err;
  // The caller's block is replaced only after a complete copy; on either error it still refers to
  // the original file.
  block = memory;
  return nullptr;
}

// The pack file system over the block pool in the block.
ErrorCategory OpenPackFS(RCPtr<IBlock> block, RCPtr<IFileSystem>& out)
{
  // The pool is built on the block and the pack file system on the pool, so a block that is not a
  // valid pool fails here, before anything is mounted.
  RCPtr<Corvel::IPool> pool;
  if (ErrorCategory err = Corvel::OpenBlockPool(pool, block))
    return err;
  out = Corvel::CreatePackFS(pool);
  return out ? nullptr : Corvel::Err::AllocationError;
}

// The pack file system of the pack file at the path.
ErrorCategory OpenPackAt(const char* pPath, RCPtr<IFileSystem>& out)
{
  RCPtr<IBlock> file;
  if (ErrorCategory err = OpenPackFile(file, pPath))
    return err;
  return OpenPackFS(file, out);
}

std::string BaseName(const char* pPath)
{
  // "Packs/Maps/Foo.qpk" gives "Foo"; a plain name such as "CurrentLanguage" comes back unchanged,
  // which MountVoicePack relies on.
  std::string folder, base, ext;
  Corvel::FS::SplitPathExt(pPath, folder, base, ext);
  return base;
}

void DropLanguagePack()
{
  // The voice pack lives under a fixed name and the text pack in the union, so each needs its own
  // way out. The union's entry has to be removed before the reference is reset, since that
  // reference is what identifies it.
  g_pNamedPacksFS->Unmount("CurrentLanguage");
  if (g_pLanguagePackFS)
    RemoveFromUnion(g_pLanguagePackFS);
  g_pLanguagePackFS.Reset();
}

// Chinese and Japanese texts draw with the FreeType face; other languages
// keep the rasterizer chosen before.
void ChooseFontRasterizer(const std::string& language)
{
  std::string lower = language;
  for (char& c : lower)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  // The first test is a prefix match on the lowered name, so "Chinese" and any longer name
  // starting with it count; Japanese must match in full.
  const bool bEastAsian = lower.rfind("chinese", 0) == 0 || lower == "japanese";
  // Before the renderer has made any face, its start-up loads the fonts.
  if (bEastAsian || Vistra::GetFontFaceCount() > 0)
    Vistra::SetFontRasterizer(bEastAsian ? "windows" : nullptr);
}

void MountTextLanguagePack(const std::string& requested)
{
  // Tries the requested language, then English. If neither opens, the remembered language is still
  // English and the rasterizer is still chosen, but no text pack is mounted.
  RCPtr<IBlock> file;
  std::string path = "Local/" + requested.substr(0, 500) + ".qpk";
  s_CurrentLanguage = requested;
  if (OpenPackFile(file, path.c_str())) {
    path = "Local/English.qpk";
    s_CurrentLanguage = "English";
    OpenPackFile(file, path.c_str());
  }
  // Uses the language after the fallback, so a missing Japanese pack does not select the Japanese
  // rasterizer for English text.
  ChooseFontRasterizer(s_CurrentLanguage);
  if (!file)
    return;
  if (ErrorCategory err = CopyIntoMemory(file))
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not load packfile %s : %s", path.c_str(), err);
  else
    MountPack(path.c_str(), file, false, false, &g_pLanguagePackFS);
}

void MountVoicePack()
{
  // Runs after the text pack, because it starts from the language that one settled on. The voice
  // may fall back to English by itself: with a Japanese text pack but no Japanese voice pack, text
  // stays Japanese and voice becomes English.
  RCPtr<IBlock> file;
  std::string path = "Local/voice/" + s_CurrentLanguage + ".qpk";
  s_VoiceLanguage = s_CurrentLanguage;
  if (OpenPackFile(file, path.c_str())) {
    s_VoiceLanguage = "English";
    OpenPackFile(file, "Local/voice/English.qpk");
  }
  // The fixed name keeps voice paths the same whatever the language, and lets DropLanguagePack
  // unmount the pack without knowing which one it was.
  if (file)
    MountPack("CurrentLanguage", file, false, true);
}

ErrorCategory BuildTree()
{
  if (ErrorCategory err = Corvel::CreateWinFS(g_pWinFS))
    return err;
  g_pRootFS = Corvel::CreateDispatchFS();
  g_pNamedPacksFS = Corvel::CreateDispatchFS();
  g_pUnionFS = Corvel::CreateMultiFS();
  g_pMapsFS = Corvel::CreateDispatchFS();
  g_pMapPacksFS = Corvel::CreateDispatchFS();
  if (!g_pWinFS || !g_pRootFS || !g_pNamedPacksFS || !g_pUnionFS || !g_pMapsFS || !g_pMapPacksFS)
    return Corvel::Err::AllocationError;
  // The union ends up, from first asked to last, as disk, named packs, maps. Each raise puts the
  // disk back above the member just added.
  g_pUnionFS->Add(g_pWinFS);
  g_pUnionFS->Add(g_pMapsFS);
  RaiseWinFS();
  // Map packs go into their own dispatcher below "Maps", so a pack with base name Foo is reached
  // as "Maps/Foo/...".
  g_pMapsFS->Mount(g_pMapPacksFS, "Maps");
  Corvel::RegisterPageDecoders();
  Corvel::FS::Init(g_pRootFS);
  g_pUnionFS->Add(g_pNamedPacksFS);
  RaiseWinFS();
  g_pRootFS->Mount(g_pUnionFS, "");
  // Bypasses the union, so a path under "write" reaches the disk and can never be answered by a
  // pack.
  g_pRootFS->Mount(g_pWinFS, "write");
  return nullptr;
}

} // namespace

ErrorCategory MountBootPacks()
{
  // Order matters: the tree must exist before a folder can be listed, and later folders are
  // mounted above earlier ones, so Preload wins over Persist and Persist over Boot.
  if (ErrorCategory err = BuildTree())
    return err;
  if (ErrorCategory err = MountPackFolder("Packs/Boot", false))
    return err;
  if (ErrorCategory err = MountPackFolder("Packs/Boot/Persist", true))
    return err;
  // Persistent packs stay mounted; they are only not unloaded with the kept ones.
  g_KeptPacks.clear();
  // The list was just emptied, so after this call it holds the Preload packs only, and those are
  // what UnloadKeptPacks will take out.
  if (ErrorCategory err = MountPackFolder("Packs/Boot/Preload", true))
    return err;
  // The results of the map and language steps are not passed on; boot continues without those
  // packs.
  MountMapPacks();
  MountLanguagePacks();
  return nullptr;
}

std::vector<std::string> ListPacks(const char* pFolder)
{
  std::vector<std::string> packs;
  if (Corvel::FS::Exists(pFolder))
    Corvel::FS::FindFiles(packs, pFolder, "*.qpk");
  return packs;
}

ErrorCategory CheckPackFile(const char* pPath, const char* pFile)
{
  // The pack is held by this local reference only and never enters the tree, so it is released on
  // return.
  RCPtr<IFileSystem> pack;
  if (ErrorCategory err = OpenPackAt(pPath, pack))
    return err;
  // A pack that lacks the file still passes; only a file that is present but can't be opened or
  // read counts as an error.
  if (!pFile || !pack->Exists(pFile))
    return nullptr;
  RCPtr<IBlock> inner;
  if (ErrorCategory err = pack->Open(inner, pFile, Corvel::FS::OPEN_READ))
    return err;
  std::string text;
  return Corvel::FS::ReadBlockToString(inner.Get(), text);
}

ErrorCategory MountPackFolder(const char* pFolder, bool bInMemory)
{
  // One write of the folder's lines to the debugger stream instead of one each.
  Corvel::Debug::ScopedDebuggerBatch batch;
  for (const std::string& path : ListPacks(pFolder)) {
    RCPtr<IBlock> file;
    if (ErrorCategory err = OpenPackFile(file, path.c_str())) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "could not open packfile %s : %s", path.c_str(), err);
      continue;
    }
    // A failed copy ends the whole folder, while a pack that won't open or mount is only skipped.
    // Packs mounted before the failure stay mounted.
    if (bInMemory)
      if (ErrorCategory err = CopyIntoMemory(file))
        return err;
    if (ErrorCategory err = MountPack(path.c_str(), file, bInMemory, false))
      CR_PRINT_ERROR(Corvel::g_chDebug, "could not load packfile %s : %s", path.c_str(), err);
    else
      CR_PRINT(Corvel::g_chDebug, "Mounted pack %s%s", path.c_str(), bInMemory ? " (in memory)" : "");
  }
  return nullptr;
}

ErrorCategory MountPack(const char* pName, RCPtr<IBlock> block, bool bKeep, bool bUnderName, RCPtr<IFileSystem>* ppOut)
{
  // The pack is opened completely before the tree is touched, so on an error neither the union,
  // the kept list nor ppOut has changed.
  RCPtr<IFileSystem> pack;
  if (ErrorCategory err = OpenPackFS(block, pack))
    return err;
  if (bUnderName) {
    g_pNamedPacksFS->Mount(pack, BaseName(pName).c_str());
  } else {
    {
      // One lock spans the add and the raise, so no other holder of it finds the new pack above
      // the disk. RaiseWinFS takes the same lock again inside, so it has to be re-entrant.
      Corvel::FS::ScopedFSLock lock;
      g_pUnionFS->Add(pack);
      RaiseWinFS();
    }
    // Keeping applies to union packs only; bKeep has no effect for a pack mounted under its name.
    if (bKeep)
      g_KeptPacks.push_back(pack);
  }
  if (ppOut)
    *ppOut = pack;
  return nullptr;
}

ErrorCategory MountMapPacks()
{
  for (const std::string& path : ListPacks("Packs/Maps")) {
    RCPtr<IBlock> file;
    if (ErrorCategory err = OpenPackFile(file, path.c_str())) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "could not open map packfile %s : %s", path.c_str(), err);
      continue;
    }
    RCPtr<IFileSystem> pack;
    // Unlike a file that can't be opened, a file that is no valid pack ends the loop, leaving the
    // map packs before it mounted.
    if (ErrorCategory err = OpenPackFS(file, pack))
      return err;
    g_pMapPacksFS->Mount(pack, BaseName(path.c_str()).c_str());
    CR_PRINT(Corvel::g_chDebug, "Mounted map pack %s", path.c_str());
  }
  return nullptr;
}

std::string MountLanguagePacks()
{
  std::string requested = Corvel::GetEffectiveLanguage();
  if (requested.empty())
    requested = "English";
  // Compares the request with the language in effect. After a request for a language without a
  // pack fell back to English, asking for it again differs from "English", so the packs are
  // dropped and the search is repeated.
  if (requested == s_CurrentLanguage)
    return s_CurrentLanguage;
  if (!s_CurrentLanguage.empty())
    DropLanguagePack();
  MountTextLanguagePack(requested);
  MountVoicePack();
  // Passes on the language actually mounted, so the rest of the engine follows the fallback too.
  Corvel::SetLanguageFromBoot(s_CurrentLanguage.c_str());
  s_pFontBackend = s_CurrentLanguage == "Chinese" || s_CurrentLanguage == "Japanese" ? "windows" : "default";
  CR_PRINT(Corvel::g_chDebug, "Language: %s (voice %s)", s_CurrentLanguage.c_str(), s_VoiceLanguage.c_str());
  return s_CurrentLanguage;
}

const char* GetFontBackend()
{
  return s_pFontBackend;
}

void RaiseWinFS()
{
  if (!g_pUnionFS || !g_pWinFS)
    return;
  // Removing and adding again is what moves the disk to the top. Both happen under one lock, so
  // another holder never finds the union without the disk.
  Corvel::FS::ScopedFSLock lock;
  g_pUnionFS->Remove(g_pWinFS);
  g_pUnionFS->Add(g_pWinFS);
}

int32_t PackFolderJob(void* pArg)
{
  // Takes ownership at once, so the argument is freed however the job ends; it must have been
  // allocated with new. The result of the wait is ignored: this job mounts its packs even when the
  // earlier one failed.
  std::unique_ptr<PackFolderJobArg> arg(static_cast<PackFolderJobArg*>(pArg));
  WaitForJob(arg->uWaitFor);
  std::vector<std::string> entries;
  if (arg->uFlags & kPackFolderScan)
    entries = ListPacks(arg->path.c_str());
  else
    entries.push_back(arg->path);
  bool bInMemory = arg->uFlags & kPackInMemory;
  // Flags 10 (scan and in memory) load a folder and keep its packs for UnloadKeptPacks; adding
  // kPackNotKept makes 14, where the packs are in memory but stay in the union.
  bool bKeep = bInMemory && !(arg->uFlags & kPackNotKept);
  for (const std::string& path : entries) {
    RCPtr<IBlock> file;
    if (OpenPackFile(file, path.c_str()))
      continue;
    if (bInMemory && CopyIntoMemory(file))
      continue;
    if (!MountPack(path.c_str(), file, bKeep, arg->uFlags & kPackUnderName))
      CR_PRINT(Corvel::g_chDebug, "Mounted pack %s", path.c_str());
  }
  return 0;
}

bool WaitForJob(uint32_t uJob, void (*pfnBetweenPolls)())
{
  // Without a reader no job can be pending, so there is nothing to wait for.
  if (!g_pAsyncReader)
    return true;
  for (;;) {
    int32_t nStatus = g_pAsyncReader->GetStatus(uJob);
    // An unknown job counts as ended, so waiting for a number the reader does not recognise
    // returns instead of hanging. There is no time limit for a job that stays pending.
    if (nStatus == Corvel::AsyncRead::STATUS_DONE || nStatus == Corvel::AsyncRead::STATUS_UNKNOWN)
      return true;
    if (nStatus == Corvel::AsyncRead::STATUS_FAILED)
      return false;
    if (pfnBetweenPolls)
      pfnBetweenPolls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int32_t MountDirsPacks(void*)
{
  MountPackFolder("Packs/dirs", false);
  return 0;
}

bool UnloadKeptPacks()
{
  // Each pack must leave the union before the list is cleared, because the list's references are
  // what Remove is given.
  for (const RCPtr<IFileSystem>& pack : g_KeptPacks)
    g_pUnionFS->Remove(pack);
  g_KeptPacks.clear();
  return true;
}

void ReleaseFileSystems()
{
  // The reader goes first, so its jobs can't use a file system that is being released.
  delete g_pAsyncReader;
  g_pAsyncReader = nullptr;
  g_pWinFS.Reset();
  g_pRootFS.Reset();
  g_pUnionFS.Reset();
  g_pNamedPacksFS.Reset();
}

void DoneFileSystems()
{
  g_bBootDone = true;  // the boot-done job ends, so the reader can stop
  // Drops the references scripts still hold to packs in memory, so they don't outlive the tree.
  ForgetPacksInMemory();
  ReleaseFileSystems();
  g_KeptPacks.clear();
  g_pLanguagePackFS.Reset();
  g_pMapsFS.Reset();
  g_pMapPacksFS.Reset();
  Corvel::FS::Done();
  // With the language cleared, a later MountLanguagePacks can't take its early return and mounts
  // the packs afresh.
  s_CurrentLanguage.clear();
  s_VoiceLanguage.clear();
}

ErrorCategory OpenAndMountPack(const char* pPath, RCPtr<IFileSystem>* ppOut)
{
  RCPtr<IFileSystem> pack;
  if (ErrorCategory err = OpenPackAt(pPath, pack))
    return err;
  // No raise follows, so this pack answers before loose files until the next RaiseWinFS lifts the
  // disk above it.
  g_pUnionFS->Add(pack);
  if (ppOut)
    *ppOut = pack;
  return nullptr;
}

void RemoveFromUnion(RCPtr<IFileSystem> fs)
{
  // Accepts a null pack or a union already released, so callers need not check. Passing the pack
  // by value keeps it alive during the removal.
  if (g_pUnionFS && fs)
    g_pUnionFS->Remove(fs);
}

void UnmountLanguagePack()
{
  // Only the text pack goes; the voice pack and the remembered language stay as they are.
  RemoveFromUnion(g_pLanguagePackFS);
  g_pLanguagePackFS.Reset();
}

void MountAtRoot(RCPtr<IFileSystem> fs, const char* pMountPoint)
{
  g_pRootFS->Mount(fs, pMountPoint);
}

ErrorCategory UnmountAtRoot(const char* pMountPoint)
{
  return g_pRootFS->Unmount(pMountPoint);
}

ErrorCategory UnmountNamedPack(const char* pName)
{
  return g_pNamedPacksFS->Unmount(pName);
}

} // namespace Pelgin
