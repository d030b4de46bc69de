// Animation resources and the model file reader over engine blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Corvel/core/crTiming.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnReader.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "common/testBlocks.h"
#include "common/testLogCapture.h"
#include "common/testModels.h"

namespace {

using namespace Vistra;
using namespace Vistra::Test;

// One animation whose root track "GrannyRootBone_Main" moves along x.
vmdl::Build::File RootMotionFile(float fDuration, const char* pRootName, vmdl::CurveKind kind,
                                 std::vector<float> xs)
{
  vmdl::Build::File f = ChainFile(2);
  f.Skeletons[0] = ChainSkeleton(2, pRootName);
  vmdl::Build::Animation& a = f.Animations[0];
  // Built after the skeleton is replaced, so that the tracks are made from the renamed root.
  a = BendAnimation(f.Skeletons[0], "Chain", fDuration);
  std::vector<float> times, values;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Knots are spread evenly from 0 to the duration, so xs needs at least two values; a single
    // one would divide by zero.
    times.push_back(fDuration * float(i) / float(xs.size() - 1));
    // The curve has three components per knot; y and z stay 0, so any motion found on them is an
    // error.
    values.insert(values.end(), {xs[i], 0, 0});
  }
  a.TrackGroups[0].Tracks[0].Position = vmdl::Build::Curve{kind, 3, times, values};
  return f;
}

TEST(GrannyAnim, DurationIsCutToWholeMillisecondsInTheData)
{
  // The image is declared before the animation and so outlives it, as an animation loaded in place
  // needs its bytes to stay.
  Image img(vmdl::Build::WriteImage(RootMotionFile(1.2345f, "GrannyRootBone", vmdl::CurveKind::Linear, {0, 1})));
  Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
  ASSERT_TRUE(anim->LoadInplace(img.Data(), img.Size));
  // 1.2345 s is 1234.5 ms, and the half millisecond is dropped.
  EXPECT_EQ(anim->GetDuration(), 1234);
  EXPECT_FLOAT_EQ(anim->GetAnimation()->Duration, 1.234f);
  EXPECT_EQ(anim->GetType(), 50);
  ASSERT_NE(anim->GetModel(), nullptr);
  // The image itself holds the cut duration.
  vmdl::File* pAgain = vmdl::Rebase(img.Data(), img.Size);
  ASSERT_NE(pAgain, nullptr);
  EXPECT_EQ(vmdl::GetFileInfo(pAgain)->Animations[0].Duration, 1.234f);
  vmdl::FreeFile(pAgain);
  // The hook is shared by the whole process and other tests may load animations too, so its count
  // is checked from below.
  Corvel::TimingHook* pHook = Corvel::FindTimingHook("GrannyAnim :: LoadInplace");
  ASSERT_NE(pHook, nullptr);
  EXPECT_GE(pHook->uCalls.load(), 1u);
}

TEST(GrannyAnim, RootMotionFromTheRootTrack)
{
  struct Case
  {
    const char* pRoot;
    vmdl::CurveKind kind;
    std::vector<float> xs;
    int32_t nTime, nDelta, nExpectedX;
  };
  // Times are in ms and the expected motion in cm: 0.123 m gives 12.3, cut to 12. At 1.6 m/s, 400
  // ms give 0.64 m, or 64. For the keyframed curve 0.4 + 0.49 stays at knot 0 and moves nothing,
  // while 0.6 + 0.49 reaches knot 1 and gives the full 30.
  const Case cases[] = {
    {"GrannyRootBone_Main", vmdl::CurveKind::Linear, {0, 0.123f}, 0, 1000, 12},
    {"grannyrootbone", vmdl::CurveKind::Linear, {0.123f, 0}, 0, 1000, -12},
    {"Pelvis", vmdl::CurveKind::Linear, {0, 0.5f}, 0, 1000, 0},  // no root track
    {"GrannyRootBone", vmdl::CurveKind::Linear, {0, 1.6f}, 200, 400, 64},  // 1.6 m over 1 s
    // A keyframed curve takes knot floor(t / duration + 0.49).
    {"GrannyRootBone", vmdl::CurveKind::Keyframed, {0, 0.3f}, 0, 400, 0},
    {"GrannyRootBone", vmdl::CurveKind::Keyframed, {0, 0.3f}, 0, 600, 30},
  };
  for (const Case& c : cases) {
    Image img(vmdl::Build::WriteImage(RootMotionFile(1.0f, c.pRoot, c.kind, c.xs)));
    Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
    ASSERT_TRUE(anim->LoadInplace(img.Data(), img.Size));
    // The root track is found by the start of its name, ignoring case: a suffix such as _Main is
    // accepted, and Pelvis gives no track and no motion.
    EXPECT_EQ(anim->GetRootTrack() != nullptr, std::string(c.pRoot) != "Pelvis");
    Corvel::Point p;
    anim->GetRootMotion(p, c.nTime, c.nDelta);
    EXPECT_EQ(p.x, c.nExpectedX) << c.pRoot << " " << c.nDelta;
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
  }
}

