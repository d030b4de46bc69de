// Screenshots over the recorder: file kinds by name, boxes and scaled
// copies, one-channel shots, captures, the processor's upsampled sums and
// the card's accumulated frames with their requests, refusals and resets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/testDisk.h"
#include "common/testFullDisk.h"
#include "common/testLogCapture.h"
#include "Corvel/core/crBox.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// A render device of a chosen size on the recorder, with an engine file
// system over a fresh folder that holds the processing effect.
struct ShotFixture : Vistra::Test::TracedEffectFixture
{
  void SetUp() override
  {
    Corvel::FS::ClearDecoders();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is named after the running test, so a file left by one test cannot satisfy
    // another test's existence check.
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "shots_" + name, "ssprocess.fx"));
    Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(1);
    Pelgin::Var::vistra::ScreenShotA8.Set(false);
    config.vramMB = 256;
  }
  void TearDown() override
  {
    Finish();
    // The variable is global and outlives the test; the tests of the processor's path set it to 0,
    // so it goes back to 1 here.
    Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(1);
  }
  // Parses the tracer's text anew on each call, so a returned Trace does not grow with later
  // device calls. A test that wants to know what one step did compares counts taken before and
  // after it.
  Trace Traced() const { return Trace::Parse(pTracer->Text()); }
  // The colour is a D3DCOLOR, alpha first: 0xFF336699 is alpha FF, red 33, green 66, blue 99. TGA
  // and BMP store blue first, which is why checks on raw file bytes start with the lowest byte of
  // this value.
  void ClearBack(D3DCOLOR colour)
  {
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(colour);
    pDevice->Clear(0x1);
  }
  // Runs fn on a thread other than the render thread, as the scripts do.
  template <class Fn> static void FromScriptThread(Fn fn) { std::thread(fn).join(); }
};

} // namespace

TEST_F(ShotFixture, FileKindsComeFromTheLastFourCharacters)
{
  ASSERT_NO_FATAL_FAILURE(Start(64, 32));
  ClearBack(0xFF336699u);
  Corvel::Test::ScopedLogCapture log;
  struct Case
  {
    const char* pName;
    bool bWritten;
    std::string magic; // the file's first bytes
  };
  // The extension is matched without regard to case, and it needs a name before it: ".jpg" is four
  // characters long and still refused. The TGA magic starts with zero bytes, so its length is
  // given; a plain literal would end at the first zero and compare nothing.
  const Case cases[] = {{"UPPER.JPG", true, "\xFF\xD8"}, {"a.jpg", true, "\xFF\xD8"}, {"b.png", true, "\x89PNG"},
                        {"c.Tga", true, std::string("\0\0\2", 3)}, {"d.bmp", true, "BM"},
                        {"e.gif", false, ""}, {".jpg", false, ""}, {"jpg", false, ""}};
  for (const Case& c : cases) {
    const char* pError = pDevice->Screenshot(c.pName, 0, 0, nullptr);
    EXPECT_EQ(pError == nullptr, c.bWritten) << c.pName;
    std::string bytes = Corvel::Test::ReadDisk(dir / c.pName);
    EXPECT_EQ(bytes.compare(0, c.magic.size(), c.magic), 0) << c.pName;
    // A refused name has an empty magic, which matches whatever was read, so it is this line that
    // proves no file was made for it.
    EXPECT_EQ(!bytes.empty(), c.bWritten) << c.pName;
  }
  // One line for each of the three refused names: e.gif, .jpg and jpg.
  EXPECT_EQ(log.Count("Please specify one of *.png, *.tga or *.jpg for screenshot file name"), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg.tmp")) << "the temporary is renamed into place";
}

// The scene leaves alpha 0 where it cleared (the sky) and where its models
// masked alpha off; the window shows those pixels in their colour, and so
// does every picture file of it.
TEST_F(ShotFixture, PicturesOfTheScreenAreOpaqueWhateverItsAlphaBytesHold)
{
  ASSERT_NO_FATAL_FAILURE(Start(16, 8));
  ClearBack(0x00336699u);
  for (const char* pName : {"sky.png", "sky.tga", "sky.bmp"}) {
    ASSERT_EQ(pDevice->Screenshot(pName, 0, 0, nullptr), nullptr) << pName;
    std::string bytes = Corvel::Test::ReadDisk(dir / pName);
    ImageRGBA image;
    std::string why;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &image, nullptr, &why)) << pName << ": " << why;
    ASSERT_EQ(image.pixels.size(), size_t(16 * 8 * 4)) << pName;
    // Column 3 of row 5, at byte (5 * 16 + 3) * 4 = 332. A clear fills the screen evenly, so one
    // inner pixel speaks for the picture.
    const uint8_t* px = &image.pixels[(5 * 16 + 3) * 4];
    // The decoder hands out red first, so the cleared 0x00336699 reads 33, 66, 99, and the alpha
    // of 0 must have become FF.
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0x33, 0x66, 0x99, 0xFF})) << pName;
  }
}

