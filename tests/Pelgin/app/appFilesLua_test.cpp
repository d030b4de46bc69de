// Files, folders and paths for scripts over a disk root in a sandbox.
#include "Pelgin/app/appScriptApi.h"

#include <gtest/gtest.h>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testAppSandbox.h"
#include "common/testScriptEval.h"

namespace {

// Calls the scripts' file functions through Eval and compares their results, printed as text, with
// what a real disk tree should give. SetUp builds the sandbox first, puts a disk file system over
// it, starts the script state and then writes three small files that the tests measure, copy and
// delete. Failures show up either in the returned values or in the console text, and the tests
// tell the two apart.
class FileFunctions : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    m_pBox = std::make_unique<Corvel::Test::AppSandbox>("files");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(disk);
    EngineScriptTest::SetUp();
    m_pBox->Write("textures/a.dds", "12345");
    m_pBox->Write("a.txt", "abc");
    m_pBox->Write("tree/sub/deep.txt", "x");
  }
  // Runs in the reverse order of SetUp: scripts end first, then the file system, and the sandbox
  // folder goes last.
  void TearDown() override
  {
    EngineScriptTest::TearDown();
    Corvel::FS::Done();
    m_pBox.reset();
  }

  std::unique_ptr<Corvel::Test::AppSandbox> m_pBox;
};

TEST_F(FileFunctions, SizesFallBackToTheDdsTexture)
{
  // The missing a.tga takes the 5 bytes of a.dds. With no such texture either, b.tga gives 0,
  // while a name without an extension gives nil; the dot in "textures.v2" belongs to the folder
  // and doesn't count.
  const std::pair<const char*, const char*> cases[] = {
      {"FileSize('a.txt')", "3"},
      {"FileSize('textures/a.tga')", "5"},
      {"FileSize('textures/b.tga')", "0"},
      {"FileSize('textures.v2/b')", "nil"},
      {"FileSize('missing')", "nil"},
      {"FileSize(5), FileSize()", "0, 0"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FileFunctions, SplitPathGivesFolderNameAndExtension)
{
  // The cuts are at the last slash and the last dot, so "c.tar.gz" keeps "c.tar" as its name.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/c.tar.gz", "a/b|c.tar|gz"},
      {"readme", "|readme|"},
      {"dir/", "dir||"},
      {".hidden", "||hidden"},
  };
  for (const auto& [pPath, pExpected] : cases) {
    std::string call = std::string("table.concat({SplitPath('") + pPath + "')}, '|')";
    EXPECT_EQ(Eval(call), pExpected) << pPath;
  }
  EXPECT_EQ(Eval("SplitPath(1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SplitPath: "), std::string::npos);
}

TEST_F(FileFunctions, CopyDeleteAndFolderTests)
{
  EXPECT_EQ(Eval("CopyFile('a.txt', 'b.txt'), FileSize('b.txt')"), "true, 3");
  std::string failed = Eval("CopyFile('missing.txt', 'c.txt')");
  EXPECT_EQ(failed.substr(0, 7), "false, ");
  EXPECT_GT(failed.size(), 7u);
  EXPECT_EQ(Eval("IsFolderUnpacked('tree'), IsFolderUnpacked('a.txt'), IsFolderSynched('tree')"),
            "true, false, false");
  EXPECT_EQ(Eval("DeleteFolderTree('tree'), FileSize('tree/sub/deep.txt'), DeleteFolderTree('tree')"),
            "true, 0, false");
  EXPECT_EQ(ConsoleText(), "");
  // Missing arguments, unlike failed operations, are reported on the console.
  EXPECT_EQ(Eval("CopyFile('a.txt'), DeleteFolderTree()"), "nil, nil");
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_CopyFile: "), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_DeleteFolderTree: "), std::string::npos);
}

TEST_F(FileFunctions, OperatingSystemPaths)
{
  std::string osPath = Eval("ConvertToOSPath('a.txt')");
  EXPECT_EQ(osPath.substr(osPath.size() - 6), "/a.txt");
  // Four backslashes here are two in the Lua text and one in the path. A path outside the
  // program's directory comes back unchanged.
  EXPECT_EQ(Eval("ConvertFromOSPath('C:\\\\elsewhere\\\\a.txt')"), "C:\\elsewhere\\a.txt");
  std::string inside = std::string(Corvel::GetExecDirectory()) + "a.txt";
  // Passing the path as a global avoids quoting it inside a Lua chunk.
  lua_pushstring(L, inside.c_str());
  lua_setglobal(L, "inside");
  EXPECT_EQ(Eval("ConvertFromOSPath(inside), ConvertFromOSPath(inside .. '.missing') == inside .. '.missing'"),
            "a.txt, true");
  // A type outside the table gives nothing (other tests may have loaded one).
  EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(-1))"), "0");
  EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(1000000))"), "0");
}

} // namespace
