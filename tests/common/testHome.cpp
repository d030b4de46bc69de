// Every test process gets a home and configuration folders of its own under
// the temporary folder, so no test writes the real user's folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct FakeHome
{
  FakeHome()
  {
    m_Folder = std::filesystem::temp_directory_path() / ("verdano-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_Folder / ".config");
    std::filesystem::create_directories(m_Folder / ".local/share");
    setenv("HOME", m_Folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Folder / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_Folder / ".local/share").c_str(), 1);
  }
  ~FakeHome()
  {
    // Forked children exit through here too; only the owner cleans up.
    std::error_code ec;
    if (getpid() == m_nOwner)
      std::filesystem::remove_all(m_Folder, ec);
  }
  std::filesystem::path m_Folder;
  pid_t m_nOwner = getpid();
};

FakeHome s_Home;

} // namespace