TEST_F(ShotFixture, BoxesAndOutputSizesPickTheSourceRectangle)
{
  ASSERT_NO_FATAL_FAILURE(Start(1280, 720));
  // Text of the latest StretchRect, or an empty string if there was none, so that a missing copy
  // fails the search instead of reading past the list.
  auto lastCopy = [&]() {
    std::vector<TraceRecord> copies = Traced().Calls("StretchRect");
    return copies.empty() ? std::string() : copies.back().text;
  };
  // Returns whether a surface came back and its size as text. The surface is the caller's to
  // release, and the description is zeroed first so that a refused shot reads "0x0".
  auto take = [&](const Corvel::Box* pBox, int32_t w, int32_t h) {
    IDirect3DSurface9* p = pDevice->WriteScreenshot(pBox, nullptr, w, h, false);
    D3DSURFACE_DESC desc{};
    if (p) {
      p->GetDesc(&desc);
      p->Release();
    }
    return std::make_pair(p != nullptr, std::to_string(desc.Width) + "x" + std::to_string(desc.Height));
  };

  // The source is cut to the shape of the output rather than squeezed. For a square the full
  // height of 720 is kept and the width centred: (1280 - 720) / 2 = 280, so x runs from 280 to
  // 1000.
  EXPECT_EQ(take(nullptr, 512, 512), std::make_pair(true, std::string("512x512")));
  EXPECT_NE(lastCopy().find(" 280,0,1000,720 "), std::string::npos) << lastCopy();
  // A wide output keeps the full width instead: 1280 * 120 / 640 = 240 rows, centred at (720 -
  // 240) / 2 = 240, so y runs from 240 to 480.
  EXPECT_EQ(take(nullptr, 640, 120), std::make_pair(true, std::string("640x120")));
  EXPECT_NE(lastCopy().find(" 0,240,1280,480 "), std::string::npos) << lastCopy();

  size_t uCopies = Traced().Calls("StretchRect").size();
  Corvel::Box flat({10, 10, 0}, {10, 50, 0});
  EXPECT_EQ(take(&flat, 0, 0), std::make_pair(true, std::string("1280x720"))) << "a box of width 0 is no box";
  EXPECT_EQ(Traced().Calls("StretchRect").size(), uCopies) << "and a full-size shot needs no copy";

  // With a box and no output size, the 64 by 32 pixels of the box are stretched to the size of the
  // screen.
  Corvel::Box inside({100, 50, 0}, {164, 82, 0});
  EXPECT_EQ(take(&inside, 0, 0), std::make_pair(true, std::string("1280x720")));
  EXPECT_NE(lastCopy().find(" 100,50,164,82 "), std::string::npos) << lastCopy();

  Corvel::Test::ScopedLogCapture log;
  // The right edge of 1300 lies past the screen's 1280. Such a box is refused with a log line and
  // no surface; it is not clamped.
  Corvel::Box beyond({1200, 0, 0}, {1300, 10, 0});
  EXPECT_FALSE(take(&beyond, 0, 0).first);
  EXPECT_EQ(log.Count("ERROR: WriteScreenshot() invalid source rectangle (1200,0,1300,10)"), 1u);
}

