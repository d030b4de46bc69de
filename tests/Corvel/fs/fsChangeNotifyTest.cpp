// Folder change notification over a watched test folder: merging within an
// interval, kinds, names of subfolders, ignore prefixes and monitors.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Corvel/fs/fsChangeNotify.h"
#include "ioDiskRoot.h"

using namespace Corvel;

namespace {

// Writes to a watched disk folder and compares the notifications that reach a registered monitor.
// The fixture names the folder "t", starts the service and adds m_Recorder; after a change a test
// calls Deliver, which polls once to collect and once to hand the batch over. This recorder
// appends batch after batch, so tests clear its list to drop the notices of their own setup, while
// nCalls keeps counting batches.
struct Recorder : IChangeNotificationsMonitor
{
  void OnChanges(const std::vector<FS::ChangeNotification>& changes) override
  {
    ++nCalls;
    all.insert(all.end(), changes.begin(), changes.end());
  }
  int nCalls = 0;
  std::vector<FS::ChangeNotification> all;
};

struct ChangeTest : DiskRootTest
{
  void SetUp() override
  {
    DiskRootTest::SetUp();
    g_WatchedFolders.clear();
    // The map has to be filled before the start, since it says which folders to watch and what
    // name their changes get.
    g_WatchedFolders[m_Dir.string()] = "t";
    ASSERT_TRUE(StartChangeNotifications({"t/AppData/ShaderCache"}));
    EXPECT_EQ(AddChangeNotificationsMonitor(&m_Recorder), 0);
  }
  void TearDown() override
  {
    // Stops first, while the recorder and the watched folder still exist.
    StopChangeNotifications();
    g_WatchedFolders.clear();
    DiskRootTest::TearDown();
  }
  // Collects with an interval that can't pass, then delivers: the tick count
  // moves on by at least a millisecond during the sleep.
  void Deliver()
  {
    PollChangeNotifications(0xFFFFFFFFu);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    PollChangeNotifications(0);
  }
  Recorder m_Recorder;
};

bool Has(const std::vector<FS::ChangeNotification>& all, const std::string& name, FS::ChangeKind kind)
{
  for (const auto& c : all) {
    if (c.name == name && c.kind == kind)
      return true;
  }
  return false;
}

} // namespace

TEST_F(ChangeTest, ThreeWritesInOneIntervalAreOneModification)
{
  WriteDisk("f.lua", "1");
  Deliver();
  // Forgets the notice of the file's creation, which would otherwise be counted with the writes.
  m_Recorder.all.clear();
  for (int i = 0; i < 3; ++i)
    WriteDisk("f.lua", std::string(size_t(i + 1), 'x'));
  Deliver();
  ASSERT_EQ(m_Recorder.all.size(), 1u);
  EXPECT_EQ(m_Recorder.all[0].name, "t/f.lua");
  EXPECT_EQ(m_Recorder.all[0].kind, FS::CHANGE_MODIFIED);
}

TEST_F(ChangeTest, CreatedThenModifiedStaysCreatedAndDeletionIsDelivered)
{
  WriteDisk("new.txt", "a");
  WriteDisk("new.txt", "ab");
  Deliver();
  ASSERT_EQ(m_Recorder.all.size(), 1u);
  // Creation and later write fall into one interval and merge into a single entry. It stays a
  // creation, so a monitor does not hear of changes to a file it never learned of.
  EXPECT_EQ(m_Recorder.all[0].kind, FS::CHANGE_CREATED);
  std::filesystem::remove(m_Dir / "new.txt");
  Deliver();
  EXPECT_TRUE(Has(m_Recorder.all, "t/new.txt", FS::CHANGE_DELETED));
  EXPECT_EQ(m_Recorder.nCalls, 2);
}

TEST_F(ChangeTest, NewSubfoldersAreWatchedAndNamedWithBackslashes)
{
  std::filesystem::create_directories(m_Dir / "sub" / "deep");
  // Lets the service find the new folders and watch them before the file is written into the
  // deeper one.
  PollChangeNotifications(0xFFFFFFFFu);
  WriteDisk("sub/deep/x.lua", "x");
  Deliver();
  EXPECT_TRUE(Has(m_Recorder.all, "t/sub\\deep\\x.lua", FS::CHANGE_CREATED));
}

