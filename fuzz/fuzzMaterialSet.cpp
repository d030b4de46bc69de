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
    char aTemplate[] = "/tmp/fuzzMaterialSet.XXXXXX";
    if (!mkdtemp(aTemplate))
      abort();
    s_Dir = aTemplate;
    std::filesystem::create_directories(s_Dir / "Materials");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    if (Corvel::CreateWinFS(disk))
      abort();
    Corvel::FS::Init(Corvel::CreateTransFS((s_Dir.string() + "/").c_str(), disk));
  }
  return s_Dir;
}

void WriteFile(const std::filesystem::path& path, const uint8_t* pData, size_t uSize)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    abort();
  if (uSize)
    fwrite(pData, 1, uSize, f);
  fclose(f);
}

std::vector<uint8_t> Joined(const Vistra::MaterialSetFiles& files)
{
  std::vector<uint8_t> out;
  for (size_t uSize : {files.Names.size(), files.Records.size()}) {
    out.push_back(uint8_t(uSize));
    out.push_back(uint8_t(uSize >> 8));
  }
  for (const auto* pPart : {&files.Names, &files.Records, &files.Strings})
    out.insert(out.end(), pPart->begin(), pPart->end());
  return out;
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
  std::vector<uint8_t> bytes = Joined(Vistra::BuildMaterialSet(entries));
  FILE* f = fopen((std::string(pDir) + "/three").c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteSeedsIfAsked(WriteSeeds);
  if (uSize < 4)
    return 0;
  const size_t uNames = size_t(pData[0]) | size_t(pData[1]) << 8, uRecords = size_t(pData[2]) | size_t(pData[3]) << 8;
  const uint8_t* pRest = pData + 4;
  const size_t uRest = uSize - 4;
  if (uNames > uRest || uRecords > uRest - uNames)
    return 0;
  const std::filesystem::path base = Folder() / "Materials" / "fuzz.mtlbin";
  WriteFile(base, pRest, uNames);
  WriteFile(base.string() + ".materials", pRest + uNames, uRecords);
  WriteFile(base.string() + ".strings", pRest + uNames + uRecords, uRest - uNames - uRecords);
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
