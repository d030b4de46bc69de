// The statistics pathfinder: buckets, forwarding, its report and its save form.
#include "Pelgin/pf/pfStats.h"

#include <gtest/gtest.h>

#include <memory>

#include "Pelgin/pf/pfStraightLine.h"
#include "common/testBlocks.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Checks that a statistics pathfinder counts requests by distance and hands them to the pathfinder
// it wraps. Bucket 0 holds lengths below 10 and bucket k holds 10 * 2^(k-1) up to just under 10 *
// 2^k, so 1000 falls in 640..1279, bucket 7. The same numbers return in the later tests, where a
// request's distance decides which histogram entry must have grown, first live and then after a
// save and a load.
TEST(StatsPathfinder, BucketsDoubleInWidth)
{
  const uint32_t cases[][2] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {39, 2}, {40, 3}, {1000, 7}, {0xffffffff, 29}};
  for (const auto& c : cases)
    EXPECT_EQ(Pelgin::StatsPathfinder::BucketOf(c[0]), c[1]) << c[0];
}

TEST(StatsPathfinder, CountsRequestsAndForwardsThem)
{
  Pelgin::StatsPathfinder stats(new Pelgin::StraightLinePF());
  const Point from(0, 0, InvalidZ), far(200, 0, InvalidZ), near(3, 4, InvalidZ);
  // The straight-line pathfinder answers the range form with nothing; the
  // request still counts.
  EXPECT_EQ(stats.FindPath(from, far, 0, 0, 0, 0, 50), nullptr);
  // Near lies 5 away (3-4-5), so it counts in bucket 0, while far at 200 counts in bucket 5
  // (160..319). The histogram therefore has six entries, ending at the highest bucket used.
  std::unique_ptr<Pelgin::IPath> path(stats.FindPath(from, &near, &near + 1, 0, 0));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPoint(1), near);
  delete stats.FindPath(nullptr, from, &far, &far);  // an empty range counts nothing
  EXPECT_EQ(stats.GetHistogram(), (std::vector<uint32_t>{1, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(stats.IsAcceptableDestination(from, nullptr, 0, 0));
}

TEST(StatsPathfinder, SaveFormKeepsInnerAndCountsAndRefusesLongHistograms)
{
  auto block = Corvel::Test::NewMem();
  {
    Pelgin::StatsPathfinder stats(new Pelgin::StraightLinePF());
    const Point from(0, 0, InvalidZ), to(1000, 0, InvalidZ);
    delete stats.FindPath(from, to, 0, 0, 0, 0, 50);
    Corvel::RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, block);
    Corvel::IPersistent* pObject = &stats;
    ASSERT_EQ(writer->PersistObject(pObject), nullptr);
  }
  std::vector<uint8_t> bytes = Corvel::Test::Bytes(block.Get());
  {
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(bytes));
    Corvel::IPersistent* pObject = nullptr;
    ASSERT_EQ(reader->PersistObject(pObject), nullptr);
    // Takes ownership of the object the reader made; pStats and the inner pathfinder are only
    // looked at through it.
    std::unique_ptr<Corvel::IPersistent> pRead(pObject);
    auto* pStats = dynamic_cast<Pelgin::StatsPathfinder*>(pObject);
    ASSERT_NE(pStats, nullptr);
    EXPECT_NE(dynamic_cast<Pelgin::StraightLinePF*>(pStats->GetInner()), nullptr);
    EXPECT_EQ(pStats->GetHistogram().size(), 8u);
    EXPECT_EQ(pStats->GetHistogram()[7], 1u);
  }
  // The count sits in the last 4 + 8 * 4 bytes' first word.
  size_t uCountAt = bytes.size() - 4 - 8 * 4;
  // Two overwritten bytes make the count at least 65535 in either byte order, while only eight
  // counters follow it, so the reader must report an error.
  bytes[uCountAt] = 0xff;
  bytes[uCountAt + 1] = 0xff;
  Corvel::RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(bytes));
  Corvel::IPersistent* pObject = nullptr;
  EXPECT_NE(reader->PersistObject(pObject), nullptr);
  // The failed read may have left an object behind or none; deleting null does nothing.
  delete pObject;
}

} // namespace