TEST_F(ChangeTest, IgnorePrefixWhateverTheCaseAndQuietIntervals)
{
  // The ignored prefix was given as t/AppData/ShaderCache; the lower-case spelling must match it.
  // Ignored changes do not even cause an empty call.
  WriteDisk("appdata/shadercache/s.bin", "s");
  Deliver();
  Deliver();
  EXPECT_EQ(m_Recorder.nCalls, 0);
  // Adding the same monitor again returns its old index 0 instead of a second entry; a new one
  // gets 1.
  EXPECT_EQ(AddChangeNotificationsMonitor(&m_Recorder), 0);
  Recorder second;
  EXPECT_EQ(AddChangeNotificationsMonitor(&second), 1);
}

TEST_F(ChangeTest, FileStillOpenForWritingInTheEngineIsHeldBack)
{
  WriteDisk("busy.txt", "0");
  Deliver();
  m_Recorder.all.clear();
  RCPtr<IBlock> writer;
  ASSERT_EQ(FS::Open(writer, "t/busy.txt", FS::OPEN_READ | FS::OPEN_WRITE), nullptr);
  // This write goes to the disk directly, while the engine still has the file open for writing.
  WriteDisk("busy.txt", "1");
  int nCalls = m_Recorder.nCalls;
  Deliver();
  EXPECT_TRUE(m_Recorder.all.empty());
  EXPECT_EQ(m_Recorder.nCalls, nCalls + 1);  // a batch held back whole still reaches the monitors
  // Dropping the last reference closes the file. The change held back was kept, so the next
  // delivery brings it without another write.
  writer = nullptr;
  Deliver();
  EXPECT_TRUE(Has(m_Recorder.all, "t/busy.txt", FS::CHANGE_MODIFIED));
}

TEST_F(ChangeTest, NewTimeStampAloneIsAModification)
{
  WriteDisk("stamp.txt", "s");
  Deliver();
  m_Recorder.all.clear();
  // Access time, then modification time. The contents stay the same, so nothing but the time can
  // reveal the change.
  timespec times[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (m_Dir / "stamp.txt").c_str(), times, 0), 0);
  Deliver();
  ASSERT_EQ(m_Recorder.all.size(), 1u);
  EXPECT_EQ(m_Recorder.all[0].name, "t/stamp.txt");
  EXPECT_EQ(m_Recorder.all[0].kind, FS::CHANGE_MODIFIED);
}

TEST_F(ChangeTest, FolderInsideAnotherWatchedTreeIsNamedByBoth)
{
  // The program folder and a folder mounted from inside it: one system watch
  // serves both trees, and each names the change its own way.
  StopChangeNotifications();
  std::filesystem::create_directories(m_Dir / "Maps");
  g_WatchedFolders.clear();
  g_WatchedFolders[m_Dir.string()] = "t";
  g_WatchedFolders[(m_Dir / "Maps").string()] = "t/Maps";
  ASSERT_TRUE(StartChangeNotifications({}));
  // The service was restarted with a new folder map, so the recorder is registered again.
  AddChangeNotificationsMonitor(&m_Recorder);
  WriteDisk("Maps/m.lua", "m");
  std::filesystem::create_directories(m_Dir / "Maps" / "new");
  PollChangeNotifications(0xFFFFFFFFu);
  WriteDisk("Maps/new/n.lua", "n");
  Deliver();
  EXPECT_TRUE(Has(m_Recorder.all, "t/Maps\\m.lua", FS::CHANGE_CREATED));
  EXPECT_TRUE(Has(m_Recorder.all, "t/Maps/m.lua", FS::CHANGE_CREATED));
  EXPECT_TRUE(Has(m_Recorder.all, "t/Maps\\new\\n.lua", FS::CHANGE_CREATED));
  EXPECT_TRUE(Has(m_Recorder.all, "t/Maps/new\\n.lua", FS::CHANGE_CREATED));
  // Two files under two names each make four entries; creating the folder "new" adds none.
  EXPECT_EQ(m_Recorder.all.size(), 4u);
}
