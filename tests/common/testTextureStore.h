// A texture store over files held in memory, for the texture tests: the
// store's readers and file queries all read the same map, and every
// existence query is counted.
#pragma once

#include <fnmatch.h>

#include <cctype>
#include <memory>
#include <string>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/texture/txTextureLowLevel.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testFakeFileReader.h"
#include "common/testImageFiles.h"

namespace TestImages {

inline std::string Lower(std::string text)
{
  for (char& c : text)
    c = char(std::tolower(uint8_t(c)));
  return text;
}

// File queries and whole-file reads over the map, counting existence queries.
inline Vistra::TextureFileAccess FileAccessOver(FakeFileReader::Shared& files, int& nExists)
{
  Vistra::TextureFileAccess access;
  // The engine's file system ignores case: the map's paths are lower case.
  access.exists = [&files, &nExists](const char* pPath) {
    ++nExists;
    return files.files.count(Lower(pPath)) != 0;
  };
  access.readAll = [&files](const char* pPath, std::vector<uint8_t>& bytes, std::string* pWhy) {
    auto it = files.files.find(Lower(pPath));
    if (it == files.files.end()) {
      *pWhy = "File Not Found";
      return false;
    }
    bytes = it->second;
    return true;
  };
  access.findFiles = [&files](std::vector<std::string>& out, const char* pFolder, const char* pMask, bool bRecursive) {
    std::string folder = Lower(pFolder);
    for (const auto& [path, bytes] : files.files) {
      if (path.compare(0, folder.size(), folder) != 0)
        continue;
      std::string rest = path.substr(folder.size());
      if ((bRecursive || rest.find('/') == std::string::npos) &&
          fnmatch(pMask, rest.substr(rest.rfind('/') + 1).c_str(), FNM_CASEFOLD) == 0)
        out.push_back(path);
    }
  };
  return access;
}

struct StoreFixture
{
  StoreFixture()
      : device(Vistra::vd3d::Test::MakeNull()), pAsyncFiles(new FakeFileReader(files)),
        store(new FakeFileReader(files), pAsyncFiles, new FakeFileReader(files))
  {
    store.SetDevice(device.pDevice);
    store.SetFileAccess(FileAccessOver(files, nExists));
  }

  FakeFileReader::Shared files;
  Vistra::vd3d::Test::DevicePtr device;
  FakeFileReader* pAsyncFiles;
  Vistra::CTextureLowLevel store;
  int nExists = 0;
};

// A texture manager on the null device over the same kind of files.
struct ManagerFixture
{
  ManagerFixture()
      : device(Vistra::vd3d::Test::MakeNull()), pAsyncFiles(new FakeFileReader(files)),
        manager(new FakeFileReader(files), pAsyncFiles, new FakeFileReader(files))
  {
    manager.SetDevice(device.pDevice, 4096, 4096);
    manager.Store().SetFileAccess(FileAccessOver(files, nExists));
  }

  FakeFileReader::Shared files;
  Vistra::vd3d::Test::DevicePtr device;
  FakeFileReader* pAsyncFiles;
  Vistra::TextureManager manager;
  int nExists = 0;
};

} // namespace TestImages
