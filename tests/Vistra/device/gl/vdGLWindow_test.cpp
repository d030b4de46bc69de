// The GL back end on the main window's context, under SDL's off-screen
// driver: the device starts, draws, presents and resets there as it does
// headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testGolden.h"
#include "Corvel/os/osGLContext.h"
#include "Corvel/os/osWindow.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;
namespace Window = Corvel::OS::Window;

TEST(GLWindowDevice, DrawsPresentsAndResetsOnTheWindowContext)
{
  // SDL reads this variable when its video part starts, so it has to be set before the window is
  // created.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The context version is requested ahead of Create, as SDL applies GL attributes when it makes
  // the window.
  Window::RequestGL(4, 5);
  if (!Window::Create("device smoke test", 0, 0, 32, 32, false))
    VERDANO_SKIP_WITHOUT_GL("no off-screen window");
  std::string why;
  D3DPRESENT_PARAMETERS params = TestParams(32, 32);
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  GLDevice* pDevice = GLDevice::CreateForWindow(TestConfig(), params, &why);
  // The window has to go before the skip, which would otherwise leave the test with it still open.
  if (!pDevice) {
    Window::Destroy();
    VERDANO_SKIP_WITHOUT_GL(why);
  }
  int nWidth = 0, nHeight = 0;
  Window::GetDrawableSize(nWidth, nHeight);
  EXPECT_EQ(nWidth, 32);
  EXPECT_EQ(nHeight, 32);
  IDirect3DSurface9* pBack = nullptr;
  pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  EXPECT_EQ(ReadTexel(*pDevice, pBack, 31, 31), 0xFFFF00FFu); // the poison colour of a new back buffer
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Covers rows 0 to 3 only, so the reads below also tell top from bottom: white at row 0, the
  // clear colour at row 31.
  const QuadVertex top[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {31.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 3.5f, 0, 1, 0, 1},
                             {31.5f, 3.5f, 0, 1, 1, 1}};
  ASSERT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, top, sizeof(QuadVertex)), S_OK);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(pDevice->Counters().uPresents, 3u);
  EXPECT_EQ(ReadTexel(*pDevice, pBack, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ReadTexel(*pDevice, pBack, 0, 31), 0xFF000000u);
  // D3D9 refuses a Reset while the caller still holds a back buffer reference.
  pBack->Release();
  // Starting from 0 means that an interval of 1 after the Reset can only come from the new
  // parameters.
  bool bIntervals = Window::SetSwapInterval(0); // some drivers keep theirs
  params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  ASSERT_EQ(pDevice->Reset(&params), S_OK);
  if (bIntervals) {
    EXPECT_EQ(Window::GetSwapInterval(), 1) << "vertical sync after a Reset that asks for it";
  }
  EXPECT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  // The device runs on the window's context, so it is released first.
  pDevice->Release();
  Window::Destroy();
}
