// The script web API against the local test server: downloads into memory
// and files, posts, their single slots and argument errors, and the bug
// reports that are checked but never sent.
#include "Pelgin/online/luaWeb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/online/luaOnlineTestState.h"
#include "common/testHttpServer.h"
#include "common/testLogFile.h"

namespace fs = std::filesystem;

namespace {

class WebLua : public OnlineLuaTest
{
protected:
  void SetUp() override
  {
    // Skipping returns before the base SetUp has run, so L is still null. TearDown runs even then
    // and uses that to see that there is nothing to undo.
    if (Corvel::Test::SharedHttpServer().Port() == 0)
      GTEST_SKIP() << "python3 is missing: no test server";
    m_dir = fs::temp_directory_path() / ("verdano-luaweb-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "AppData");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    // Scripts see two mounts: AppData, where the download's temporary file lives, and t, which is
    // the test folder itself, so 't/out.bin' is out.bin in m_dir. A path such as 'nowhere/out.bin'
    // has no mount.
    root->Mount(Corvel::CreateTransFS((m_dir.string() + "/AppData/").c_str(), disk), "AppData");
    root->Mount(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk), "t");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
    Corvel::Debug::Init((m_dir / "logs/").c_str(), (m_dir / "crashes/").c_str(), "default.dmp");
    OnlineLuaTest::SetUp();
    Pelgin::RegisterWebLua(L);
    lua_pushstring(L, Corvel::Test::SharedHttpServer().Url("").c_str());
    lua_setglobal(L, "server");
  }

  void TearDown() override
  {
    if (!L)
      return;
    // Transfers end first, while the Lua state, the log and the file system they may use still
    // exist. The folder goes last, once nothing has files open in it.
    Pelgin::EndWebTransfers();
    OnlineLuaTest::TearDown();
    Corvel::Debug::Done();
    Corvel::FS::Done();
    fs::remove_all(m_dir);
  }

