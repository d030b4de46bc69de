// Shared test helpers of the application shell: a sandbox folder that stands
// in for the user's folders and the installation (nothing reaches the real
// home folder), and pack files written to disk.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/os/osRegistry.h"

namespace Corvel::Test {

// Writes a pack archive holding the files (path -> contents) to a disk path.
inline void WritePackFile(const std::filesystem::path& target, const std::map<std::string, std::string>& files)
{
  RCPtr<IBlock> memory;
  CreateMemBlock(memory, 256);
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, memory), nullptr);
  RCPtr<IFileSystem> pack = CreatePackFS(pool);
  for (const auto& [path, text] : files) {
    for (size_t uSlash = path.find('/'); uSlash != std::string::npos; uSlash = path.find('/', uSlash + 1))
      if (!pack->Exists(path.substr(0, uSlash).c_str())) {
        ASSERT_EQ(pack->CreateDirectory(path.substr(0, uSlash).c_str()), nullptr);
      }
    RCPtr<IBlock> file;
    ASSERT_EQ(pack->Open(file, path.c_str(), FS::OPEN_READ | FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE),
              nullptr);
    ASSERT_EQ(file->SetSize(uint32_t(text.size())), nullptr);
    if (!text.empty()) {
      ASSERT_EQ(file->Write(0, text.data(), uint32_t(text.size())), nullptr);
    }
  }
  ASSERT_EQ(pack->Flush(), nullptr);
  pack.Reset();
  ASSERT_EQ(pool->Flush(), nullptr);
  std::string bytes(memory->GetSize(), '\0');
  ASSERT_EQ(memory->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << bytes;
  Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
}

// A fresh folder below the test's working folder: "install" becomes the
// current folder, "data", "config" and "runtime" the user's folders, and the
// registry store lies in "config". Everything is restored and removed after.
class AppSandbox
{
public:
  explicit AppSandbox(const std::string& name)
  {
    m_Saved = std::filesystem::current_path();
    m_Root = m_Saved / ("sandbox_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(m_Root);
    for (const char* pSub : {"install", "data", "config", "runtime", "docs"})
      std::filesystem::create_directories(m_Root / pSub);
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    // Read before the folders change: a store not used yet names the default
    // path of the configuration folder in effect.
    m_OldStore = OS::Registry::GetStorePath();
    SetEnv("XDG_DATA_HOME", m_Root / "data");
    SetEnv("XDG_CONFIG_HOME", m_Root / "config");
    SetEnv("XDG_RUNTIME_DIR", m_Root / "runtime");
    SetEnv("HOME", m_Root / "docs");
    OS::Registry::SetStorePath((m_Root / "config" / "registry.txt").string());
    std::filesystem::current_path(m_Root / "install");
  }
  ~AppSandbox()
  {
    std::filesystem::current_path(m_Saved);
    OS::Registry::SetStorePath(m_OldStore);
    for (auto& [name, value] : m_OldEnv)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_Root, ec);
  }
  const std::filesystem::path& Root() const { return m_Root; }
  std::filesystem::path Install() const { return m_Root / "install"; }
  void Write(const std::string& rel, const std::string& text) const
  {
    std::filesystem::path path = Install() / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  }

private:
  void SetEnv(const char* pName, const std::filesystem::path& value)
  {
    const char* pOld = getenv(pName);
    m_OldEnv.emplace(pName, pOld ? pOld : "");
    setenv(pName, value.c_str(), 1);
  }

  std::filesystem::path m_Saved, m_Root;
  std::string m_OldStore;
  std::map<std::string, std::string> m_OldEnv;
};

} // namespace Corvel::Test
