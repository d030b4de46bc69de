// Text drawing objects and the cursor's pending image across threads: an
// owner thread sets, shows and deletes its objects while the script thread
// rebuilds the UI, and a script thread sets cursor images while the render
// thread updates the cursor. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Vistra/ui/uiCursor.h"
#include "Vistra/ui/uiDrawText.h"
#include "Vistra/ui/uiLayer.h"

using namespace Vistra;

namespace {

bool NeverActive() { return false; }

} // namespace

TEST(DrawTextThreads, OwnersShowAndDeleteDuringRebuilds)
{
  UIL::Done();
  delete CreateDrawText("dejavu sans", 16, false); // the renderer exists from here
  std::atomic<bool> bStop{false};
  std::thread rebuilder([&bStop] {
    while (!bStop.load()) {
      UIL::Invalidate();
      UIL::Update();
    }
  });
  for (int i = 0; i < 300; ++i) {
    auto* p = new CDrawText("dejavu sans", 16, false);
    p->SetText(i % 2 ? "one\ntwo" : "three");
    p->Show();
    if (i % 3 == 0) {
      p->ShowOnce(); // handed over: the rebuild deletes it
      continue;
    }
    (void)p->GetWidth();
    delete p;
  }
  // Whatever is still queued goes with the next rebuilds.
  bStop.store(true);
  rebuilder.join();
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(GetShownTextDrawCount(), 0u);
  UIL::Done();
}

TEST(DrawTextThreads, CursorImagesSetWhileUpdated)
{
  SetCursorActivityTest(&NeverActive);
  WINCursor system;
  DXCursor renderer;
  std::atomic<bool> bStop{false};
  std::thread script([&] {
    for (int i = 0; i < 2000; ++i) {
      const char* pName = i % 2 ? "ui/a.tga" : "ui/b.tga";
      system.SetImage(pName);
      renderer.SetImage(pName);
    }
    bStop.store(true);
  });
  while (!bStop.load()) {
    renderer.Update();
    // The system cursor's builds read files; only the hand-over is exercised here.
    (void)system.GetCurrent();
  }
  script.join();
  system.Free();
  SetCursorActivityTest(nullptr);
}