  // Polls the status expression until its first result is false.
  void WaitFor(const char* pStatus)
  {
    // The deadline keeps a stuck transfer from hanging the run. Reaching it is not a failure here;
    // the status check that follows the wait reports it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Only the start of the text is compared, so "true, false" keeps waiting. An empty result, as
    // when no transfer exists, ends the wait.
    while (EvalBody(pStatus).rfind("true", 0) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text + "\n";
    return text;
  }

  fs::path m_dir;
};

TEST_F(WebLua, DownloadIntoMemoryOneAtATime)
{
  // A buffer size of 0 starts nothing, so the slot stays free for the next call. Memory and file
  // downloads share that one slot, which is why DownloadBeginFile is turned away.
  CheckBodies({
      {"DownloadBeginMemory(server .. '/body/1000', 0)", ""},
      {"select('#', DownloadSize())", "0"},
      {"DownloadBeginMemory(server .. '/body/1000', 5000)", "true"},
      {"select('#', DownloadBeginFile(server .. '/body/10', 10))", "0"},
  });
  EXPECT_NE(ConsoleText().find("Only one download can be executed at the same time!"), std::string::npos);
  WaitFor("DownloadStatus()");
  // Byte i of the body is (i - 1) % 251, so byte 252 is 0 again and byte 1000 is 999 % 251 = 246.
  // DownloadEndMemory frees the slot, after which DownloadSize returns nothing.
  CheckBodies({
      {"DownloadStatus()", "false, false"},
      {"DownloadSize()", "1000"},
      {"local s = DownloadEndMemory() return #s, s:byte(1), s:byte(252), s:byte(1000)", "1000, 0, 0, 246"},
      {"select('#', DownloadSize())", "0"},
      {"DownloadBeginMemory(server .. '/status/404', 5000)", "true"},
  });
  WaitFor("DownloadStatus()");
  // The second status result marks the failure. DownloadSize stands first because
  // DownloadEndMemory gives up the slot.
  CheckBodies({{"DownloadStatus()", "false, true"}, {"DownloadSize(), DownloadEndMemory()", "0, false"}});
  CheckBodies({{"DownloadBeginMemory(1)", "nil"}});
  EXPECT_NE(ConsoleText().find("Pelgin::l_DownloadBeginMemory: Invalid number of arguments - 2 expected, got 1"),
            std::string::npos);
}

TEST_F(WebLua, EndingARunningDownloadDiscardsIt)
{
  // Ending does not wait for the slow answer: it returns false and the slot is empty at once.
  CheckBodies({
      {"DownloadBeginMemory(server .. '/slow', 100)", "true"},
      {"DownloadEndMemory()", "false"},
      {"select('#', DownloadSize())", "0"},
  });
}

TEST_F(WebLua, DownloadIntoFileCopiesToAWritablePath)
{
  CheckBodies({{"DownloadBeginFile(server .. '/body/3000', 10000)", "true"}});
  WaitFor("DownloadStatus()");
  // A failed copy must keep the download, so that the script can try another path. The wrong
  // argument count below doesn't lose it either, and the third attempt succeeds.
  std::string failed = EvalBody("DownloadEndFile('nowhere/out.bin')");
  EXPECT_EQ(failed.rfind("nil, ", 0), 0u) << failed;
  CheckBodies({{"DownloadEndFile(42, 43)", "nil"}, {"DownloadEndFile('t/out.bin')", "true"}});
  std::ifstream in(m_dir / "out.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 3000u);
  EXPECT_EQ(uint8_t(bytes[2999]), 2999 % 251);
  // A successful copy also removes the temporary file.
  EXPECT_FALSE(fs::exists(m_dir / "AppData/download.tmp"));
}

TEST_F(WebLua, PostsAndTheirResults)
{
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a post reads it.
  std::ofstream(m_dir / "up.txt") << "file body";
  // A Lua table has no order of its own, so the variables are sent sorted by name: a comes before
  // b although b is written first. Names and values are escaped, '&' as %26 and a space as %20.
  CheckBodies({
      {"PostBegin(server .. '/echo', {b = '2', a = '1', ['x&y'] = 'p q'}, {}, {}, 4096, 0, 'text/plain')", "true"},
      {"select('#', PostBegin(server .. '/echo', {a = '1'}, {}, {}, 4096, 0, ''))", "0"},
  });
  EXPECT_NE(ConsoleText().find("Only one post can be executed at the same time!"), std::string::npos);
  WaitFor("PostStatus()");
  CheckBodies({
      {"PostStatus()", "false, false"},
      {"PostBuffer()", "a=1&b=2&x%26y=p%20q"},
      {"PostHTTPStatus()", "200, The request completed successfully."},
      {"PostSysErr()", "0, "},
  });
  Run("PostEnd()");
  // Each refused PostBegin leaves the slot free, or the last one could not return true. A line
  // break inside a header value is refused because it would start a second header.
  CheckBodies({
      {"select('#', PostStatus())", "0"},
      {"PostBegin(server .. '/echo', {}, {}, {}, 4096, 0, '')", "nil"},
      {"PostBegin(server .. '/echo', {a = '1'}, {}, {['X-A'] = 'v\\r\\nX-B: w'}, 4096, 0, '')", "false, invalid header"},
      {"PostBegin(server .. '/echo', {a = '1'}, {f = 't/missing.txt'}, {}, 4096, 0, '')", "false, error reading file"},
      {"PostBegin(server .. '/echo', {a = '1'}, {}, {}, -1, 0, '')", "false, insufficient memory buffer"},
      {"PostBegin(server .. '/echo', {a = '1'}, {f = 't/up.txt'}, {}, 4096, 0, 'text/x-note')", "true"},
  });
  EXPECT_NE(ConsoleText().find("Pelgin::l_PostBegin: !vars.empty() || !files.empty() || !headers.empty()"),
            std::string::npos);
  WaitFor("PostStatus()");
  std::string body = EvalBody("PostBuffer()");
  // Adding a file turns the body into parts, and the file name sent is the script's path, not the
  // one on disk.
  EXPECT_NE(body.find("filename=\"t/up.txt\"\nContent-type: text/x-note\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\n\nfile body\n"), std::string::npos) << body;
  Run("PostEnd() PostBegin(server .. '/status/418', {a = '1'}, {}, {}, 4096, 0, '')");
  WaitFor("PostStatus()");
  // The failed status still leaves the server's answer readable through PostBuffer.
  CheckBodies({{"PostStatus()", "false, true"}, {"PostHTTPStatus()", "418, Invalid HTTP status"},
               {"PostBuffer()", "status 418"}});
}

TEST_F(WebLua, BugReportsAreCheckedButNotSent)
{
  // All four text fields are needed, while a missing image and keys that are not strings don't
  // stop a report. The beta form takes at least four arguments and accepts a fifth.
  CheckBodies({
      {"ReportBugBegin()", "false"},
      {"select('#', ReportBugBegin(5))", "0"},
      {"ReportBugBegin({summary = 's'})", "false"},
      {"ReportBugBegin({summary = 's', category = 'c', project = 'p', description = 'private words', "
       "image = 't/missing.png', [7] = 8, [true] = 'skipped'})",
       "true"},
      {"ReportBugStatus()", "false, false"},
      {"ReportBetaBugBegin('a', 'b', 'c', 'd')", "true"},
      {"select('#', ReportBetaBugBegin('a', 'b', 'c'))", "0"},
      {"ReportBetaBugBegin('a', 'b', 'c', 'd', 'e')", "true"},
  });
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_ReportBugBegin: lua_gettop(L) > 0"), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_ReportBugBegin: *pchCategory"), std::string::npos);
  std::string log = Corvel::Test::ReadCurrentLog();
  EXPECT_NE(log.find("bug report not sent: no report back end"), std::string::npos);
  // The log may say that a report was not sent, but must not repeat the player's description.
  EXPECT_EQ(log.find("private words"), std::string::npos);
}

} // namespace
