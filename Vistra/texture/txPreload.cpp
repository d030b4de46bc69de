// Texture preloading by folders.
#include "Vistra/texture/txPreload.h"

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaBase/luaTableEnum.h"
#include "Vistra/texture/txTextureLowLevel.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

bool ReadScriptTextureFolders(std::vector<std::string>& folders)
{
  Corvel::RCPtr<Pelgin::CValueEnum> values;
  if (Pelgin::CValueEnum::Open(values, "textures"))
    return false;
  std::string folder;
  for (; values->IsValid(); values->Next()) {
    values->GetValueString(folder, lua_gettop(values->GetState()));
    folders.push_back(folder);
  }
  return true;
}

TexturesProgressiveLoad::TexturesProgressiveLoad(TextureManager& manager, FolderSource source)
    : m_Manager(manager), m_Source(source ? std::move(source) : FolderSource(ReadScriptTextureFolders))
{
}

// Every folder's DDS files, then its TGA files, then its BMP files, folder by folder.
bool TexturesProgressiveLoad::Collect()
{
  std::vector<std::string> folders;
  if (!m_Source(folders))
    return false;
  TextureFileAccess& files = m_Manager.Store().Files();
  for (const std::string& folder : folders) {
    for (const char* pMask : {"*.dds", "*.tga", "*.bmp"})
      files.findFiles(m_Files, folder.c_str(), pMask, true);
  }
  m_uNext = 0;
  m_bStarted = true;
  return true;
}

// Each file is registered under its ".tga" name: resolution finds the real
// file, so a DDS and a TGA of one base name preload one texture.
bool TexturesProgressiveLoad::Step()
{
  if (!m_bStarted)
    return Collect();
  if (m_Files.empty()) {
    m_bDone = true;
    return true;
  }
  std::string folder, base, extension;
  Corvel::FS::SplitPathExt(m_Files[m_uNext++], folder, base, extension);
  std::string name = folder + "/" + base + ".tga";
  m_Manager.GetDeviceTexture(m_Manager.GetTextureHandle(name.c_str(), 0));
  m_bDone = m_uNext >= m_Files.size();
  return true;
}

void TexturesProgressiveLoad::End()
{
  m_Files.clear();
  CR_PRINT(Corvel::g_chVistra, "Finished textures preloading.\n");
}

} // namespace Vistra