TEST_F(ShotFixture, OneChannelShotsKeepTheRedBytesAndCapturesKeepThePixels)
{
  ASSERT_NO_FATAL_FAILURE(Start(16, 8));
  ClearBack(0xFF7F2010u);
  IDirect3DSurface9* p = pDevice->WriteScreenshot(nullptr, nullptr, 0, 0, true);
  ASSERT_NE(p, nullptr);
  D3DSURFACE_DESC desc;
  p->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8);
  EXPECT_EQ(desc.Pool, D3DPOOL_SCRATCH);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(p->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  // The last byte of the last row, reached through Pitch because a locked row may be longer than
  // its 16 pixels. The clear colour 0xFF7F2010 has red 7F, so a wrong channel would show as 20 or
  // 10.
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[7 * locked.Pitch + 15], 0x7F);
  p->UnlockRect();
  p->Release();

  pDevice->CaptureScreenshot();
  int32_t w = 0, h = 0;
  // The capture is a reference into the device with its size returned through w and h; its rows
  // are packed without padding, 16 * 8 * 4 bytes in all.
  const std::vector<uint8_t>& capture = pDevice->GetLastCapture(w, h);
  ASSERT_EQ(capture.size(), size_t(16 * 8 * 4));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  // Captured pixels keep the screen's byte order, blue first: byte 0 is 0x10 and byte 2 is the red
  // 0x7F.
  EXPECT_EQ(capture[(5 * 16 + 3) * 4 + 0], 0x10);
  EXPECT_EQ(capture[(5 * 16 + 3) * 4 + 2], 0x7F);
}

TEST_F(ShotFixture, UpsampledSamplesFillEveryPixelOnceAndAverageDown)
{
  // 0 selects the processor's sums instead of the card's accumulation, so the samples can be
  // checked to the exact byte.
  Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(0);
  ASSERT_NO_FATAL_FAILURE(Start(4, 2));
  // Each sample's frame has its own colour: blue 10, 20, 30, 40 by sample.
  const int32_t offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // Takes one whole shot at factor 2: four samples, one for each place in a 2 by 2 block, then the
  // file. Pending holds from Begin to End, and the second run shows that nothing of the first is
  // carried over.
  auto run = [&](const char* pName, int32_t nDivisor) {
    pDevice->BeginUpsampledScreenshot(2);
    EXPECT_TRUE(pDevice->IsScreenshotPending());
    for (int k = 0; k < 4; ++k) {
      // Sample k has red k + 1, green 100 + k and blue 10 * (k + 1); for k = 2 that is 3, 102 and
      // 30, so a byte in the file tells which sample it came from.
      ClearBack(0xFF000000u | uint32_t(k + 1) << 16 | uint32_t(100 + k) << 8 | uint32_t(10 * (k + 1)));
      pDevice->AddScreenshotSample(offsets[k][0], offsets[k][1]);
    }
    pDevice->EndUpsampledScreenshot(pName, nDivisor, 1);
    EXPECT_FALSE(pDevice->IsScreenshotPending());
    return Corvel::Test::ReadDisk(dir / pName);
  };
  std::string full = run("full.tga", 1);
  // An 18-byte TGA header, then 8 * 4 pixels of three bytes: factor 2 doubles both sides of the 4
  // by 2 screen. Header bytes 12 and 14 are the low bytes of width and height.
  ASSERT_EQ(full.size(), 18u + 8 * 4 * 3);
  EXPECT_EQ(uint8_t(full[12]), 8);
  EXPECT_EQ(uint8_t(full[14]), 4);
  // File rows run bottom up: file row 0 is image row 3 (sub y 1).
  for (int r = 0; r < 4; ++r) {
    for (int x = 0; x < 8; ++x) {
      // The sample index is sub y * 2 + sub x. File row 0 is image row 3, so at x = 1 it is 3 % 2
      // * 2 + 1 = 3, whose blue is 40.
      int k = (3 - r) % 2 * 2 + x % 2;
      EXPECT_EQ(uint8_t(full[18 + (r * 8 + x) * 3]), 10 * (k + 1)) << "row " << r << " x " << x;
    }
  }
  // Divisor 4 folds each 2 by 2 block into one pixel, which brings the file back to 4 by 2. The
  // quotients are cut, not rounded: green 406 / 4 = 101.5 gives 101 and red 10 / 4 = 2.5 gives 2.
  std::string averaged = run("average.tga", 4);
  ASSERT_EQ(averaged.size(), 18u + 4 * 2 * 3);
  EXPECT_EQ(uint8_t(averaged[18]), 25) << "blue (10 + 20 + 30 + 40) / 4";
  EXPECT_EQ(uint8_t(averaged[19]), 101) << "green (100 + 101 + 102 + 103) / 4";
  EXPECT_EQ(uint8_t(averaged[20]), 2) << "red (1 + 2 + 3 + 4) / 4";
}

