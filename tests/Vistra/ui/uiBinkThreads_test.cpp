// Movies with the script side and the render thread at once: player
// requests and queries beside its per-frame step, and movie objects opened,
// steered, drawn, closed and let go of while the render thread draws them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Vistra/render/reBuffers.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"
#include "common/testMovies.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;

namespace {

// Draws the movie object the script side hands over, if any.
struct MovieShapes final : IUILRenderer
{
  explicit MovieShapes(std::atomic<BinkWrapper*>& movie) : m_Movie(movie) {}
  void Render() override
  {
    if (BinkWrapper* p = m_Movie.load())
      UIL::AddMovieFrame(Corvel::Box({0, 0}, {32, 32}), p, 0xFFFFFFFFu, 0);
  }
  std::atomic<BinkWrapper*>& m_Movie;
};

struct BinkThreads : Vistra::Test::TracedEffectFixture
{
  void SetUp() override
  {
    UIL::Done();
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "bink_threads", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Start(64, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    UIL::Init();
    std::vector<uint8_t> bytes = testmov::MakeMovie({32, 32, 12, 4, 120, true, {}});
    std::filesystem::create_directories(dir / "Movies");
    std::ofstream(dir / "Movies/t.vmv", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void TearDown() override
  {
    UIL::Done();
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
};

} // namespace

TEST_F(BinkThreads, ScriptRequestsBesideTheRenderThread)
{
  std::atomic<BinkWrapper*> movie{nullptr};
  UIL::RegisterRenderer(-1, new MovieShapes(movie));
  // The device belongs to this thread: it renders, a second thread plays the scripts.
  std::atomic<bool> bDone{false};
  size_t uNames = 0;
  std::thread script([&] {
    for (int i = 0; i < 120; ++i) {
      BinkPlayer::RequestPlay("Movies/t.vmv", i % 2 == 0, 50 + i);
      uNames += BinkPlayer::GetPlayingName().size();
      BinkPlayer::RequestPause();
      BinkPlayer::RequestResume();
      BinkPlayer::SetDesaturation(float(i % 3) * 0.5f, 10);
      BinkPlayer::IsPlaying();
      if (i % 5 == 4)
        BinkPlayer::RequestStop();
      if (i % 20 == 0) {
        BinkWrapper* p = BinkWrapper::Create();
        p->Open("Movies/t.vmv");
        p->SetLooping(true);
        movie = p;
      }
      if (BinkWrapper* p = movie.load()) {
        p->SetVolume(i);
        p->Pause(i % 7 == 0);
        p->GetFrame();
        if (i % 20 == 19) {
          movie = nullptr;
          p->ReleaseFromScript();
        }
      }
      UIL::Invalidate();
      UIL::Update();
    }
    bDone = true;
  });
  while (!bDone.load())
    UIL::RenderFrame();
  script.join();
  EXPECT_GT(uNames, 0u);
  UIL::Invalidate();
  UIL::Update();
  UIL::RenderFrame();
  EXPECT_EQ(BinkWrapper::GetLiveCount(), 0u) << "every released movie object was freed";
}
