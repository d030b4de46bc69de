// The scripts' table "XInput" over the game-pad service with fake pads.
#include "Pelgin/app/appXInputLua.h"

#include <gtest/gtest.h>

#include "Corvel/core/crXInput.h"
#include "common/testFakePads.h"
#include "common/testScriptEval.h"

namespace {

// Runs script code against the game-pad service, whose fake pads take their state from m_Shared: a
// test changes that state, has the service poll it and reads the outcome through Eval. Each test
// calls Install itself, so one can first try the functions with no service set.
class ScriptPads : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    EngineScriptTest::SetUp();
    Pelgin::RegisterXInputFunctions(L);
  }
  void TearDown() override
  {
    // The service and the vibration setting are not part of the fixture, so they are put back
    // here; a later test may expect to start without a service.
    Corvel::SetXInput(nullptr);
    Corvel::SetVibrationSetting(1);
    EngineScriptTest::TearDown();
  }
  void Install()
  {
    m_pPads = new Corvel::CXInput(std::make_unique<Corvel::Test::FakePads>(&m_Shared), false);
    m_pPads->Start();
    Corvel::SetXInput(m_pPads.Get());
  }
  // Sets the pad's next state and lets the service read it.
  void Feed(uint32_t uPad, uint16_t uButtons, uint8_t uLeftTrigger, int16_t nLeftX, int16_t nLeftY)
  {
    m_Shared.Next(uPad, uButtons, uLeftTrigger, nLeftX, nLeftY);
    m_pPads->PollPad(uPad);
  }

  // Declared before m_pPads and so destroyed after it, since the fake pads are given its address.
  Corvel::Test::FakePads::Shared m_Shared;
  Corvel::RCPtr<Corvel::CXInput> m_pPads;
};

// Buttons present, then triggers and sticks of one state table.
const char* const kDescribe =
    "function describe(t) if type(t) ~= 'table' then return tostring(t) end "
    "local s = '' for _, b in ipairs{'Left', 'Right', 'Up', 'Down', 'A', 'B', 'X', 'Y', 'Start', 'Back'} do "
    "if t[b] ~= nil then s = s .. b .. '=' .. tostring(t[b]) .. ' ' end end "
    "return s .. t.LeftTrigger .. ' ' .. t.RightTrigger .. ' ' .. t.LeftThumb:x() .. ',' .. t.LeftThumb:y() end ";

TEST_F(ScriptPads, WithoutAServiceEverythingAnswersNo)
{
  EXPECT_EQ(Eval("XInput.IsEnabled(), XInput.MaxControllers(), XInput.IsControllerConnected(0)"), "false, 0, false");
  // Counting with select tells an empty answer from a nil: both calls return nothing at all.
  EXPECT_EQ(Eval("select('#', XInput.SetRumble(0, 1000, 1000)), select('#', XInput.__GetState(0))"), "0, 0");
  m_Shared.bLoadable = false;
  Install();
  EXPECT_EQ(Eval("XInput.IsEnabled(), XInput.MaxControllers(), select('#', XInput.__GetState(0))"), "true, 0, 0");
}

TEST_F(ScriptPads, ConnectionAndRumble)
{
  Install();
  EXPECT_EQ(Eval("XInput.MaxControllers(), XInput.IsControllerConnected(0), XInput.IsControllerConnected(4), "
                 "XInput.IsControllerConnected(-1)"),
            "4, true, false, false");
  // Strengths wrap to 16 bits instead of being clamped: 70000 - 65536 = 4464, and -1 becomes
  // 65535.
  Run("XInput.SetRumble(0, 70000, -1)");
  EXPECT_EQ(m_Shared.uLeftMotor, 4464);
  EXPECT_EQ(m_Shared.uRightMotor, 65535);
  EXPECT_EQ(Eval("XInput.SetRumble(0, 1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SetRumble: Invalid number of arguments - 3 expected, got 2"),
            std::string::npos);
  Corvel::SetVibrationSetting(0);
  Run("XInput.SetRumble(0, 5, 5) XInput.SetRumble(9, 5, 5)");
  // Still only the first rumble: the call with two arguments and the two under setting 0 sent
  // nothing to a pad.
  EXPECT_EQ(m_Shared.nVibrations, 1);
  EXPECT_EQ(Eval("XInput.IsControllerConnected('0')"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_IsControllerConnected: "), std::string::npos);
}

TEST_F(ScriptPads, StatesGatheredBetweenPolls)
{
  Install();
  Run(kDescribe);
  Feed(0, 0x1004, 200, 20000, -20000);  // A and Left
  Feed(0, 0x0000, 40, 0, 0);            // released before the poll
  Run("gathered, latest = XInput.__GetState(0)");
  // The gathered table keeps the press and the larger trigger and stick values of the first state,
  // though the second has already released them.
  EXPECT_EQ(Eval("describe(gathered)"), "Left=true A=true 200 0 20000,-20000");
  EXPECT_EQ(Eval("describe(latest)"), "40 0 0,0");
  // The call above used up what was gathered, and no poll has come since.
  EXPECT_EQ(Eval("select('#', XInput.__GetState(0))"), "0");

  {
    std::lock_guard<std::mutex> g(m_Shared.lock);
    m_Shared.connected[0] = false;
  }
  m_pPads->PollPad(0);
  EXPECT_EQ(Eval("select(2, XInput.__GetState(0))"), "disconnected");

  {
    std::lock_guard<std::mutex> g(m_Shared.lock);
    m_Shared.connected[0] = m_Shared.connected[1] = true;
  }
  Feed(1, 0x8000, 0, 0, 0);
  EXPECT_EQ(Eval("describe((XInput.__GetState('1')))"), "Y=true 0 0 0,0");
  EXPECT_EQ(Eval("select('#', XInput.__GetState(4)), select('#', XInput.__GetState(-1))"), "0, 0");
  Feed(0, 0x0010, 0, 0, 0);
  // Pad 0 has a fresh state; a table in place of the pad number still gives two results, as a
  // successful read does.
  EXPECT_EQ(Eval("select('#', XInput.__GetState({}))"), "2");
}

} // namespace