TEST_F(ShotFixture, BadArgumentsAreRefusedAndChangeNothing)
{
  Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(0);
  ASSERT_NO_FATAL_FAILURE(Start(4, 2));
  Corvel::Test::ScopedLogCapture log;
  pDevice->BeginUpsampledScreenshot(0);
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  pDevice->BeginUpsampledScreenshot(2);
  ClearBack(0xFF0A0A0Au);
  // At factor 2 a sample offset must be 0 or 1 on both axes, so 2 and -1 are refused with a log
  // line each and add nothing to the sums.
  pDevice->AddScreenshotSample(2, 0);
  pDevice->AddScreenshotSample(0, -1);
  pDevice->EndAAMotionBlurScreenshot("count.tga", 0, false);
  EXPECT_TRUE(pDevice->IsScreenshotPending()) << "the refusals leave the buffer";
  EXPECT_FALSE(std::filesystem::exists(dir / "count.tga"));
  pDevice->AddScreenshotSample(1, 1);
  // The block's sum is divided by the count of 1, so a refused sample that had been added after
  // all would raise the byte above 0x0A.
  pDevice->EndAAMotionBlurScreenshot("one.tga", 1, false);
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  std::string one = Corvel::Test::ReadDisk(dir / "one.tga");
  ASSERT_EQ(one.size(), 18u + 4 * 2 * 3);
  EXPECT_EQ(uint8_t(one[18]), 0x0A) << "only the sample at (1, 1) was added";
  EXPECT_EQ(log.Count("factor 0 is below 1"), 1u);
  EXPECT_EQ(log.Count("outside 0..1"), 2u);
  EXPECT_EQ(log.Count("count 0 is below 1"), 1u);

  // A file that cannot be written still ends the screenshot.
  pDevice->BeginUpsampledScreenshot(1);
  pDevice->AddScreenshotSample(0, 0);
  // A directory of the same name stands where the file should go, which makes the write fail on a
  // disk that otherwise works.
  std::filesystem::create_directories(dir / "taken.tga");
  pDevice->EndUpsampledScreenshot("taken.tga", 1, 1);
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  EXPECT_EQ(log.Count("screenshot taken.tga not written"), 1u);
}

TEST_F(ShotFixture, CardAccumulationScalesTheSumByOneOverTheCount)
{
  ASSERT_NO_FATAL_FAILURE(Start(32, 16));
  // Taken before the movie allocates its textures; the same figure must come back once the movie
  // has ended.
  UINT uFreeBefore = pTracer->Inner().GetAvailableTextureMem();
  FromScriptThread([&] { pDevice->BeginAAMotionBlurMovie(0, 0); });
  pDevice->ServeScreenshotRequests();
  // On the render thread only a recorded request is carried out.
  pDevice->EndAAMotionBlurScreenshot("unasked.tga", 8, false);
  pDevice->BeginUpsampledScreenshot(1);
  // The count starts at 1 before any sample, so after eight samples it reads 9; it falls to 0 once
  // the shot is written.
  EXPECT_EQ(pDevice->GetScreenshotSampleCount(), 1);
  for (int i = 0; i < 8; ++i)
    pDevice->AddScreenshotSample(0, 0);
  EXPECT_EQ(pDevice->GetScreenshotSampleCount(), 9);
  EXPECT_TRUE(pDevice->IsScreenshotPending());
  FromScriptThread([&] { pDevice->EndAAMotionBlurScreenshot("blur.tga", 8, false); });
  EXPECT_TRUE(pDevice->IsScreenshotPending()) << "written at the next frame start";
  pDevice->ServeScreenshotRequests();
  EXPECT_EQ(pDevice->GetScreenshotSampleCount(), 0);
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  EXPECT_FALSE(std::filesystem::exists(dir / "unasked.tga"));
  EXPECT_EQ(Corvel::Test::ReadDisk(dir / "blur.tga").size(), 18u + 32 * 16 * 3);

  Trace trace = Traced();
  // Eight samples take one pass each, and pass 2 at the end scales the sum, which makes nine.
  EXPECT_EQ(trace.Calls("fx1.BeginPass").size(), 9u);
  EXPECT_TRUE(trace.InOrder({"fx1.BeginPass 0", "fx1.BeginPass 1", "fx1.BeginPass 2"}));
  std::vector<TraceRecord> factors = trace.Calls("fx1.SetFloat");
  ASSERT_EQ(factors.size(), 1u);
  // The factor is set once for the shot, to 1 / 8 = 0.125, from the count given at the end and not
  // from the sample count of 9.
  EXPECT_NE(factors[0].text.find("0.125"), std::string::npos) << factors[0].text;
  EXPECT_TRUE(trace.Window("fx1.BeginPass 2").InOrder({"fx1.SetTexture", "DrawPrimitiveUP", "fx1.EndPass"}));

  FromScriptThread([&] { pDevice->EndAAMotionBlurMovie(); });
  pDevice->ServeScreenshotRequests();
  // Ending the movie is a request as well, so the memory is back after the serve and not after the
  // script's call.
  EXPECT_EQ(pTracer->Inner().GetAvailableTextureMem(), uFreeBefore) << "the movie's textures are gone";
}

