// libFuzzer target: a material set's three files (".mtlbin" name table,
// ".materials" records, ".strings" pool) cut from the input by two 16-bit
// lengths, loaded through the engine file system, then every name looked up
// and every record's sub-materials and option bits read. Textures are
// counted: a loaded set gives back what it took, a refused one as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "fuzzCommon.h"

namespace {

struct CountingTextures final : Vistra::IMaterialTextures
{
  int64_t nHeld = 0;
  int32_t GetTextureHandle(const char* pPath, bool) override
  {
    if (!pPath || !*pPath)
      return -1;
    ++nHeld;
    return 1;
  }
  void ReleaseTexture(int32_t) override { --nHeld; }
};

std::filesystem::path& Folder()
{
  static std::filesystem::path s_Dir;
  if (s_Dir.empty()) {
    s_Dir = FuzzCommon::MakeScratchFolder("fuzzMaterialSet");
    std::filesystem::create_directories(s_Dir / "Materials");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    if (Corvel::CreateWinFS(disk))
      abort();
    Corvel::FS::Init(Corvel::CreateTransFS((s_Dir.string() + "/").c_str(), disk));
  }
  return s_Dir;
}

// A set of three materials, one with two sub-materials and textures.
void WriteSeeds(const char* pDir)
{
  std::vector<Vistra::MaterialSetEntry> entries(3);
  const char* aNames[] = {"rock", "tree", "tree-bark"};
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Name = aNames[i];
    entries[i].Kind = "mesh-phong";
  }
  entries[0].Textures[0] = "tex/rock.dds";
  entries[1].Record.SubMaterialCount = 1;
  entries[1].Textures[1] = "tex/bark.dds";
  const Vistra::MaterialSetFiles files = Vistra::BuildMaterialSet(entries);
  FuzzCommon::WriteSeedBytes(pDir, "three", FuzzCommon::JoinThree(files.Names, files.Records, files.Strings));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteSeedsIfAsked(WriteSeeds);
  std::vector<uint8_t> parts[3];
  if (!FuzzCommon::SplitThree(pData, uSize, parts))
    return 0;
  const std::filesystem::path base = Folder() / "Materials" / "fuzz.mtlbin";
  FuzzCommon::WriteWholeFile(base.c_str(), parts[0].data(), parts[0].size());
  FuzzCommon::WriteWholeFile((base.string() + ".materials").c_str(), parts[1].data(), parts[1].size());
  FuzzCommon::WriteWholeFile((base.string() + ".strings").c_str(), parts[2].data(), parts[2].size());
  CountingTextures textures;
  {
    Vistra::MaterialManager manager(&textures, 32);
    manager.LoadAll(nullptr);
    for (size_t s = 0; s < manager.GetSetCount(); ++s) {
      const Vistra::MaterialSet& set = manager.GetSet(s);
      for (const Vistra::MaterialRecord& record : set.Records) {
        manager.FindMaterial(record.Name.c_str());
        const uint32_t uSubs = Vistra::GetSubMaterialCount(record);
        for (uint32_t i = 0; i <= uSubs; ++i)
          Vistra::GetMaterialOptionBits(0xFFFFFFFFu, Vistra::GetSubMaterial(record, i));
      }
    }
  }
  if (textures.nHeld != 0)
    abort();
  return 0;
}
