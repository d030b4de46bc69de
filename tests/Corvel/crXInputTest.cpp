// The game-pad service over a fake controller library.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Corvel/core/crXInput.h"
#include "Corvel/os/osPad.h"
#include "common/testFakePads.h"

namespace {

using namespace Corvel;

using Test::FakePads;

// Drives the pad service by hand: a test puts a state into m_Shared, PollPass takes it in, Update
// makes it the current frame, and the getters read that frame. The GetLatest getters answer from
// the newest state, the plain ones from what accumulated since the last Update. Passing false to
// the constructor leaves polling to the test; one test passes true to have a thread do it.
class XInputTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_pPads = new CXInput(std::make_unique<FakePads>(&m_Shared), false);
    m_pPads->Start();
  }
  // The setting is global, so a test that switches vibration off must not leave it off for the
  // next one.
  void TearDown() override { SetVibrationSetting(1); }

  // Sets pad 0 to a new state and lets the service poll it.
  void Feed(uint16_t uButtons, uint8_t uLeftTrigger, int16_t nLX, int16_t nLY)
  {
    m_Shared.Next(0, uButtons, uLeftTrigger, nLX, nLY);
    m_pPads->PollPass(false);
  }

  // Declared before m_pPads so that it is destroyed after it: the fake library inside the service
  // keeps a pointer to this object.
  FakePads::Shared m_Shared;
  RCPtr<CXInput> m_pPads;
};

TEST_F(XInputTest, DeadZonesAndTriggerThreshold)
{
  struct Case { uint8_t uTrigger; int16_t nX, nY; uint8_t uTriggerOut; int32_t nXOut, nYOut; };
  // The limits themselves pass: trigger 30 and stick 11849 are kept, 29 and 11848 read as zero.
  // The stick is judged by axis, not by length: (11000, -11000) is about 15556 long yet reads
  // zero, as neither axis reaches 11849. One axis that does is enough to keep both, so (-11849,
  // 100) keeps its 100.
  const Case cases[] = {
      {29, 11000, -11000, 0, 0, 0},
      {30, 11849, 0, 30, 11849, 0},
      {255, -11848, 11848, 255, 0, 0},
      {31, -11849, 100, 31, -11849, 100},
  };
  for (const Case& c : cases) {
    Feed(0, c.uTrigger, c.nX, c.nY);
    m_pPads->Update(0);
    EXPECT_EQ(m_pPads->GetLatestLeftTrigger(0), c.uTriggerOut);
    Point stick = m_pPads->GetLatestLeftStick(0);
    EXPECT_EQ(stick.x, c.nXOut);
    EXPECT_EQ(stick.y, c.nYOut);
    EXPECT_EQ(stick.z, InvalidZ);
  }
}

TEST_F(XInputTest, AccumulatesBetweenUpdates)
{
  Feed(OS::PadA, 40, 20000, 0);
  Feed(0, 100, 0, 20000);
  Feed(0, 50, 0, 0);
  // Three states fall into one frame. The trigger saw 40, 100 and 50, so the frame reports the
  // peak 100 and the latest 50. Button A was released before the frame, yet still counts as down
  // in it, so a short press is not missed.
  EXPECT_TRUE(m_pPads->Update(0));
  EXPECT_TRUE(m_pPads->IsButtonDown(0, OS::PadA));
  EXPECT_FALSE(m_pPads->IsButtonHeld(0, OS::PadA));
  EXPECT_EQ(m_pPads->GetLeftTrigger(0), 100);
  EXPECT_EQ(m_pPads->GetLatestLeftTrigger(0), 50);
  EXPECT_EQ(m_pPads->GetLeftStick(0).x, 20000);  // equal lengths keep the earlier one
  EXPECT_EQ(m_pPads->GetLeftStick(0).y, 0);

  // Nothing new: the next frame sees the raw state, not the old accumulation.
  EXPECT_FALSE(m_pPads->Update(0));
  EXPECT_FALSE(m_pPads->IsButtonDown(0, OS::PadA));
  EXPECT_EQ(m_pPads->GetLeftTrigger(0), 50);

  Feed(OS::PadB, 0, 0, 0);
  EXPECT_TRUE(m_pPads->Update(0));
  EXPECT_TRUE(m_pPads->IsButtonHeld(0, OS::PadB));
  EXPECT_FALSE(m_pPads->IsButtonDown(0, OS::PadA));
}

