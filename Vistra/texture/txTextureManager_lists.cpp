// Start-up data of the texture manager: the packs' texture lists, DDS header
// files and the texture-set and fallback atlases.
#include "Vistra/texture/txTextureManager.h"

#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureLowLevel.h"

namespace Vistra {

namespace {

constexpr uint32_t kNamesMagic = 0x53535620;   // " VSS"
constexpr uint32_t kHeadersMagic = 0x54484452; // "RDHT"

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t uAt)
{
  uint32_t u = 0;
  std::memcpy(&u, &bytes[uAt], 4);
  return u;
}

// Appends the entries of a list: runs of CR and LF separate them.
void SplitLines(const std::vector<uint8_t>& bytes, std::vector<std::string>& out)
{
  std::string entry;
  for (uint8_t c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!entry.empty())
        out.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(char(c));
    }
  }
  if (!entry.empty())
    out.push_back(entry);
}

} // namespace

void TextureManager::LoadTextureLists()
{
  TextureFileAccess& files = m_pStore->Files();
  std::vector<std::string> lists, billboards;
  files.findFiles(lists, "texlst/", "*.lst", false);
  for (const std::string& list : lists) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!files.readAll(list.c_str(), bytes, &why) || bytes.empty())
      continue;
    std::vector<std::string> names;
    SplitLines(bytes, names);
    for (const std::string& name : names)
      m_pStore->AddKnownFile(name.c_str());
  }
  files.findFiles(billboards, "Textures/", "billboard*.*", false);
  for (const std::string& path : billboards)
    m_pStore->AddKnownFile(path.c_str());
  LoadHeaderFiles();
}

void TextureManager::LoadHeaderFiles()
{
  std::vector<std::string> names;
  m_pStore->Files().findFiles(names, "Materials/", "*.hdrbin", false);
  for (const std::string& path : names)
    LoadHeaderFile(path);
}

bool TextureManager::ReadLooseHeader(const char* pPath)
{
  std::vector<uint8_t> bytes;
  std::string why;
  TextureFileAccess& files = m_pStore->Files();
  if (!files.exists(pPath) || !files.readAll(pPath, bytes, &why) || bytes.size() < vd3d::kDdsHeadBytes)
    return false;
  m_pStore->Headers().AddHeader(pPath, bytes.data());
  return true;
}

// One name file and its ".headers" data. The tables must hold every record
// the data file has and point inside it; a file that does not is dropped whole.
void TextureManager::LoadHeaderFile(const std::string& path)
{
  std::vector<uint8_t> names, headers;
  std::string why, dataPath = path + ".headers";
  TextureFileAccess& files = m_pStore->Files();
  if (!files.readAll(path.c_str(), names, &why)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS header names %s not read: %s\n", path.c_str(), why.c_str());
    return;
  }
  if (names.size() < 32 || ReadU32(names, 0) != kNamesMagic) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Failed parsing of DDS header SSV %s\n", path.c_str());
    return;
  }
  if (!files.readAll(dataPath.c_str(), headers, &why)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS headers file %s not read: %s\n", dataPath.c_str(), why.c_str());
    return;
  }
  if (headers.size() < 8 || ReadU32(headers, 0) != kHeadersMagic || ReadU32(headers, 4) != 0) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Invalid header of DDS headers file %s\n", dataPath.c_str());
    return;
  }
  if ((headers.size() - 8) % 128 != 0)
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS headers file %s ends inside a record: the cut record is left out\n",
                   dataPath.c_str());
  uint64_t uCount = ReadU32(names, 8), uRecords = (headers.size() - 8) / 128;
  uint64_t uPool = 32 + 12 * uCount;
  if (uPool > names.size() || uRecords > uCount) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS header names of %s do not cover its %u records\n", path.c_str(),
                   unsigned(uRecords));
    return;
  }
  for (uint64_t i = 0; i < uRecords; ++i) {
    uint64_t uName = uPool + ReadU32(names, size_t(32 + 4 * uCount + 4 * i));
    uint32_t uRecord = ReadU32(names, size_t(32 + 8 * uCount + 4 * i));
    if (uName >= names.size() || !std::memchr(&names[size_t(uName)], 0, names.size() - size_t(uName)) ||
        uRecord >= uRecords) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "DDS header tables of %s point outside their files\n", path.c_str());
      return;
    }
  }
  for (uint64_t i = 0; i < uRecords; ++i) {
    std::string name = reinterpret_cast<const char*>(&names[size_t(uPool + ReadU32(names, size_t(32 + 4 * uCount + 4 * i)))]);
    uint32_t uRecord = ReadU32(names, size_t(32 + 8 * uCount + 4 * i));
    if (name.find("fallback/Expansion") != std::string::npos && dataPath.find("Expansion") == std::string::npos)
      continue;
    if (EqualNoCase(PathExtension(name.c_str()).c_str(), "tga"))
      name = name.substr(0, name.size() - 3) + "dds";
    if (ReadLooseHeader(name.c_str()))
      continue;
    vd3d::DdsHead head;
    if (!vd3d::ParseDdsHead(&headers[8 + size_t(128) * uRecord], 128, head)) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "DDS headers file %s: the record of %s is no DDS header\n", dataPath.c_str(),
                     name.c_str());
      continue;
    }
    Corvel::StrID resolved = m_pStore->ResolvePath(name.c_str());
    if (!resolved.IsEmpty())
      m_pStore->Headers().AddHeader(resolved.c_str(), &headers[8 + size_t(128) * uRecord]);
  }
}

void TextureManager::ApplyTextureSet(const char* pFallbackFolder)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pSetAtlas->Clear();
  m_pSetAtlas->LoadIndex("Textures/" + *Pelgin::Var::vistra::TextureSet.Get() + "/", 0);
  if (m_bStreaming) {
    m_pStreamingAtlas->Clear();
    std::string folder = pFallbackFolder ? pFallbackFolder : "";
    if (!folder.empty()) {
      m_pStreamingAtlas->LoadIndex(folder, 1);
      m_pStreamingAtlas->LoadNameList("Fallback/Terrains/terrains.txt");
      m_pStreamingAtlas->LoadIndex("Fallback/Terrains/", 1);
      m_pStreamingAtlas->LoadNameList(nullptr);
    } else {
      m_pStreamingAtlas->LoadIndex("Textures/Fallback/", 1);
      m_pStreamingAtlas->LoadIndex("Textures/Fallback/Terrain/", 1);
    }
  }
  m_pStreamingAtlas->LoadIndex("Textures/Fallback/Sky/", 4);
}

void TextureManager::LoadTextureSetAtlases()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pSetAtlas->StartLoads();
  if (m_bStreaming)
    m_pStreamingAtlas->StartLoads();
}

} // namespace Vistra
