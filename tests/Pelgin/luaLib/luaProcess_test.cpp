// os.exec and os.execute: arguments, standard input, collected output and
// failures to start.
#include <chrono>

#include "luaIoTestState.h"

namespace {

using ProcessTest = IoLibTest;

} // namespace

// The second call writes 70000 bytes to stdout and then 90000 to stderr, both above the 65536
// bytes a Linux pipe holds by default. Reading one stream to its end before the other would block
// both sides, so the two must be drained together.
TEST_F(ProcessTest, WaitedProcessGetsInputAndReturnsOutputs)
{
  EXPECT_EQ(Results("local code, out, err, pid = os.exec{command = 'cat', stdin = 'hi', wait = true} "
                    "return code, out, err, type(pid), pid > 0"),
            "0|hi||number|true");
  // More than a pipe's worth on both streams comes back whole.
  EXPECT_EQ(Results("local code, out, err = os.exec{command = [[sh -c \"yes o | head -c 70000; yes e | head -c 90000 >&2; exit 3\"]], wait = true} "
                    "return code, #out, #err, out:sub(1, 1), err:sub(1, 1)"),
            "3|70000|90000|o|e");
}

// The wait ends with the started process: what a process it left running
// writes later is not waited for.
TEST_F(ProcessTest, WaitEndsWithTheStartedProcess)
{
  // The background subshell inherits stdout and holds it open for two more seconds. Collecting
  // until end of file would therefore add "late"; the exit of sh has to end the wait.
  EXPECT_EQ(Results("local code, out = os.exec{command = [[sh -c \"(sleep 2; echo late) & echo early\"]], wait = true} "
                    "return code, out"),
            "0|early\n");
}

TEST_F(ProcessTest, CommandTextIsNeverGivenToAShell)
{
  // Quotes only group words into one argument. The semicolon and $HOME reach echo as plain
  // arguments, where a shell would split the command and expand the variable.
  EXPECT_EQ(Results("local code, out = os.exec{command = 'echo \"a b\" ; $HOME', wait = true} return code, out"),
            "0|a b ; $HOME\n");
  EXPECT_EQ(Results("local code, out, err, pid = os.exec('true') return code, out, err, pid > 0"), "0|||true");
  // A program that can't be started raises no Lua error: the code is 1 and the message takes the
  // place of the error output.
  EXPECT_EQ(Results("local code, out, message = os.exec{command = 'no-such-program-here', wait = true} "
                    "return code, out, #message > 0"),
            "1||true");
  EXPECT_EQ(Results("return os.execute('false'), os.execute('true')"), "1|0");
}

TEST_F(ProcessTest, ArgumentErrors)
{
  // Types are checked strictly, without Lua's truthiness: 0 and 1 are not accepted as booleans.
  struct { const char* pChunk; const char* pError; } cases[] = {
      {"os.exec{command = 'true', wait = 1}", "'wait' should be a boolean"},
      {"os.exec{}", "'command' string expected"},
      {"os.exec(true)", "table or string expected."},
      {"os.exec{command = 'true', stdin = {}}", "'stdin' should be a string"},
      {"os.exec{command = 'true', title = true}", "'title' should be a string"},
      {"os.exec{command = 'true', hidden = 0}", "'hidden' should be a boolean"},
      {"os.exec{command = 'true', minimized = 'yes'}", "'minimized' should be a boolean"},
  };
  for (const auto& c : cases)
    EXPECT_NE(Results(c.pChunk).find(c.pError), std::string::npos) << c.pChunk;
}

TEST_F(ProcessTest, SleepWaitsAtLeastItsTimeAndReturnsNothing)
{
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Results("return select('#', os.sleep(60)), select('#', os.sleep(0)), select('#', os.sleep(-5))"),
            "0|0|0");
  // Only the lower bound is checked, since a scheduler may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_NE(Results("os.sleep('soon')").find("number expected, got string"), std::string::npos);
}
