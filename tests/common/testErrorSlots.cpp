// Each test starts with free error slots: the slots are claimed for a thread's
// life, and a whole test binary run in one process starts hundreds of threads.
#include <gtest/gtest.h>

#include "Corvel/core/crError.h"

namespace {

class ClearErrorSlotsBetweenTests : public ::testing::EmptyTestEventListener
{
  void OnTestStart(const ::testing::TestInfo&) override { Corvel::ClearErrorSlots(); }
};

const bool s_bInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearErrorSlotsBetweenTests());
  return true;
}();

} // namespace
