// Whole files written beside their name and renamed into place.
#include "Vistra/render/reEngineFile.h"

#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Vistra {

Corvel::ErrorCategory WriteEngineFile(const char* pPath, const EngineFileWriter& writer)
{
  std::string temporary = std::string(pPath) + ".tmp";
  std::string folder(pPath);
  size_t uSlash = folder.find_last_of('/');
  // A path with no slash, or only a leading one such as /a.bin, has no folder to create.
  if (uSlash != std::string::npos && uSlash > 0 && !Corvel::FS::Exists(folder.substr(0, uSlash).c_str()))
    Corvel::FS::CreateDirectory(folder.substr(0, uSlash).c_str()); // a failure shows at the open below
  Corvel::RCPtr<Corvel::IBlock> file;
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  Corvel::ErrorCategory err = Corvel::FS::Open(file, temporary.c_str(), uMode);
  if (!err)
    err = writer(file);
  // Dropped before the rename, so this function no longer holds the temporary open when Replace
  // moves it.
  file = nullptr;
  if (!err)
    err = Corvel::FS::Replace(temporary.c_str(), pPath);
  // Errors from the open, the writer and the rename all end here.
  if (err)
    Corvel::FS::Delete(temporary.c_str());
  return err;
}

Corvel::ErrorCategory WriteEngineFile(const char* pPath, const std::vector<uint8_t>& bytes)
{
  return WriteEngineFile(pPath, [&](Corvel::RCPtr<Corvel::IBlock>& file) {
    // An error in sizing skips the write and returns through the other overload, which then
    // deletes the temporary.
    Corvel::ErrorCategory err = file->SetSize(uint32_t(bytes.size()));
    return err ? err : file->Write(0, bytes.data(), uint32_t(bytes.size()));
  });
}

} // namespace Vistra
