// The undo queue: limit, redo side, dirty flags.
#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace {

// Records its calls and its destruction into a shared log.
class QueueLogOp final : public EDIT::IEditOp, public Corvel::CRefCounted
{
public:
  // By default an operation dirties every bit; a test passes a mask of its own only where the
  // dirty flags matter.
  QueueLogOp(int nId, std::vector<int>& log, uint32_t uMask = 0xFFFFFFFFu) : m_nId(nId), m_Log(log), m_uMask(uMask) {}
  // The log tells three events apart by value: for operation 3, -3 is its destruction, 1003 a redo
  // and 2003 an undo.
  ~QueueLogOp() override { m_Log.push_back(-m_nId); }
  void Redo(Pelgin::Realm*) override { m_Log.push_back(1000 + m_nId); }
  void Undo(Pelgin::Realm*) override { m_Log.push_back(2000 + m_nId); }
  uint32_t GetDirtyMask() override { return m_uMask; }

private:
  int m_nId;
  std::vector<int>& m_Log;
  uint32_t m_uMask;
};

class UndoQueueTest : public ::testing::Test
{
protected:
  // Developer is a process-wide setting that the limit test leaves true, so it is put back for the
  // tests that follow.
  void TearDown() override { Pelgin::Var::config::Developer.Set(false); }
  void Push(int nId, uint32_t uMask = 0xFFFFFFFFu) { m_Queue.Push(EDIT::EditOpPtr(new QueueLogOp(nId, m_Log, uMask))); }

  std::vector<int> m_Log;  // outlives the queue, whose entries log their end
  EDIT::UndoQueue m_Queue;
};

TEST_F(UndoQueueTest, LimitKeepsFiftyUnlessDeveloper)
{
  for (bool bDeveloper : {false, true}) {
    SCOPED_TRACE(bDeveloper);
    Pelgin::Var::config::Developer.Set(bDeveloper);
    std::vector<int> log;
    EDIT::UndoQueue queue;
    for (int i = 1; i <= 51; ++i)
      queue.Push(EDIT::EditOpPtr(new QueueLogOp(i, log)));
    // The 51st push goes one over the limit, so operation 1, the oldest, is destroyed and logs -1.
    EXPECT_EQ(queue.GetUndoCount(), bDeveloper ? 51u : 50u);
    EXPECT_EQ(log, bDeveloper ? std::vector<int>{} : std::vector<int>{-1});
  }
}

TEST_F(UndoQueueTest, PushAfterUndosReleasesRedoNewestFirst)
{
  Push(1);
  Push(2);
  Push(3);
  m_Queue.Undo();
  m_Queue.Undo();
  Push(4);
  // The undos run 3, then 2. Push(4) then drops the redo side starting with 2, the operation
  // undone last.
  EXPECT_EQ(m_Log, (std::vector<int>{2003, 2002, -2, -3}));
  m_Queue.Redo();
  // With the redo side gone, Redo() does nothing and logs nothing; operations 1 and 4 remain.
  EXPECT_EQ(m_Log.size(), 4u);
  EXPECT_EQ(m_Queue.GetUndoCount(), 2u);
}

TEST_F(UndoQueueTest, RedoIgnoresLimitUntilNextPush)
{
  for (int i = 1; i <= 50; ++i)
    Push(i);
  m_Queue.Undo();
  m_Queue.Redo();
  EXPECT_EQ(m_Queue.GetUndoCount(), 50u);
  Push(51);
  EXPECT_EQ(m_Queue.GetUndoCount(), 50u);
  // Undo and redo went from 50 to 49 and back without a loss; only the push of 51 releases
  // operation 1.
  EXPECT_EQ(m_Log.back(), -1);
}

TEST_F(UndoQueueTest, DirtyFlagsCollectMasks)
{
  // On an empty queue both calls must do nothing and leave the flags at 0.
  m_Queue.Undo();
  m_Queue.Redo();
  EXPECT_EQ(m_Queue.GetDirtyFlag(), 0u);
  Push(1, 0);
  EXPECT_EQ(m_Queue.GetDirtyFlag(), 0u);  // a selection-like change
  Push(2, 0x5);
  m_Queue.ClearDirtyFlag(0x4);
  EXPECT_EQ(m_Queue.GetDirtyFlag(), 0x1u);
  m_Queue.Undo();
  // Undoing changes the map as much as pushing does, so the mask 0x5 is merged in again and bit
  // 0x4, cleared above, returns.
  EXPECT_EQ(m_Queue.GetDirtyFlag(), 0x5u);
  m_Queue.ClearDirtyFlag(0);
  EXPECT_EQ(m_Queue.GetDirtyFlag(), 0x5u);
}

} // namespace
