// System information, paths, processor identification, processes and the
// start-up report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Corvel/core/crCPUInfo.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osProcess.h"

namespace {

using namespace Corvel;

// Checks system queries, paths, processor descriptions and child processes. Functions that just
// compute get literal inputs and tables of expected results; values that depend on the machine,
// such as memory size or user name, are merely checked for being there. The processor tests fill a
// CPUInfo by hand or from a text and read its description back. The process tests run real
// programs, compare both output streams, and count temporary files before and after to show that
// none stays behind.
TEST(SystemInfo, OSVersionCodes)
{
  struct Case { uint32_t uPlatform, uMajor, uMinor, uBuild; int nCode; };
  // Platform, major, minor and build give the code. For 4.10 on platform 1 the build decides: 1998
  // gives 2 and 2222 gives 3. On platform 2 the unlisted 4.1 and 5.3 give 0, while 6.1 and 10.0
  // share 10.
  const Case cases[] = {
      {1, 4, 0, 950, 1}, {1, 4, 10, 1998, 2}, {1, 4, 10, 2222, 3}, {1, 4, 90, 3000, 4}, {2, 3, 51, 0, 5},
      {2, 4, 0, 1381, 6}, {2, 4, 1, 0, 0}, {2, 5, 0, 0, 7}, {2, 5, 1, 0, 8}, {2, 5, 2, 0, 9},
      {2, 5, 3, 0, 0}, {2, 6, 1, 7601, 10}, {2, 10, 0, 0, 10}, {0, 3, 10, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OSVersionCode(c.uPlatform, c.uMajor, c.uMinor, c.uBuild), c.nCode) << c.uMajor << "." << c.uMinor;
  EXPECT_FALSE(IsWin9x());
  EXPECT_EQ(sizeof(MemoryStatus), 64u);
  EXPECT_GT(GetMemoryStatus().ullTotalPhys, 0u);
}

TEST(SystemInfo, PathsAndSlashes)
{
  char text[] = "a\\b\\\\c\\d";
  BackslashesToSlashes(text);
  // Single backslashes turn into slashes, but a doubled one stays as it is.
  EXPECT_STREQ(text, "a/b\\\\c/d");
  std::string folder, name;
  // The folder keeps its closing slash, so folder and name can simply be joined again, as the
  // check against the executable path does below.
  SplitExecPath("C:\\Games\\verdano.exe", folder, name);
  EXPECT_EQ(folder, "C:/Games/");
  EXPECT_EQ(name, "verdano.exe");
  // Holds as long as the test program is built under this name.
  EXPECT_STREQ(GetExecFilename(), "Corvel_tests");
  std::string dir = GetExecDirectory();
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir + GetExecFilename(), OS::GetExecutablePath());
  EXPECT_FALSE(GetUserName().empty());
  EXPECT_EQ(GetSpecialFolderPath(0x1234), "");
  EXPECT_FALSE(GetAppDataFolder().empty());
}

TEST(SystemInfo, SPrintfHasNoLengthLimit)
{
  std::string out;
  SPrintf(out, "%s-%d", std::string(10000, 'z').c_str(), 7);
  EXPECT_EQ(out.size(), 10002u);
  // 10000 z's and "-7" make 10002 characters; the last four, from 9998 on, are two z's and "-7".
  EXPECT_EQ(out.substr(9998), "zz-7");
}

TEST(CPUInfo, DescriptionsFollowTheVendorTables)
{
  CPUInfo cpu;
  strcpy(cpu.vendor, "AuthenticAMD");
  EXPECT_EQ(cpu.GetDescription(), "AMD unknown family and model");
  // The signature holds the family in bits 8 to 11 and the model in bits 4 to 7: 0x580 is family
  // 5, model 8.
  cpu.uSignature = 0x580;
  EXPECT_EQ(cpu.GetDescription(), "AMD K6-2 (Model 8)");
  // The vendor is matched in any case.
  strcpy(cpu.vendor, "genuineintel");
  cpu.uSignature = 0x0633;
  EXPECT_EQ(cpu.GetDescription(), "Intel Pentium II (Model 3)");
  // Feature bit 25 (SSE) alone turns the same family and model from a Pentium II into a Pentium
  // III.
  cpu.uFeatures = 1u << 25;
  EXPECT_EQ(cpu.GetDescription(), "Intel Pentium III (Model 3)");
  // Model 1 stays a Pentium Pro although the SSE bit is still set.
  cpu.uSignature = 0x0612;
  EXPECT_EQ(cpu.GetDescription(), "Intel Pentium Pro");
  strcpy(cpu.vendor, "SomethingElse");
  EXPECT_EQ(cpu.GetDescription(), "Unknown processor ");
  strcpy(cpu.name, "My Processor");
  EXPECT_EQ(cpu.GetDescription(), "My Processor");
}

TEST(CPUInfo, ParsesTheFirstProcessorOfTheDescription)
{
  const std::string text =
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 3\n"
      "model name\t: Intel(R) Core(TM) i7 CPU\ncpu MHz\t\t: 2401.998\nflags\t\t: fpu sse sse2\n\n"
      "processor\t: 1\nvendor_id\t: Other\nmodel name\t: Second\n";
  CPUInfo cpu;
  // The blank line ends the first processor, so "Other" and "Second" must not replace its values.
  ParseProcessorText(text, cpu);
  EXPECT_STREQ(cpu.vendor, "GenuineIntel");
  EXPECT_STREQ(cpu.name, "Intel(R) Core(TM) i7 CPU");
  // The fraction is dropped, not rounded: 2401.998 gives 2401.
  EXPECT_EQ(cpu.GetMHz(), 2401u);
  // Family 6 and model 3 are packed back into a signature: 6 << 8 | 3 << 4 = 0x630.
  EXPECT_EQ(cpu.uSignature, 0x630u);
  EXPECT_TRUE(cpu.uFeatures & (1u << 25));
  EXPECT_TRUE(cpu.IsIntel());
  ParseProcessorText(std::string("model name : ") + std::string(200, 'n') + "\n", cpu);
  // A name of 200 characters is cut to the buffer, with the last byte kept for the closing zero.
  EXPECT_EQ(strlen(cpu.name), sizeof(cpu.name) - 1);
}

// Counts this test's temporary files left in the temporary folder.
size_t CountTempFiles()
{
  size_t uCount = 0;
  DIR* pDir = opendir(OS::GetTempFolder().c_str());
  if (!pDir)
    return 0;
  while (dirent* pEntry = readdir(pDir))
    uCount += strncmp(pEntry->d_name, "~corvel-temp-", 13) == 0;
  closedir(pDir);
  return uCount;
}

TEST(Processes, CommandLinesSplitLikeTheCRuntime)
{
  struct Case { const char* pLine; std::vector<std::string> args; };
  // Quotes group words, and a doubled quote inside them stands for one quote. Backslashes are
  // plain text unless a quote follows: in "c:\dir\\" the final pair becomes one backslash and the
  // quote closes the argument, while a\\b keeps both.
  const Case cases[] = {
      {"cat", {"cat"}},
      {"  a\t b  ", {"a", "b"}},
      {"echo \"; rm -rf x\"", {"echo", "; rm -rf x"}},
      {"a \"\" b", {"a", "", "b"}},
      {"a\\\\b \\\"q\\\" \"x\"\"y\"", {"a\\\\b", "\"q\"", "x\"y"}},
      {"p \"c:\\dir\\\\\" z", {"p", "c:\\dir\\", "z"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitProcessCommandLine(c.pLine), c.args) << c.pLine;
}

TEST(Processes, RunsWithoutShellAndLeavesNoTemporaryFile)
{
  // A temporary folder of its own: tests running beside this one make (and
  // at once unlink) temporary files of the same name pattern in the shared one.
  std::string ownTemp = (std::filesystem::temp_directory_path() / ("corvel-proc-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(ownTemp);
  const char* pOldTemp = getenv("TMPDIR");
  // Copied before setenv, which may make the pointer from getenv invalid.
  std::string oldTemp = pOldTemp ? pOldTemp : "";
  setenv("TMPDIR", ownTemp.c_str(), 1);
  // A destructor does the cleaning up because a failed ASSERT returns from the test early. bHad
  // tells an unset variable from an empty one.
  struct Restore
  {
    std::string folder, old;
    bool bHad;
    ~Restore()
    {
      if (bHad)
        setenv("TMPDIR", old.c_str(), 1);
      else
        unsetenv("TMPDIR");
      // With an error code remove_all reports failure without throwing, which a destructor must
      // not do.
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } restore{ownTemp, oldTemp, pOldTemp != nullptr};
  size_t uBefore = CountTempFiles();
  std::string out, err;
  ASSERT_EQ(RunProcessText(nullptr, "cat", "abc", out, err), nullptr);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(err, "");
  EXPECT_EQ(CountTempFiles(), uBefore);

  // No shell reads the line, so the semicolon and $HOME reach printf as plain text.
  ASSERT_EQ(RunProcessText(nullptr, "printf %s|%s \"; rm -rf x\" $HOME", "", out, err), nullptr);
  EXPECT_EQ(out, "; rm -rf x|$HOME");

  // Here a shell is started on purpose, to write to both streams and to show that the program runs
  // in the given folder.
  ASSERT_EQ(RunProcessArgs("/", {"sh", "-c", "pwd; echo oops >&2"}, "", out, err), nullptr);
  EXPECT_EQ(out, "/\n");
  EXPECT_EQ(err, "oops\n");

  EXPECT_EQ(RunProcessText(nullptr, "no-such-program-corvel", "", out, err), Err::RunProcess);
  EXPECT_EQ(RunProcessText(nullptr, "", "", out, err), Err::RunProcess);
  EXPECT_EQ(CountTempFiles(), uBefore);
}

TEST(Processes, LargeOutputArrivesWhole)
{
  // Far more than a pipe usually holds, so output has to be read or stored while the program runs.
  // The single Z would reveal pieces that arrive out of place.
  std::string input(300000, 'q'), out, err;
  input[123456] = 'Z';
  ASSERT_EQ(RunProcessText(nullptr, "cat", input, out, err), nullptr);
  EXPECT_EQ(out, input);
}

} // namespace
