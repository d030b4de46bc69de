// The demo's sounds as the content tool makes them, and the demo's
// recording on the mixer back end: two seconds of the theme and the steps.
#include <gtest/gtest.h>

#include "Corvel/fs/fsMulti.h"
#include "Corvel/os/osSpawn.h"
#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndWav.h"
#include "Pelgin/luaBase/luaCall.h"
#include "common/testLogCapture.h"
#include "luaSoundTestState.h"

using Corvel::StrID;

namespace {

class DemoMixerTest : public SoundScriptTest
{
protected:
  // The content tool's sounds in a folder of their own, laid over the demo's
  // boot pack folder; the test's folder takes what is written.
  void MountDemoWithSounds()
  {
    std::string generated = (m_Dir / "generated").string();
    std::vector<std::string> args = {std::string(VERDANO_BINARY_DIR) + "/tools/mkcontent", "sounds", generated};
    int nPid = 0;
    std::string error;
    ASSERT_TRUE(Corvel::OS::SpawnChild(args, nullptr, -1, -1, -1, nPid, error)) << error;
    ASSERT_EQ(Corvel::OS::WaitChild(nPid), 0);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IMultiFS> multi = Corvel::CreateMultiFS();
    multi->Add(Corvel::CreateTransFS((std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/").c_str(), disk));
    multi->Add(Corvel::CreateTransFS((generated + "/").c_str(), disk));
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(multi, "");
    std::filesystem::create_directories(m_Dir / "write");
    root->Mount(Corvel::CreateTransFS((m_Dir / "write/").string().c_str(), disk), "write");
    Corvel::FS::Init(root.Get());
  }
};

// The length in ms of a sound file of the engine file system, -1 when it does not decode.
int32_t LengthOf(const char* pPath)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ) != nullptr)
    return -1;
  std::unique_ptr<Corvel::ISoundDecoder> decoder = Corvel::OpenSoundDecoder(std::make_unique<Corvel::SoundSource>(block));
  return decoder ? decoder->GetLengthMs() : -1;
}

} // namespace

TEST_F(DemoMixerTest, ContentToolMakesTheDemoSounds)
{
  MountDemoWithSounds();
  struct Case
  {
    const char* pPath;
    int32_t nLength;
  } cases[] = {
      {"Sounds/UI/click.wav", 30},   {"Sounds/Steps/step1.wav", 150}, {"Sounds/Steps/step3.wav", 150},
      {"Sounds/tone.wav", 2000},     {"Sounds/Ambient/wind.ogg", 4000}, {"Music/theme.ogg", 8000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LengthOf(c.pPath), c.nLength) << c.pPath;
}

// Two seconds of output rendered: the capture keeps all of them, or the
// length the recording was begun with.
TEST_F(DemoMixerTest, DemoRecordsTheThemeAndTheSteps)
{
  MountDemoWithSounds();
  Pelgin::GetSoundLinks().pfnCreateSoundLib = [] {
    return static_cast<Corvel::ISoundLib*>(new Corvel::SdlSoundLib(0, Corvel::SdlSoundLib::Mode::Manual));
  };
  Corvel::InitSoundSystem(Pelgin::GetSoundLinks().pfnCreateSoundLib(), nullptr, false);
  ASSERT_TRUE(Pelgin::LuaRunFile("Game/Sound/sound_demo.lua", true));
  EXPECT_NE(ConsoleText().find("demo sound: Theme length 8000 ms"), std::string::npos);
  struct Case
  {
    const char* pBegin;
    const char* pLogged;
    int32_t nLength;
  } cases[] = {
      {"SoundDemoRecordBegin()", "[SND] capture Write/fmod_capture.wav: 1994 ms, RMS -", 1994},
      {"SoundDemoRecordBegin(1500)", "[SND] capture Write/fmod_capture.wav: 1500 ms, RMS -", 1500},
  };
  for (const Case& c : cases) {
    Corvel::Test::LogCapture log;
    Run(c.pBegin);
    Corvel::SdlSoundLib* pLib = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
      pLib = dynamic_cast<Corvel::SdlSoundLib*>(Corvel::g_pSoundSystem.load()->GetLib());
    }
    ASSERT_NE(pLib, nullptr);
    pLib->RenderBlocks(2 * 48000 / Corvel::SdlSoundLib::kBlockFrames);
    Run("SoundDemoRecordEnd()");
    EXPECT_EQ(log.Count(c.pLogged), 1u) << c.pBegin << "\n" << log.Text();
    EXPECT_NE(ConsoleText().find("demo sound: recorded Write/sound_demo.wav"), std::string::npos);
    EXPECT_EQ(LengthOf("Write/sound_demo.wav"), c.nLength) << c.pBegin;
    EXPECT_FALSE(Corvel::FS::Exists("Write/fmod_capture.wav"));
  }
}
