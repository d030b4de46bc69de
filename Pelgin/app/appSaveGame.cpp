// The header of a saved game, the views in "_camera" and the next free
// save name.
#include "Pelgin/app/appSaveGame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Corvel/core/crIni.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;

// Names read from a save keep this much of the interned-text store free.
constexpr uint32_t kKeepStoreFree = 65536;

// A null text and a text that TryCreate refuses both end as a default id, so a caller cannot tell
// a name that did not fit from one that was absent.
Corvel::StrID InternFromSave(const char* pText)
{
  Corvel::StrID id;
  if (pText && !id.TryCreate(pText, kKeepStoreFree))
    id = Corvel::StrID();
  return id;
}

// A std::string must not be built from a null pointer, so a null value from the ini becomes an
// empty text here.
std::string IniText(Corvel::IIni& ini, const char* pSection, const char* pKey)
{
  const char* pValue = ini.GetString(pSection, pKey);
  return pValue ? pValue : "";
}

void ReadIniFields(Corvel::IIni& ini, SavegameHeader& header)
{
  header.m_Game = InternFromSave(ini.GetString("Control", "game"));
  header.m_Version = IniText(ini, "Control", "version");
  header.m_uSgVersion = uint32_t(ini.GetInt("Control", "sg_version"));
  // The two flags are assigned only when their keys exist. A save without them keeps what Reset
  // left in the header: false for checkpoints, true for editor data.
  if (ini.HasKey("Control", "checkpoints_saved"))
    header.m_bCheckpointsSaved = ini.GetInt("Control", "checkpoints_saved") != 0;
  if (ini.HasKey("Control", "editor_data_saved"))
    header.m_bEditorDataSaved = ini.GetInt("Control", "editor_data_saved") != 0;
  header.m_Type = InternFromSave(ini.GetString("Game", "type"));
  header.m_World = IniText(ini, "Game", "world");
  // Older saves kept the game time under Game.
  header.m_nGameTime = ini.GetInt(ini.HasKey("Info", "gtime") ? "Info" : "Game", "gtime");
  header.m_User = IniText(ini, "Info", "user");
}

ErrorCategory WriteIniFields(Corvel::IIni& ini, const SavegameHeader& header)
{
  // Sections and keys must match those in ReadIniFields. The first error skips the remaining
  // writes and is the one returned.
  ErrorCategory err = ini.SetString("Control", "game", header.m_Game.c_str());
  if (!err) err = ini.SetString("Control", "version", header.m_Version.c_str());
  if (!err) err = ini.SetInt("Control", "sg_version", int32_t(header.m_uSgVersion));
  if (!err) err = ini.SetInt("Control", "checkpoints_saved", header.m_bCheckpointsSaved);
  if (!err) err = ini.SetInt("Control", "editor_data_saved", header.m_bEditorDataSaved);
  if (!err) err = ini.SetString("Game", "type", header.m_Type.c_str());
  if (!err) err = ini.SetString("Game", "world", header.m_World.c_str());
  if (!err) err = ini.SetInt("Info", "gtime", header.m_nGameTime);
  if (!err) err = ini.SetString("Info", "user", header.m_User.c_str());
  return err;
}

// The number with which the four characters after a save name's first four begin.
int32_t SaveNumber(const std::string& name)
{
  // "save0041.sav" gives "0041" and so 41, while "save12.sav" gives "12.s", of which only "12"
  // counts. Names of four characters or fewer give 0, and four digits at most cannot overflow the
  // result.
  std::string digits = name.size() > 4 ? name.substr(4, 4) : std::string();
  size_t uCount = 0;
  while (uCount < digits.size() && digits[uCount] >= '0' && digits[uCount] <= '9')
    ++uCount;
  return uCount ? int32_t(std::strtol(digits.substr(0, uCount).c_str(), nullptr, 10)) : 0;
}

// The size of the placeholder views record older saves hold: the view count
// and the current view. Such a save loads with the default cameras.
constexpr uint32_t kPlaceholderViewsSize = 8;

ErrorCategory PersistPlaceholderViews(Corvel::IPersistStream* pStream)
{
  // Both numbers are read before the views are touched, so a failed read leaves the current
  // cameras as they are.
  int32_t nCount = 0, nCurrent = 0;
  if (ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  if (ErrorCategory err = pStream->PersistInt(nCurrent))
    return err;
  ViewsLayout* pViews = g_pViewsLayout;
  if (pViews && nCount > 0) {
    pViews->SetViewCount(nCount);
    pViews->SetCurrentView(nCurrent);
  }
  return nullptr;
}

// The views with their controllers and transforms.
ErrorCategory PersistViews(Corvel::IPersistStream* pStream)
{
  // Saving and loading both run through this function, and the stream decides the direction. The
  // checkpoint and the record therefore keep the same order in both, and a change here affects how
  // existing saves load.
  pStream->Checkpoint("Views");
  ViewsLayout* pViews = g_pViewsLayout;
  if (pViews)
    return pViews->Persist(pStream);
  // Without views a save still holds a record that loads.
  ViewsLayout empty;
  // When loading, the temporary layout takes in the record and is then dropped.
  empty.SetViewCount(1);
  return empty.Persist(pStream);
}

} // namespace

