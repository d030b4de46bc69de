// Shared by the render tests that draw with one of the demo's effects: a
// fresh folder under the working folder with that effect under
// shaders/vistra/, and the engine file system mounted on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace Vistra::Test {

// Call under ASSERT_NO_FATAL_FAILURE: a file system that will not open fails the test.
inline void MountEffectFolder(std::filesystem::path& dir, const std::string& name, const char* pEffect)
{
  dir = std::filesystem::current_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "shaders/vistra");
  std::filesystem::path source = std::filesystem::path(VERDANO_SOURCE_DIR) / "demo/packs/Packs/Boot/Base.qpk.d";
  std::filesystem::copy_file(source / "shaders/vistra" / pEffect, dir / "shaders/vistra" / pEffect);
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
}

} // namespace Vistra::Test