TEST_F(ShotFixture, AResetBetweenSamplesLetsTheMovieGoOn)
{
  ASSERT_NO_FATAL_FAILURE(Start(32, 16));
  FromScriptThread([&] { pDevice->BeginAAMotionBlurMovie(16, 8); });
  pDevice->ServeScreenshotRequests();
  pDevice->BeginUpsampledScreenshot(1);
  pDevice->AddScreenshotSample(0, 0);
  // Direct3D 9 refuses to reset a device while default-pool resources are alive, so success here
  // means that the movie's targets were released in the middle of a shot.
  ASSERT_TRUE(pDevice->Reset()) << "the accumulation's targets are let go before the reset";
  pDevice->BeginUpsampledScreenshot(1);
  pDevice->AddScreenshotSample(0, 0);
  pDevice->AddScreenshotSample(0, 0);
  // The count of 2 covers the samples added since the reset; the one before it was lost with the
  // targets.
  FromScriptThread([&] { pDevice->EndAAMotionBlurScreenshot("after.jpg", 2, true); });
  pDevice->ServeScreenshotRequests();
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  std::string jpeg = Corvel::Test::ReadDisk(dir / "after.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
  // The movie was never ended, so this reset too has to let its targets go.
  ASSERT_TRUE(pDevice->Reset());
}

// A shot the disk cannot take, served by a frame of the engine's, is never
// reported as written: the scripts' status carries the cause, and one log
// line names the file and the cause; the next shot that fits is written.
TEST_F(ShotFixture, AShotTheDiskCannotTakeIsNotReportedWritten)
{
  ASSERT_NO_FATAL_FAILURE(Start(32, 16));
  ClearBack(0xFF336699u);
  Corvel::Test::ScopedLogCapture log;
  Corvel::FS::Init(Corvel::Test::CreateFullDisk(dir.string() + "/", 16));
  DeviceFrames frames;
  // Ownership moves to frames and the fixture's pDevice is null from here on, so the rest of the
  // test must go through frames.
  frames.Adopt(std::move(pDevice));
  FrameRequests requests;
  ScreenshotRequest shot;
  shot.file = "full.png";
  requests.RequestScreenshot(shot);
  std::string why;
  // The answer is false both while a shot waits and after it has failed; the text tells them
  // apart, being empty in the first case and holding the cause in the second.
  EXPECT_FALSE(requests.IsScreenshotWritten(&why));
  EXPECT_EQ(why, "") << "still waiting";
  ASSERT_TRUE(frames.RenderFrame(requests)); // serves the shot asked for before the frame began
  EXPECT_FALSE(requests.IsScreenshotPending());
  EXPECT_FALSE(requests.IsScreenshotWritten(&why));
  EXPECT_EQ(why, "Disk Full");
  EXPECT_EQ(log.Count("screenshot full.png not written: Disk Full"), 1u) << log.Text();
  // The failed write leaves neither the file nor the temporary that would have been renamed to it.
  EXPECT_FALSE(std::filesystem::exists(dir / "full.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "full.png.tmp"));

  Corvel::RCPtr<Corvel::IFileSystem> disk;
  // Null means success here. The working file system covers the same folder, so the next shot
  // differs in having room and in its name.
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  shot.file = "room.png";
  requests.RequestScreenshot(shot);
  ASSERT_TRUE(frames.RenderFrame(requests)); // serves the shot asked for before the frame began
  EXPECT_TRUE(requests.IsScreenshotWritten(&why)) << why;
  // A PNG starts with the byte 0x89, so the letters are read from position 1.
  EXPECT_EQ(Corvel::Test::ReadDisk(dir / "room.png").substr(1, 3), "PNG");
}