void SavegameHeader::Reset()
{
  *this = SavegameHeader();
}

void FormatSaveName(char (&buffer)[kSaveNameSize], const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  // vsnprintf cuts the text to 15 characters and the terminating zero. "save0042.sav" needs 12
  // characters.
  std::vsnprintf(buffer, kSaveNameSize, pFormat, args);
  va_end(args);
}

ErrorCategory ReadSavegameHeader(const char* pBase, SavegameHeader& header)
{
  // The reset comes before the first possible return, so no field of an earlier save survives in a
  // reused header.
  header.Reset();
  std::string base = pBase;
  const std::string iniPath = base + "_ini";
  Corvel::RCPtr<Corvel::IIni> ini = Corvel::LoadIni(iniPath.c_str());
  if (!ini) {
    // Only a save without a header reads as the reset one; a header that is
    // there but cannot be read (a damaged folder, say) is the load's error.
    uint32_t uAttributes = 0;
    // LoadIni gives only a null pointer, so the attributes are asked for to tell an absent file
    // from an unreadable one. If they can be read, the file exists and the result is FileCorrupt.
    ErrorCategory err = Corvel::FS::GetAttributes(uAttributes, iniPath.c_str());
    if (err == Corvel::Err::FileNotFound || err == Corvel::Err::PathNotFound)
      return nullptr;
    return err ? err : Corvel::SetError(Corvel::Err::FileCorrupt, "the save header %s does not read", iniPath.c_str());
  }
  ReadIniFields(*ini, header);
  // From here on an error leaves the ini fields already filled in, so the result has to be checked
  // before the header is used.
  if (ErrorCategory err = Corvel::FS::ReadFileToString((base + "_mission").c_str(), header.m_Mission))
    return err;
  return Corvel::FS::ReadFileToString((base + "_comment").c_str(), header.m_Comment);
}

ErrorCategory WriteSavegameHeader(const char* pBase, const SavegameHeader& header)
{
  std::string base = pBase;
  Corvel::RCPtr<Corvel::IIni> ini = Corvel::CreateIni();
  // SaveFile reports success as true, whereas WriteIniFields returns null for it, hence the
  // opposite tests. Whichever step fails, the caller gets FileSystemError.
  if (!ini || WriteIniFields(*ini, header) || !ini->SaveFile((base + "_ini").c_str()))
    return Corvel::SetError(Corvel::Err::FileSystemError, "%s", "In-memory INI file creation failed - impending doom");
  if (ErrorCategory err = Corvel::FS::WriteFile((base + "_mission").c_str(), header.m_Mission))
    return err;
  return Corvel::FS::WriteFile((base + "_comment").c_str(), header.m_Comment);
}

ErrorCategory SaveCameras(const char* pFile)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  // Truncating matters because LoadCameras tells the two record formats apart by the file's size,
  // so no bytes of an earlier file may remain.
  uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  if (ErrorCategory err = Corvel::FS::Open(file, pFile, uMode))
    return err;
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistWriter(stream, file);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "camera stream");
  return PersistViews(stream);
}

ErrorCategory LoadCameras(const char* pFile)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (ErrorCategory err = Corvel::FS::Open(file, pFile, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistReader(stream, file);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "camera stream");
  // Exactly 8 bytes, two 32-bit integers, mean the old record. Every other size is read as full
  // views.
  if (file->GetSize() == kPlaceholderViewsSize)
    return PersistPlaceholderViews(stream);
  return PersistViews(stream);
}

ErrorCategory NextSaveFileName(const char* pFolder, std::string& name)
{
  std::vector<std::string> paths;
  if (ErrorCategory err = Corvel::FS::FindFiles(paths, pFolder, "*.sav"))
    return err;
  std::string greatest;
  for (const std::string& path : paths) {
    std::string folder, file;
    Corvel::FS::SplitPath(path, folder, file);
    // Names are compared as text, which follows the numbers because they are padded to four
    // digits: "save0009" sorts before "save0010".
    greatest = std::max(greatest, file);
  }
  char buffer[kSaveNameSize];
  // With "save0001.sav" and "save0005.sav" present the result is "save0006.sav", so gaps are not
  // filled again. The empty folder is a separate case because it starts at 0, not 1.
  FormatSaveName(buffer, "save%04d.sav", greatest.empty() ? 0 : SaveNumber(greatest) + 1);
  name = std::string(pFolder) + buffer;
  return nullptr;
}

} // namespace Pelgin
