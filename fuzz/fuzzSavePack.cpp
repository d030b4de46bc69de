// libFuzzer target: a save file as the engine opens it for a load, copied
// into memory and mounted at "Savegame" (savegame.ReadInit) or mounted in
// place (savegame.MountInit). Every file is read, every game's header parsed;
// the files read, written into a new image and read back, come back the same;
// closing leaves nothing mounted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/app/appSaveGame.h"
#include "fuzzCommon.h"

namespace {

using Corvel::RCPtr;
using Files = std::map<std::string, std::string>;

constexpr uint32_t kMaxFileBytes = 1u << 20;

std::filesystem::path& Folder()
{
  static std::filesystem::path s_Dir;
  return s_Dir;
}

void MakeFileSystem()
{
  // In memory where it can be: a save is synced to the disk, thousands a second.
  Folder() = FuzzCommon::MakeScratchFolder("fuzzSavePack");
  Corvel::RegisterPageDecoders();
  RCPtr<Corvel::IFileSystem> disk;
  if (Corvel::CreateWinFS(disk))
    abort();
  RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
  root->Mount(Corvel::CreateTransFS((Folder().string() + "/").c_str(), disk), "t");
  Corvel::FS::Init(root);
}

// The raw bytes of every file under "Savegame", by path below it.
Files ReadMounted()
{
  Files files;
  std::vector<std::string> paths;
  Corvel::FS::FindFilesRecursive(paths, "Savegame", "*");
  for (const std::string& path : paths) {
    uint32_t uAttributes = 0;
    if (Corvel::FS::GetAttributes(uAttributes, path.c_str()) || (uAttributes & Corvel::FS::ATTR_DIRECTORY))
      continue;
    RCPtr<Corvel::IBlock> block;
    std::string bytes;
    if (Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ | Corvel::FS::OPEN_RAW) || block->GetSize() > kMaxFileBytes ||
        Corvel::FS::ReadBlockToString(block.Get(), bytes))
      continue;
    files[path] = bytes;
    // A game's header, as the list of saves reads it.
    const std::string kIni = "_ini";
    if (path.size() > kIni.size() && path.compare(path.size() - kIni.size(), kIni.size(), kIni) == 0) {
      Pelgin::SavegameHeader header;
      Pelgin::ReadSavegameHeader(path.substr(0, path.size() - kIni.size()).c_str(), header);
    }
    // Through the decoders too, as the engine's readers see the file.
    std::string decoded;
    Corvel::FS::ReadFileToString(path.c_str(), decoded);
  }
  return files;
}

// The files into a new image written to pPath; false when the image refuses
// them (a name it cannot hold).
bool WriteImage(const Files& files, const char* pPath)
{
  size_t uTotal = 0;
  for (const auto& [path, bytes] : files)
    uTotal += path.size() + bytes.size();
  if (Pelgin::OpenSaveImageForWriting(uint32_t(4 * uTotal + 65536)))
    abort();
  for (const auto& [path, bytes] : files) {
    for (size_t uSlash = path.find('/', 9); uSlash != std::string::npos; uSlash = path.find('/', uSlash + 1))
      Corvel::FS::CreateDirectory(path.substr(0, uSlash).c_str());
    if (Corvel::FS::WriteFile(path.c_str(), bytes)) {
      Pelgin::CloseSaveImage();
      return false;
    }
  }
  if (Pelgin::WriteSaveImage(pPath, -1))
    abort();
  return true;
}

void WriteSeeds(const char* pDir)
{
  Pelgin::SavegameHeader header;
  header.m_Game = Corvel::StrID("Verdano");
  header.m_Version = "1.0";
  header.m_uSgVersion = Pelgin::kSavegameVersion;
  header.m_World = "Maps/Demo/";
  header.m_nGameTime = 30000;
  header.m_Mission = "Build a town";
  header.m_Comment = "before the bridge";
  if (Pelgin::OpenSaveImageForWriting(1 << 20) || Pelgin::WriteSavegameHeader("Savegame/one", header) ||
      Corvel::FS::WriteFile("Savegame/one_state", std::string(300, 's') + std::string(40, '\0')) ||
      Corvel::FS::CreateDirectory("Savegame/extra") || Corvel::FS::WriteFile("Savegame/extra/note", "note"))
    abort();
  if (Pelgin::WriteSaveImage("t/seed.sav", -1))
    abort();
  std::filesystem::copy_file(Folder() / "seed.sav", std::filesystem::path(pDir) / "one.sav",
                             std::filesystem::copy_options::overwrite_existing);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  MakeFileSystem();
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteWholeFile((Folder() / "in.sav").c_str(), pData, uSize);
  if (!Pelgin::ReadSaveImage("t/in.sav")) {
    Files files = ReadMounted();
    // A write into an image opened for reading may fail, never crash.
    Corvel::FS::WriteFile("Savegame/extra_file", std::string(5000, 'x'));
    Pelgin::CloseSaveImage();
    if (Pelgin::HasSaveImage() || Corvel::FS::Exists("Savegame"))
      abort();
    if (!files.empty() && WriteImage(files, "t/out.sav")) {
      if (Pelgin::ReadSaveImage("t/out.sav") || ReadMounted() != files)
        abort();
      Pelgin::CloseSaveImage();
    }
  }
  if (!Pelgin::MountSaveFile("t/in.sav")) {
    ReadMounted();
    Pelgin::UnmountSaveFile();
    if (Corvel::FS::Exists("Savegame"))
      abort();
  }
  return 0;
}
