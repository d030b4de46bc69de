// Render objects made for the same game objects on the build thread and the
// render thread at once: each object ends with exactly one, every loser is
// released, and the update lists pass objects from one thread to the other.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scCuller.h"

namespace {

using namespace Vistra;

std::atomic<int> g_nMade{0}, g_nReleased{0};

struct RaceObj final : SceneRenderObj
{
  bool QueueOps(SceneView&, uint32_t, float, int32_t) override { return true; }
  void Release() override
  {
    g_nReleased.fetch_add(1);
    delete this;
  }
};

void SetUpMaker(SceneCuller& culler, const Camera& camera, const ClipVolume& volume)
{
  culler.maker.uPresentCount = 1;
  culler.maker.pActiveCamera = &camera;
  culler.maker.pMainVolume = &volume;
  culler.maker.make = [](SceneObject&) {
    g_nMade.fetch_add(1);
    return new RaceObj;
  };
}

TEST(ScCullerThreads, EachObjectKeepsOneRenderObjectAndLosersAreReleased)
{
  constexpr int kObjects = 2000;
  Camera camera;
  camera.Init();
  camera.m_Transform.position = {0.0f, 0.0f, 0.0f};
  ClipVolume volume; // no planes: everything is in view
  std::vector<std::unique_ptr<SceneObject>> objects;
  for (int i = 0; i < kObjects; ++i) {
    objects.push_back(std::make_unique<SceneObject>());
    objects.back()->uKind = 5; // made without a test
  }
  g_nMade = g_nReleased = 0;
  RenderObjectUpdates updates;
  auto side = [&](bool bRender) {
    SceneCuller culler;
    SetUpMaker(culler, camera, volume);
    culler.bRenderThread = bRender;
    culler.pUpdates = &updates;
    for (auto& o : objects) {
      culler.EnsureRenderObject(*o);
      if (bRender)
        updates.Flip([](SceneObject&) {});
      else
        updates.Add(o.get());
    }
  };
  std::thread build(side, false);
  side(true);
  build.join();
  int nHeld = 0;
  for (auto& o : objects)
    nHeld += o->pRenderObj.load() ? 1 : 0;
  EXPECT_EQ(nHeld, kObjects);
  EXPECT_EQ(g_nMade.load() - g_nReleased.load(), kObjects);
  objects.clear();
  EXPECT_EQ(g_nMade.load(), g_nReleased.load());
}

} // namespace
