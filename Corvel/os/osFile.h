// Native files and folders of the OS layer, used where the engine must work
// beside the virtual file system (the log, crash files). Paths are UTF-8 with
// '/' separators. Functions are thread-safe; a NativeFile is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvel::OS {

enum class FolderResult { Created, AlreadyExists, Failed };

// Creates one folder (its parent must exist).
FolderResult CreateFolder(const char* pPath);
// True when a file or folder of that path exists.
bool PathExists(const char* pPath);
// Deletes a file; false when it could not be deleted.
bool DeleteFile(const char* pPath);
// Renames a file, replacing nothing: false when the target exists.
bool MoveFile(const char* pFrom, const char* pTo);
// Copies a file, replacing the target; false on failure.
bool CopyFile(const char* pFrom, const char* pTo);
// Size of a file in bytes, -1 when it can't be read.
int64_t GetFileSize(const char* pPath);

struct FileEntry
{
  std::string name;       // file name without its folder
  int64_t creationTime;   // ns since the epoch; the change time where the disk keeps no birth time
};
// Lists the regular files of a folder whose names end with the suffix
// (compared without regard to ASCII case); false when the folder can't be read.
bool ListFiles(const char* pFolder, const char* pSuffix, std::vector<FileEntry>& out);
// The whole file, when it is a regular file of at most uMaxSize bytes; false otherwise.
bool ReadWholeFile(const char* pPath, size_t uMaxSize, std::vector<uint8_t>& out);
// The Droid fallback font files the system has (Debian's fonts-droid-fallback).
std::vector<std::string> FindSystemFallbackFonts();
// Modification time of a path in seconds since the epoch, 0 when unknown.
int64_t GetModificationTime(const char* pPath);

// Full path of the running executable, empty when unknown.
std::string GetExecutablePath();
// The system's folder for temporary files, ending with '/'; empty when unknown.
std::string GetTempFolder();
// The current working folder, ending with '/'.
std::string GetCurrentFolder();

// A native file written sequentially.
class NativeFile
{
public:
  NativeFile() = default;
  ~NativeFile();
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // Creates or truncates the file for writing; false on failure.
  bool Create(const char* pPath);
  bool IsOpen() const { return m_nFd >= 0; }
  // Writes all bytes; false on failure.
  bool Write(const void* pData, size_t uSize);
  // Asks the system to put the file's data on disk.
  void Flush();
  void Close();

private:
  int m_nFd = -1;
};

} // namespace Corvel::OS