TEST(GrannyAnim, SeveralAnimationsLoadTheFirstAndSayItOnce)
{
  Corvel::Test::ScopedLogCapture log;
  vmdl::Build::File f = ChainFile(2);
  f.Animations.push_back(f.Animations[0]);
  f.Animations.push_back(f.Animations[0]);
  // Changed after the copies were made, so 500 ms belongs to the first animation alone and tells
  // which one was loaded.
  f.Animations[0].Duration = 0.5f;
  Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
  ASSERT_TRUE(anim->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), "three.a.gr2"));
  EXPECT_EQ(anim->GetDuration(), 500);
  EXPECT_EQ(log.Count("GrannyAnim::Load: Multiple or zero animations found in three.a.gr2"), 1u);
  // A file without animations fails without a message.
  f.Animations.clear();
  // The same object is loaded again on purpose: a failed load must also drop the animation it held
  // before.
  EXPECT_FALSE(anim->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), "none.a.gr2"));
  EXPECT_EQ(log.Count("none.a.gr2"), 0u);
  EXPECT_EQ(anim->GetAnimation(), nullptr);
}

// A block whose reads fail past its first bytes.
class BrokenBlock : public Corvel::IBlock, public Corvel::CRefCounted
{
public:
  explicit BrokenBlock(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
  Corvel::ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override
  {
    // A read that ends beyond byte 64 fails with a category string; null means success.
    if (uOffset + uSize > 64)
      return "Block Error";
    std::memcpy(pDest, m_Bytes.data() + uOffset, uSize);
    return nullptr;
  }
  Corvel::ErrorCategory Write(uint32_t, const void*, uint32_t) override { return "Block Error"; }
  // The full size is reported, so the reader cannot refuse the block for its length and meets the
  // failure while reading.
  uint32_t GetSize() override { return uint32_t(m_Bytes.size()); }
  Corvel::ErrorCategory SetSize(uint32_t) override { return "Block Error"; }
  Corvel::ErrorCategory Flush() override { return nullptr; }

private:
  std::vector<uint8_t> m_Bytes;
};

TEST(GrannyReader, RefusesTruncatedFilesAndFailedReads)
{
  std::vector<uint8_t> bytes = vmdl::Build::WriteImage(ChainFile(3));
  std::string error;
  vmdl::File* pFile = ReadModelFile(Corvel::Test::MemOf(bytes), &error);
  ASSERT_NE(pFile, nullptr) << error;
  vmdl::FreeFile(pFile);
  // One missing byte at the end must be enough for a refusal.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(ReadModelFile(Corvel::Test::MemOf(cut), &error), nullptr);
  EXPECT_EQ(ReadModelFile(Corvel::RCPtr<Corvel::IBlock>(new BrokenBlock(bytes)), &error), nullptr);
  // Failed reads must take their thread off the reader's list just as successful ones do.
  EXPECT_EQ(GrannyReader::RegisteredThreads(), 0u);
}

TEST(GrannyReader, TwoThreadsLoadTwoModelsAtOnce)
{
  // Different names and bone counts make it visible if one thread's load picks up data of the
  // other.
  vmdl::Build::File a = ChainFile(3), b = ChainFile(5);
  a.Models[0].Name = "Alpha";
  b.Models[0].Name = "Beta";
  std::vector<uint8_t> bytesA = vmdl::Build::WriteImage(a), bytesB = vmdl::Build::WriteImage(b);
  // Both threads add to this counter, hence the atomic; it is judged after both have joined.
  std::atomic<int> nWrong{0};
  auto load = [&](const std::vector<uint8_t>& bytes, const char* pName, size_t nBones) {
    for (int i = 0; i < 50; ++i) {
      vmdl::File* pFile = ReadModelFile(Corvel::Test::MemOf(bytes));
      const vmdl::FileInfo* pInfo = vmdl::GetFileInfo(pFile);
      // The null test comes first, so a failed load counts as wrong without its models being read.
      if (!pInfo || std::string(pInfo->Models[0].Name) != pName || pInfo->Models[0].pSkeleton->Bones.size() != nBones)
        ++nWrong;
      vmdl::FreeFile(pFile);
    }
  };
  // std::thread copies its arguments, so std::cref hands over the vectors by reference; they
  // outlive both joins.
  std::thread t1(load, std::cref(bytesA), "Alpha", 3), t2(load, std::cref(bytesB), "Beta", 5);
  t1.join();
  t2.join();
  EXPECT_EQ(nWrong.load(), 0);
  EXPECT_EQ(GrannyReader::RegisteredThreads(), 0u);
}

} // namespace
