// A texture store over files held in memory, for the texture tests: the
// store's readers and file queries all read the same map, and every
// existence query is counted.
#pragma once

#include <memory>
#include <string>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/texture/txTextureLowLevel.h"
#include "common/testFakeFileReader.h"
#include "common/testImageFiles.h"

namespace TestImages {

struct StoreFixture
{
  StoreFixture()
      : device(Vistra::vd3d::Test::MakeNull()), pAsyncFiles(new FakeFileReader(files)),
        store(new FakeFileReader(files), pAsyncFiles, new FakeFileReader(files))
  {
    store.SetDevice(device.pDevice);
    Vistra::TextureFileAccess access;
    access.exists = [this](const char* pPath) {
      ++nExists;
      return files.files.count(pPath) != 0;
    };
    access.readAll = [this](const char* pPath, std::vector<uint8_t>& bytes, std::string* pWhy) {
      auto it = files.files.find(pPath);
      if (it == files.files.end()) {
        *pWhy = "File Not Found";
        return false;
      }
      bytes = it->second;
      return true;
    };
    store.SetFileAccess(access);
  }

  FakeFileReader::Shared files;
  Vistra::vd3d::Test::DevicePtr device;
  FakeFileReader* pAsyncFiles;
  Vistra::CTextureLowLevel store;
  int nExists = 0;
};

} // namespace TestImages
