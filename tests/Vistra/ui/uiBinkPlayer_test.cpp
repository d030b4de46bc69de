// The full-screen movie player on the recorder with a stepped clock: how
// requests are taken, the events and prints of a movie's life, the layout on
// the screen, volume and desaturation.
#include <gtest/gtest.h>

#include <fstream>

#include "Corvel/snd/sndMovieStream.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/vmov/vmovMovie.h"
#include "common/testLogCapture.h"
#include "common/testMovies.h"
#include "tests/Vistra/render/reEffectFolder.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;

namespace {

// Steps the full-screen player by hand: a test leaves requests with BinkPlayer, and Frame moves
// the fake clock and calls Update, which takes the requests, advances the movie and draws it. What
// happened is read from the events the host collects, the last draw's layout and the traced device
// calls. The player is static and keeps its state between calls, so the order of requests and
// frames matters, and TearDown has to clear the host, device and clocks it was given.
uint32_t g_uNow = 0;
// Given to both the movie library and the player, so frame times and the player's own timing
// follow one clock.
uint32_t FakeNow()
{
  return g_uNow;
}

// Keeps the posted event names in order; the other methods return fixed values to satisfy the
// interface.
struct EventHost final : IRenderHost
{
  void PostScriptEvent(const char* pName) override { events.push_back(pName); }
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
  std::vector<std::string> events;
};

// The volume is static because the test has no pointer to the stream the movie opens. It starts at
// -1, a value no test sets, so an untouched stream can be told apart. Queue reports the samples as
// fully accepted.
struct VolumeStream final : Corvel::ISoundStream, Corvel::CRefCounted
{
  static inline int32_t s_nVolume = -1;
  int32_t Queue(const int16_t*, int32_t n) override { return n; }
  void SetVolume(int32_t v) override { s_nVolume = v; }
  void Close() override {}
};
Corvel::RCPtr<Corvel::ISoundStream> OpenVolumeStream(int, int)
{
  return new VolumeStream();
}

struct BinkPlayerTest : Vistra::Test::TracedEffectFixture
{
  void SetUp() override
  {
    UIL::Done();
    g_uNow = 1000;
    vmov::SetClock(FakeNow);
    BinkPlayer::SetClock(FakeNow);
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "bink_player", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Start(128, 96));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    // The host is a fixture member, so TearDown must take this pointer back before the fixture is
    // destroyed.
    UIL::SetHost(&host);
    UIL::Init();
    // 100 ms a frame, four frames.
    Write("Movies/wide.vmv", {32, 18, 4, 2, 10, false, {}});
    // 4:3 and with alpha, where the wide movie is 16:9 without; tests tell from bAlpha which of
    // the two is playing.
    Write("Movies/square.vmv", {32, 24, 4, 2, 10, true, {}});
  }
  void TearDown() override
  {
    UIL::Done();
    UIL::SetHost(nullptr);
    VertexBuffer::SetDevice(nullptr);
    vmov::SetClock(nullptr);
    BinkPlayer::SetClock(nullptr);
    Finish();
  }
  void Write(const std::string& name, const testmov::MovieSpec& spec)
  {
    std::filesystem::create_directories((dir / name).parent_path());
    std::vector<uint8_t> bytes = testmov::MakeMovie(spec);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // One presented frame, dt ms after the last.
  void Frame(uint32_t dt = 0)
  {
    g_uNow += dt;
    BinkPlayer::Update();
  }
  // Frames count from 1, so 0 stands for no open movie.
  uint32_t CurrentFrame() const { return BinkPlayer::GetMovie() ? BinkPlayer::GetMovie()->FrameNum : 0; }
  // Counts over the whole trace, so two readings must be compared to see whether anything new was
  // drawn.
  size_t Draws() const { return Count(pTracer->Text(), "DrawPrimitiveUP TRIANGLESTRIP"); }
  static size_t Count(const std::string& text, const std::string& needle)
  {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }

  EventHost host;
};

TEST_F(BinkPlayerTest, AMovieWithoutLoopingEndsOnceAfterItsLastFrame)
{
  Corvel::Test::ScopedLogCapture log;
  BinkPlayer::RequestPlay("Movies/wide.vmv", false, 100);
  EXPECT_EQ(BinkPlayer::GetPlayingName(), "Movies/wide.vmv") << "the name while the request waits";
  Frame();
  EXPECT_TRUE(BinkPlayer::IsPlaying());
  EXPECT_EQ(BinkPlayer::GetPlayingName(), "") << "taken";
  EXPECT_EQ(CurrentFrame(), 1u);
  Frame(50);
  EXPECT_EQ(CurrentFrame(), 1u) << "frame 2 is not due yet";
  for (uint32_t n = 2; n <= 4; ++n) {
    // Frame 2 needs only 50 ms more because 50 have already passed; the later ones take 100 each,
    // which puts frame 4 at 300 ms.
    Frame(n == 2 ? 50 : 100);
    EXPECT_EQ(CurrentFrame(), n);
  }
  Frame(99);
  EXPECT_TRUE(BinkPlayer::IsPlaying()) << "the last frame keeps its time on screen";
  size_t uDraws = Draws();
  // One for the opening frame, one at 50 ms, three in the loop and one after 99 ms make six.
  EXPECT_EQ(BinkPlayer::GetLastDraw().uDraws, 6u) << "drawn every frame, due or not";
  // Completes the last frame's 100 ms and ends the movie; the update after it shows that the event
  // and the log line aren't repeated.
  Frame(1);
  Frame(100);
  EXPECT_FALSE(BinkPlayer::IsPlaying());
  EXPECT_EQ(host.events, std::vector<std::string>{"OnBinkStopped"});
  EXPECT_EQ(log.Count("Playing finished"), 1u);
  EXPECT_EQ(Draws(), uDraws) << "nothing drawn once it ended";
}

TEST_F(BinkPlayerTest, ALoopingMovieReportsEachPassAndGoesOnWithoutAGap)
{
  BinkPlayer::RequestPlay("Movies/wide.vmv", true, 100);
  std::vector<uint32_t> frames;
  Frame();
  for (int i = 0; i < 9; ++i) {
    // Recorded before the step, so nine entries cover two full passes and the first frame of a
    // third, with two loop events.
    frames.push_back(CurrentFrame());
    Frame(100);
  }
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
  EXPECT_EQ(host.events, (std::vector<std::string>{"OnBinkLooped", "OnBinkLooped"}));
}

TEST_F(BinkPlayerTest, RequestsTakenInOneFrame)
{
  BinkPlayer::RequestPlay("Movies/wide.vmv", true, 100);
  Frame();
  // A pause cancelled by a resume before the render thread saw it: the clock runs on.
  BinkPlayer::RequestPause();
  BinkPlayer::RequestResume();
  Frame(100);
  EXPECT_EQ(CurrentFrame(), 2u);
  // Stop and play together: the old movie is reported stopped, then the new one opens.
  BinkPlayer::RequestStop();
  BinkPlayer::RequestPlay("Movies/square.vmv", false, 100);
  Frame();
  EXPECT_EQ(host.events, std::vector<std::string>{"OnBinkStopped"});
  ASSERT_NE(BinkPlayer::GetMovie(), nullptr);
  EXPECT_TRUE(BinkPlayer::GetLastDraw().bAlpha);
  // A play while one runs ends the running one first.
  BinkPlayer::RequestPlay("Movies/wide.vmv", false, 100);
  Frame();
  EXPECT_EQ(host.events, (std::vector<std::string>{"OnBinkStopped", "OnBinkStopped"}));
  EXPECT_FALSE(BinkPlayer::GetLastDraw().bAlpha);
  // A taken pause freezes the movie; a resume lets it go on.
  BinkPlayer::RequestPause();
  Frame();
  // 1000 ms pass while paused. After the resume frame 1 still needs its full 100 ms, so 99 leave
  // it standing and one more brings frame 2.
  Frame(500);
  Frame(500);
  EXPECT_EQ(CurrentFrame(), 1u);
  BinkPlayer::RequestResume();
  Frame();
  Frame(99);
  EXPECT_EQ(CurrentFrame(), 1u) << "the paused time does not count";
  Frame(1);
  EXPECT_EQ(CurrentFrame(), 2u);
}

TEST_F(BinkPlayerTest, AMissingFilePrintsOnceAndPostsNothing)
{
  Corvel::Test::ScopedLogCapture log;
  BinkPlayer::RequestPlay("Movies/none.vmv", false, 100);
  // A waiting request already counts as playing; that the file is missing shows only when Update
  // tries to open it.
  EXPECT_TRUE(BinkPlayer::IsPlaying());
  Frame();
  // A second update shows that the failed open isn't tried again. No stop event is due, as nothing
  // had started.
  Frame(100);
  EXPECT_FALSE(BinkPlayer::IsPlaying());
  EXPECT_EQ(BinkPlayer::GetPlayingName(), "");
  EXPECT_EQ(log.Count("BinkOpen Movies/none.vmv failed with error: can not open Movies/none.vmv"), 1u);
  EXPECT_TRUE(host.events.empty());
}

TEST_F(BinkPlayerTest, ThePictureFillsTheScreenAndIsCutOnTheLongerSide)
{
  // 16:9 on 4:3 (128 x 96): the height fills, left and right are cut.
  BinkPlayer::RequestPlay("Movies/wide.vmv", false, 100);
  Frame();
  BinkPlayer::DrawInfo d = BinkPlayer::GetLastDraw();
  EXPECT_FLOAT_EQ(d.fY0, 0);
  EXPECT_FLOAT_EQ(d.fY1, 96);
  // 18 rows scaled to 96 make the width 32 * 96 / 18 = 170.67, so the left edge lies at (128 -
  // 170.67) / 2 = -21.33, off the screen.
  EXPECT_FLOAT_EQ(d.fX0, (128 - 32 * 96 / 18.0f) / 2);
  EXPECT_FLOAT_EQ(d.fX1 - d.fX0, 32 * 96 / 18.0f);
  // 4:3 on 16:9 (128 x 72): the width fills, top and bottom are cut.
  UIL::Done();
  // A second device with another screen shape; the layer is shut down before it and started again
  // after it.
  ASSERT_NO_FATAL_FAILURE(Start(128, 72));
  UIL::Init();
  BinkPlayer::RequestPlay("Movies/square.vmv", false, 100);
  Frame();
  d = BinkPlayer::GetLastDraw();
  EXPECT_FLOAT_EQ(d.fX0, 0);
  EXPECT_FLOAT_EQ(d.fX1, 128);
  // Scaled to 128 wide, the picture is 24 * 128 / 32 = 96 high, 24 more than the screen, so it
  // starts at -12.
  EXPECT_FLOAT_EQ(d.fY0, (72 - 96) / 2.0f);
}

TEST_F(BinkPlayerTest, VolumeAndDesaturationReachTheMovie)
{
  // Set before the play request, because the stream is opened along with the movie; the last line
  // of the test puts the default back.
  vmov::SetStreamOpener(OpenVolumeStream);
  Write("Movies/loud.vmv", {32, 18, 4, 2, 10, false, {vmov::SoundTrack{0, 8000, 1, std::vector<int16_t>(3200, 9)}}});
  BinkPlayer::RequestPlay("Movies/loud.vmv", true, 200);
  Frame();
  EXPECT_EQ(VolumeStream::s_nVolume, 200) << "200 % is 65536 for the library";
  BinkPlayer::SetVolume(0);
  Frame(100);
  EXPECT_EQ(VolumeStream::s_nVolume, 0);
  EXPECT_FLOAT_EQ(BinkPlayer::GetLastDraw().fDesat, 0);
  BinkPlayer::SetDesaturation(1.0f, 0);
  Frame();
  EXPECT_FLOAT_EQ(BinkPlayer::GetLastDraw().fDesat, 1) << "grey from the next frame";
  // Checks that the value also gets to the pixel shader and not just into the player's own record.
  EXPECT_NE(pTracer->Text().find("SetPixelShaderConstantF c4 1"), std::string::npos);
  // Fades from 1 to 0 over 200 ms, so after 50 ms it stands at 1 - 50 / 200 = 0.75.
  BinkPlayer::SetDesaturation(0.0f, 200);
  Frame(50);
  EXPECT_FLOAT_EQ(BinkPlayer::GetLastDraw().fDesat, 0.75f) << "a quarter of the way back";
  // Full grey is asked for just before the new movie, so the 0 below can only come from the new
  // start.
  BinkPlayer::SetDesaturation(1.0f, 0);
  BinkPlayer::RequestPlay("Movies/wide.vmv", false, 100);
  Frame();
  EXPECT_FLOAT_EQ(BinkPlayer::GetLastDraw().fDesat, 0) << "a new movie starts in colour";
  vmov::SetStreamOpener(nullptr);
}

} // namespace
