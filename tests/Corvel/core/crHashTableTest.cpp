// The intrusive hash table and the progressive-load vector.
#include "Corvel/core/crHashTable.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crProgressiveLoad.h"
#include "Corvel/core/crText.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {
namespace {

// Runs CHashTable over records that carry their own link and key, and the progressive-load vector
// over jobs that log their calls. The table reaches pNext and szKey through byte offsets, so
// SetOffsets comes before the first Insert. Linked records must stay at their address, unless
// Rebase is told how far they moved.
struct Record
{
  int nValue;
  Record* pNext;
  char szKey[16];
};

uint32_t HashKey(const void* pKey, uint32_t uBuckets)
{
  const char* p = static_cast<const char*>(pKey);
  return SuperFastHash(p, uint32_t(strlen(p))) % uBuckets;
}

int CompareKey(const void* pKey, const void* pElementKey)
{
  return strcmp(static_cast<const char*>(pKey), static_cast<const char*>(pElementKey));
}

class HashTableTest : public ::testing::Test
{
protected:
  // Six records in four buckets put at least two in one chain, so the tests follow links as well
  // as buckets.
  HashTableTest() : m_Table(4, &HashKey, &CompareKey)
  {
    m_Table.SetOffsets(offsetof(Record, pNext), offsetof(Record, szKey));
    // The records belong to m_Records, so the table gets no function to destroy them with.
    m_Table.SetDestroy(nullptr, nullptr);
  }
  // The returned pointer holds until m_Records reallocates, so a test reserves room before its
  // first call. A key has at most 15 characters plus the terminator.
  Record* Make(const char* pKey, int nValue)
  {
    m_Records.push_back(Record{nValue, nullptr, {}});
    strcpy(m_Records.back().szKey, pKey);
    return &m_Records.back();
  }