TEST_F(XInputTest, UnpluggingAndOtherPads)
{
  Feed(OS::PadX, 0, 0, 0);
  m_pPads->Update(0);
  EXPECT_TRUE(m_pPads->IsConnected(0));
  EXPECT_FALSE(m_pPads->Update(0));
  {
    std::lock_guard<std::mutex> g(m_Shared.lock);
    m_Shared.connected[0] = false;
  }
  m_pPads->PollPass(true);
  EXPECT_FALSE(m_pPads->IsConnected(0));
  // Losing the pad counts as news, so Update returns true once more and the held button is
  // dropped.
  EXPECT_TRUE(m_pPads->Update(0));
  EXPECT_EQ(m_pPads->GetLatestState(0), XInputDisconnected());
  EXPECT_FALSE(m_pPads->IsButtonHeld(0, OS::PadX));
  EXPECT_EQ(m_pPads->GetLatestLeftStick(0).x, 0);

  // Pads are numbered 0 to 3, so 4 is the first index out of range; it answers false or null
  // instead of failing.
  EXPECT_FALSE(m_pPads->IsConnected(4));
  EXPECT_EQ(m_pPads->GetState(4), nullptr);
  EXPECT_FALSE(m_pPads->IsEnabled(4));
  m_pPads->SetEnabled(1, false);
  EXPECT_FALSE(m_pPads->IsEnabled(1));
  EXPECT_EQ(m_pPads->GetPadCount(), 4u);
  EXPECT_EQ(m_pPads->GetTriggerThreshold(), 30);
  EXPECT_EQ(m_pPads->GetLeftStickDeadZone(), 11849);
  EXPECT_EQ(m_pPads->GetRightStickDeadZone(), 12689);
}

TEST_F(XInputTest, VibrationFollowsTheSetting)
{
  m_pPads->SetVibration(0, 1000, 2000);
  EXPECT_EQ(m_Shared.nVibrations, 1);
  EXPECT_EQ(m_Shared.uRightMotor, 2000);
  SetVibrationSetting(0);
  m_pPads->SetVibration(0, 5, 5);
  m_pPads->SetVibration(7, 5, 5);
  EXPECT_EQ(m_Shared.nVibrations, 1);
}

TEST(XInput, WithoutLibraryEverythingReadsZero)
{
  FakePads::Shared shared;
  shared.bLoadable = false;
  RCPtr<CXInput> pPads(new CXInput(std::make_unique<FakePads>(&shared), false));
  pPads->Start();
  EXPECT_EQ(pPads->GetPadCount(), 0u);
  EXPECT_FALSE(pPads->IsConnected(0));
  EXPECT_FALSE(pPads->Update(0));
  // With no library there are no pads, so even index 0 gets null, not the disconnected state an
  // unplugged pad gives.
  EXPECT_EQ(pPads->GetLatestState(0), nullptr);
  EXPECT_EQ(pPads->GetLeftTrigger(0), 0);
  EXPECT_EQ(pPads->GetRightStick(0).z, InvalidZ);
}

TEST(XInput, PollingThreadDeliversAndStops)
{
  FakePads::Shared shared;
  // Filled before Start, because the polling thread may read it at once.
  shared.state[0].uPacket = 1;
  shared.state[0].uButtons = OS::PadY;
  RCPtr<CXInput> pPads(new CXInput(std::make_unique<FakePads>(&shared), true));
  pPads->Start();
  // The first pass polls every pad; wait for it without a time limit of our own.
  while (!pPads->Update(0))
    std::this_thread::yield();
  EXPECT_TRUE(pPads->IsButtonHeld(0, OS::PadY));
  pPads->Stop();
  // Read without a lock, which relies on Stop having ended the thread and unloaded the library
  // before it returns.
  EXPECT_FALSE(shared.bLoaded);
}

TEST(XInput, SettingOffCreatesNoService)
{
  SetXInputSetting(0);
  // Drops a service that may already exist, so that the null below shows what CreateXInput did
  // with the setting off.
  ReleaseXInput();
  CreateXInput();
  EXPECT_EQ(GetXInput().Get(), nullptr);
  SetXInputSetting(1);
}

TEST(XInput, AxesScaleToTheControllerRanges)
{
  EXPECT_EQ(OS::ScalePadTrigger(0), 0);
  EXPECT_EQ(OS::ScalePadTrigger(32767), 255);
  EXPECT_EQ(OS::ScalePadTrigger(-5), 0);
  // The lowest value is cut to -32767 so that inverting it fits: 32768 would overflow 16 bits.
  EXPECT_EQ(OS::ScalePadStick(-32768, false), -32767);
  EXPECT_EQ(OS::ScalePadStick(-32768, true), 32767);
  EXPECT_EQ(OS::ScalePadStick(1000, true), -1000);
}

} // namespace