  // Declared before m_Table, so the table is destroyed first, while the records still exist.
  std::vector<Record> m_Records = std::vector<Record>();
  CHashTable m_Table;
};

TEST_F(HashTableTest, LaterEqualKeyShadowsEarlier)
{
  m_Records.reserve(16);
  Record* pFirst = Make("alpha", 1);
  Record* pSecond = Make("alpha", 2);
  for (const char* pKey : {"beta", "gamma", "delta", "epsilon"})
    m_Table.Insert(Make(pKey, 0));
  m_Table.Insert(pFirst);
  m_Table.Insert(pSecond);
  EXPECT_EQ(m_Table.GetCount(), 6u);
  EXPECT_EQ(m_Table.Find("alpha"), pSecond);
  // Remove takes the element, not its key: the newer alpha goes and the older one shows again.
  EXPECT_EQ(m_Table.Remove(pSecond), nullptr);
  EXPECT_EQ(m_Table.Find("alpha"), pFirst);
  EXPECT_EQ(m_Table.GetCount(), 5u);

  Record* pMissing = Make("zeta", 9);
  EXPECT_EQ(m_Table.Remove(pMissing), Err::IniError);
  EXPECT_EQ(m_Table.GetCount(), 5u);

  void** ppLink = nullptr;
  EXPECT_EQ(m_Table.Find("zeta", &ppLink), nullptr);
  ASSERT_NE(ppLink, nullptr);
  EXPECT_EQ(*ppLink, nullptr);  // the chain's closing link: insert there
  EXPECT_EQ(static_cast<Record*>(m_Table.Find("gamma", &ppLink))->nValue, 0);
  EXPECT_EQ(static_cast<Record*>(*ppLink)->szKey, std::string("gamma"));
}

TEST_F(HashTableTest, RebaseFollowsMovedRecords)
{
  m_Records.reserve(8);
  for (int i = 0; i < 6; ++i)
    m_Table.Insert(Make(("k" + std::to_string(i)).c_str(), i));
  std::vector<Record> moved(m_Records);  // all records move together
  // The copied pNext values still point into the old array; one distance in bytes corrects them
  // all.
  m_Table.Rebase(reinterpret_cast<char*>(moved.data()) - reinterpret_cast<char*>(m_Records.data()));
  // Blanking the old records makes a link left on them show up as -1 or a cut chain.
  m_Records.assign(m_Records.size(), Record{-1, nullptr, {}});
  for (int i = 0; i < 6; ++i)
  {
    Record* p = static_cast<Record*>(m_Table.Find(("k" + std::to_string(i)).c_str()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nValue, i);
    EXPECT_GE(p, moved.data());
  }
  // The local vector dies before the fixture's table, so the links are dropped first.
  m_Table.Clear();
}

TEST(HashTable, ClearDestroysEachElementOnce)
{
  CHashTable table(8, &HashKey, &CompareKey);
  table.SetOffsets(offsetof(Record, pNext), offsetof(Record, szKey));
  table.SetContext(GetStdAllocator());
  for (int i = 0; i < 20; ++i)
  {
    auto* p = static_cast<Record*>(GetStdAllocator()->Alloc(sizeof(Record)));
    *p = Record{i, nullptr, {}};
    // Twenty records share seven keys: r0 to r5 come three times, r6 twice.
    snprintf(p->szKey, sizeof(p->szKey), "r%d", i % 7);
    table.Insert(p);
  }
  table.Clear();  // the leak checker sees any element left behind
  EXPECT_EQ(table.GetCount(), 0u);
  EXPECT_EQ(table.Find("r1"), nullptr);

  int nDestroyed = 0;
  Record kept[2] = {{1, nullptr, "kept"}, {2, nullptr, "kept"}};
  // These records are on the stack, so the function counts instead of freeing.
  table.SetDestroy([](void*, void* pCount) { ++*static_cast<int*>(pCount); }, &nDestroyed);
  table.Insert(&kept[0]);
  table.Insert(&kept[1]);
  table.Clear();
  EXPECT_EQ(nDestroyed, 2);
}

class CountingJob : public IProgressiveLoad
{
public:
  CountingJob(std::string* pLog, char cName, int nSteps) : m_pLog(pLog), m_cName(cName), m_nLeft(nSteps) {}
  void Begin() override { *m_pLog += std::string("B") + m_cName; }
  bool Step() override
  {
    *m_pLog += std::string("S") + m_cName;
    // A failing step is counted too, so m_bFail changes the result of Step but not when IsDone
    // turns true.
    --m_nLeft;
    return !m_bFail;
  }
  bool IsDone() override { return m_nLeft <= 0; }
  void End() override { *m_pLog += std::string("E") + m_cName; }
  bool m_bFail = false;

private:
  std::string* m_pLog;
  char m_cName;
  int m_nLeft;
};

TEST(ProgressiveLoad, RunsJobsInTurn)
{
  std::string log;
  CountingJob a(&log, 'a', 1), b(&log, 'b', 1);
  std::vector<IProgressiveLoad*> jobs{&a, &b};
  std::unique_ptr<IProgressiveLoad> pVector(CreateProgressiveLoadVector(&jobs));
  pVector->Begin();
  int nSteps = 0;
  while (!pVector->IsDone())
  {
    EXPECT_TRUE(pVector->Step());
    ++nSteps;
  }
  pVector->End();
  // Two one-step jobs take four calls of the vector's Step, so its calls do not map one to one to
  // job steps.
  EXPECT_EQ(nSteps, 4);
  EXPECT_EQ(log, "BaSaEaBbSbEb");

  std::vector<IProgressiveLoad*> none;
  CProgressiveLoadVector empty(&none);
  empty.Begin();
  EXPECT_TRUE(empty.IsDone());
  empty.End();
}

TEST(ProgressiveLoad, FailedStepStaysOnItsJob)
{
  std::string log;
  CountingJob a(&log, 'a', 3);
  a.m_bFail = true;
  std::vector<IProgressiveLoad*> jobs{&a};
  CProgressiveLoadVector vector(&jobs);
  vector.Begin();
  EXPECT_FALSE(vector.Step());
  EXPECT_FALSE(vector.IsDone());
  vector.End();  // stopped early: the current job is ended
  EXPECT_EQ(log, "BaSaEa");
}

} // namespace
} // namespace Corvel
