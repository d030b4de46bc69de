// UI images on the recorder: the image cache, placement in the atlas and its
// repack, own textures, refetch, reset, frames, centre rectangles and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiRenderer.h"
#include "common/testDisk.h"
#include "common/testImageFiles.h"
#include "tests/Vistra/render/reEffectFolder.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using Vistra::Test::Rect;

namespace {

uint32_t Solid(uint32_t, uint32_t) { return 0xFFFFFFFFu; }

std::vector<uint8_t> SolidTga(uint32_t w, uint32_t h, uint32_t uColor)
{
  return TestImages::MakeTga(w, h, 32, [uColor](uint32_t, uint32_t) { return uColor; });
}

// A 32 x 32 frame image: grey, with marker pixels at 8 and 24 in the top row and left column.
std::vector<uint8_t> MarkedTga(bool bMarkers)
{
  return TestImages::MakeTga(32, 32, 32, [bMarkers](uint32_t x, uint32_t y) -> uint32_t {
    bool bEdge = x == 0 || y == 0;
    if (!bEdge)
      return 0xFF808080u;
    uint32_t i = x == 0 ? y : x;
    return bMarkers && (i == 8 || i == 24) ? 0xFFFF0000u : 0xFF000000u;
  });
}

} // namespace

// Outside the anonymous namespace: the folder's tests build as one unit, where
// a test deriving from a file-local type warns.
struct UIImages : Vistra::Test::TracedEffectFixture
{
  int32_t nSavedW = 0, nSavedH = 0;

  void SetUp() override
  {
    UIL::Done();
    nSavedW = Pelgin::Var::vistra::uiTextureWidth;
    nSavedH = Pelgin::Var::vistra::uiTextureHeight;
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "ui_images", "UIL.fx"));
    Write(UIL::kWhiteImage, TestImages::MakeTga(4, 4, 32, Solid));
    ASSERT_NO_FATAL_FAILURE(Start(128, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    UIL::SetScreenSizeSource(&Vistra::Test::Screen1280);
  }
  void TearDown() override
  {
    UIL::Done();
    UIL::SetScreenSizeSource(nullptr);
    Pelgin::Var::vistra::uiTextureWidth.Set(nSavedW);
    Pelgin::Var::vistra::uiTextureHeight.Set(nSavedH);
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
  void Start(int32_t nW, int32_t nH) { TracedEffectFixture::Start(nW, nH); }
  // The layer started over an atlas of that size.
  void StartLayer(int32_t nAtlasW = 2048, int32_t nAtlasH = 1024)
  {
    Pelgin::Var::vistra::uiTextureWidth.Set(nAtlasW);
    Pelgin::Var::vistra::uiTextureHeight.Set(nAtlasH);
    UIL::Init();
    UIL::ResetClipRect();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    std::filesystem::create_directories((dir / name).parent_path());
    Corvel::Test::WriteDisk(dir / name, std::string(bytes.begin(), bytes.end()));
  }
  // A new draw list as a rebuild starts it, then the images drawn whole.
  void DrawList(const std::vector<std::string>& names)
  {
    std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
    UIL::Data().commands.clear();
    UIL::Data().seconds.clear();
    int32_t x = 0;
    for (const std::string& name : names) {
      UIL::DrawImage(name.c_str(), Corvel::Box(), 0xFFFFFFFFu, 0, 0.0f, nullptr, Rect(x, 0, x + 10, 10));
      x += 10;
    }
    UIL::SetDirty();
  }
  static const UIL::ImageRecord& Image(const std::string& name)
  {
    return UIL::Atlas().images[size_t(UIL::Atlas().imageMap.at(name))];
  }
  // A master pixel, ARGB.
  static uint32_t MasterPixel(int32_t x, int32_t y)
  {
    vd3d::D3DLOCKED_RECT locked;
    vd3d::IDirect3DTexture9* pMaster = UIL::Data().pMaster;
    if (!pMaster || pMaster->LockRect(0, &locked, nullptr, 0) != vd3d::S_OK)
      return 0xDEADBEEFu;
    uint32_t u = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * size_t(y))[x];
    pMaster->UnlockRect(0);
    return u;
  }
  static uint32_t ImagePixel(const std::string& name, int32_t x, int32_t y)
  {
    Corvel::Point o = UIL::GetPacker()->GetPosition(Image(name).nNode);
    return MasterPixel(o.x + x, o.y + y);
  }
};


TEST_F(UIImages, CacheIgnoresCaseAndRecordsOnlyWhatLoads)
{
  StartLayer();
  Write("ui/icon.tga", SolidTga(4, 2, 0xFF00FF00u));
  int32_t n = UIL::GetImage("UI/Icon.TGA");
  ASSERT_GE(n, 0);
  EXPECT_EQ(UIL::GetImage("ui/icon.tga"), n);
  EXPECT_TRUE(UIL::HasImage("ui/ICON.tga"));
  EXPECT_EQ(UIL::MeasureImage("ui/icon.tga"), Rect(0, 0, 4, 2));
  int32_t nCount = UIL::GetImageCount();
  EXPECT_EQ(UIL::GetImage("ui/late.tga"), -1);
  EXPECT_EQ(UIL::MeasureImage("ui/late.tga"), Corvel::Box());
  EXPECT_EQ(UIL::GetImageCount(), nCount);
  EXPECT_FALSE(UIL::HasImage("ui/late.tga"));
  Write("ui/late.tga", SolidTga(3, 3, 0xFF0000FFu));
  EXPECT_EQ(UIL::GetImage("ui/late.tga"), nCount);
  // Bytes that are no image are refused and leave nothing behind.
  Write("ui/junk.tga", std::vector<uint8_t>(7, 0x55));
  EXPECT_EQ(UIL::GetImage("ui/junk.tga"), -1);
  EXPECT_EQ(UIL::GetImageCount(), nCount + 1);
}

TEST_F(UIImages, ProbeTakesImagesAndWholeDdsHeadsOnly)
{
  int32_t w = 0, h = 0;
  std::vector<uint8_t> dds(100, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  TestImages::PutLE32(dds, 4, 124);
  EXPECT_FALSE(UIL::ProbeImageSize(dds.data(), dds.size(), w, h));
  TestImages::DdsSpec spec;
  spec.uWidth = 40;
  spec.uHeight = 24;
  spec.uLevelsWritten = 0;
  std::vector<uint8_t> head = TestImages::MakeDds(spec);
  ASSERT_EQ(head.size(), 128u);
  ASSERT_TRUE(UIL::ProbeImageSize(head.data(), head.size(), w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
}

// Every kind of file the probe accepts decodes to the same size and pixels.
TEST_F(UIImages, DecoderReadsEveryKindTheProbeAccepts)
{
  const uint32_t kColor = 0xFF20C040u;
  vd3d::ImageRGBA rgba;
  rgba.uWidth = 8;
  rgba.uHeight = 4;
  for (uint32_t i = 0; i < 32; ++i)
    rgba.pixels.insert(rgba.pixels.end(), {0x20, 0xC0, 0x40, 0xFF});
  TestImages::DdsSpec argb;
  argb.uWidth = 8;
  argb.uHeight = 4;
  TestImages::DdsSpec dxt1 = argb;
  dxt1.uFourCC = TestImages::kFourDxt1;
  struct Case
  {
    const char* pKind;
    std::vector<uint8_t> bytes;
    bool bExact;
  } cases[] = {
      {"tga", SolidTga(8, 4, kColor), true},
      {"png", vd3d::EncodePng(rgba), true},
      {"bmp", vd3d::EncodeImage(vd3d::ImageFileFormat::Bmp, 8, 4, 4, rgba.pixels.data()), true},
      {"jpg", vd3d::EncodeImage(vd3d::ImageFileFormat::Jpg, 8, 4, 4, rgba.pixels.data()), false},
      {"dds argb", TestImages::MakeDds(argb, [&](uint32_t, uint8_t* p, size_t n) {
         for (size_t i = 0; i + 4 <= n; i += 4)
           std::memcpy(p + i, &kColor, 4);
       }), true},
      {"dds dxt1", TestImages::MakeDds(dxt1), false},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0, dw = 0, dh = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(UIL::ProbeImageSize(c.bytes.data(), c.bytes.size(), w, h)) << c.pKind;
    ASSERT_TRUE(UIL::DecodeImageArgb(c.bytes.data(), c.bytes.size(), px, dw, dh)) << c.pKind;
    EXPECT_EQ(Corvel::Point(w, h), Corvel::Point(8, 4)) << c.pKind;
    EXPECT_EQ(Corvel::Point(dw, dh), Corvel::Point(8, 4)) << c.pKind;
    ASSERT_EQ(px.size(), 32u) << c.pKind;
    if (c.bExact) {
      EXPECT_EQ(px[13], kColor) << c.pKind;
    }
  }
}

TEST_F(UIImages, ReservedWhiteBlockAndUsageGrowWithPadding)
{
  StartLayer();
  EXPECT_EQ(UIL::GetImageCacheUsage(), 0);
  Write("ui/a.tga", SolidTga(20, 10, 0xFF112233u));
  DrawList({"ui/a.tga"});
  UIL::RenderFrame();
  RectPacker* p = UIL::GetPacker();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetNode(0).owner, 0x12345678);
  EXPECT_EQ(p->GetNode(0).w, 3);
  EXPECT_EQ(p->GetNode(0).h, 3);
  for (auto xy : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
    EXPECT_EQ(MasterPixel(xy.first, xy.second), 0xFFFFFFFFu);
  EXPECT_EQ(MasterPixel(2, 0), 0u);
  EXPECT_EQ(MasterPixel(0, 2), 0u);
  // Reserved block, the white image and a: each with its padding.
  EXPECT_EQ(p->GetUsedArea(), 9 + 5 * 5 + 21 * 11);
  EXPECT_EQ(ImagePixel("ui/a.tga", 19, 9), 0xFF112233u);
  EXPECT_EQ(ImagePixel("ui/a.tga", 20, 9), 0u); // the padding column stays clear
  Write("ui/b.tga", SolidTga(30, 30, 0xFF445566u));
  DrawList({"ui/a.tga", "ui/b.tga"});
  UIL::RenderFrame();
  EXPECT_EQ(p->GetUsedArea(), 9 + 5 * 5 + 21 * 11 + 31 * 31);
  EXPECT_EQ(UIL::GetImageCacheUsage(), (9 + 25 + 231 + 961) * 100 / (2047 * 1023));
}

TEST_F(UIImages, LargeImagesGetTheirOwnTexture)
{
  StartLayer();
  // Whole files: a head without its pixels is a damaged image, not drawn.
  auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
  Write("ui/half.tga", TestImages::MakeTga(1024, 512, 32, grey));
  Write("ui/wide.tga", TestImages::MakeTga(1025, 10, 32, grey));
  DrawList({"ui/half.tga", "ui/wide.tga"});
  UIL::RenderFrame();
  EXPECT_GE(Image("ui/half.tga").nNode, 0);
  EXPECT_EQ(Image("ui/half.tga").pTexture, nullptr);
  EXPECT_EQ(Image("ui/wide.tga").nNode, -1);
  EXPECT_NE(Image("ui/wide.tga").pTexture, nullptr);
  // The own-texture image is an item of its own with the image's size.
  const std::vector<UIL::DrawItem>& items = UIL::GetItems();
  auto own = std::find_if(items.begin(), items.end(), [](const UIL::DrawItem& i) {
    return i.nType == UIL::kItemQuad && i.nTexWidth == 1025;
  });
  ASSERT_NE(own, items.end());
  EXPECT_EQ(own->pTexture, Image("ui/wide.tga").pTexture);
  EXPECT_EQ(own->src, Rect(0, 0, 1025, 10));
}

TEST_F(UIImages, LongTextsAreCutIntoStrips)
{
  StartLayer();
  UIL::TextRecord text;
  text.nWidth = 3000;
  text.nHeight = 16;
  text.pixels.assign(3000 * 16, 0xFFABCDEFu);
  int32_t nText = UIL::AddTextRecord(text);
  UIL::TextRecord small;
  small.nWidth = 40;
  small.nHeight = 12;
  int32_t nSmall = UIL::AddTextRecord(small);
  UIL::Command c;
  c.m_nKind = UIL::kText;
  c.m_nIndex = nText;
  UIL::AppendCommand(c);
  c.m_nIndex = nSmall;
  UIL::AppendCommand(c);
  UIL::RenderFrame();
  const UIL::TextRecord& placed = UIL::Atlas().texts[size_t(nText)];
  ASSERT_EQ(placed.pieces.size(), 3u);
  std::vector<int32_t> widths;
  for (int32_t n : placed.pieces)
    widths.push_back(UIL::GetPacker()->GetNode(n).w);
  EXPECT_EQ(widths, (std::vector<int32_t>{1153, 1153, 697}));
  // The last strip holds the text's last column.
  const RectPacker::Node& last = UIL::GetPacker()->GetNode(placed.pieces[2]);
  EXPECT_EQ(MasterPixel(last.x + 695, last.y + 15), 0xFFABCDEFu);
  EXPECT_EQ(UIL::Atlas().texts[size_t(nSmall)].pieces.size(), 1u);
}

TEST_F(UIImages, FullAtlasRepacksDroppingWhatIsOnlyMeasured)
{
  StartLayer(256, 128);
  for (const char* pName : {"ui/a.tga", "ui/b.tga", "ui/c.tga", "ui/d.tga", "ui/e.tga"})
    Write(pName, SolidTga(120, 60, 0xFF000000u | uint32_t(pName[3])));
  DrawList({"ui/a.tga"});
  UIL::RenderFrame(); // the first frame makes the atlas: a repack of its own
  EXPECT_EQ(UIL::MeasureImage("ui/b.tga"), Rect(0, 0, 120, 60));
  UIL::SetDirty();
  UIL::RenderFrame();
  ASSERT_GE(Image("ui/b.tga").nNode, 0);
  DrawList({"ui/a.tga", "ui/c.tga", "ui/d.tga", "ui/e.tga"});
  uint64_t uReads = UIL::GetImageFileReads();
  UIL::RenderFrame();
  EXPECT_FALSE(UIL::HasImage("ui/b.tga"));
  EXPECT_TRUE(UIL::HasImage(UIL::kWhiteImage));
  for (const char* pName : {"ui/a.tga", "ui/c.tga", "ui/d.tga", "ui/e.tga"}) {
    ASSERT_GE(Image(pName).nNode, 0) << pName;
    EXPECT_EQ(ImagePixel(pName, 119, 59), 0xFF000000u | uint32_t(pName[3])) << pName;
  }
  // Moved images come from the backup; only the white one, which no command
  // shows, is dropped and read again.
  EXPECT_EQ(UIL::GetImageFileReads(), uReads + 1);
  // The commands follow their images to the new indexes.
  for (const UIL::Command& c : UIL::GetCommands()) {
    if (c.m_nKind == UIL::kImage) {
      EXPECT_EQ(UIL::Atlas().images[size_t(c.m_nIndex)].nWidth, 120);
    }
  }
  EXPECT_EQ(UIL::MeasureImage("ui/b.tga"), Rect(0, 0, 120, 60));
  EXPECT_EQ(UIL::GetImageFileReads(), uReads + 2);
}

TEST_F(UIImages, DeviceResetReadsEveryImageAgain)
{
  StartLayer();
  Write("ui/a.tga", SolidTga(8, 8, 0xFF010203u));
  Write("ui/b.tga", SolidTga(6, 6, 0xFF040506u));
  DrawList({"ui/a.tga", "ui/b.tga"});
  UIL::RenderFrame();
  uint64_t uReads = UIL::GetImageFileReads();
  ASSERT_TRUE(pDevice->Reset());
  UIL::RenderFrame();
  EXPECT_EQ(UIL::GetImageFileReads(), uReads + uint64_t(UIL::GetImageCount()));
  EXPECT_EQ(ImagePixel("ui/a.tga", 7, 7), 0xFF010203u);
  EXPECT_EQ(ImagePixel("ui/b.tga", 0, 0), 0xFF040506u);
}

TEST_F(UIImages, RefetchShowsNewPixelsWithoutARebuild)
{
  StartLayer();
  Write("ui/old.tga", SolidTga(8, 8, 0xFF0000FFu));
  Write("ui/new.tga", SolidTga(8, 8, 0xFFFF0000u));
  DrawList({"ui/old.tga"});
  UIL::RenderFrame();
  std::vector<UIL::Command> before = UIL::GetCommands();
  EXPECT_FALSE(UIL::RefetchImage("ui/missing.tga", "ui/new.tga"));
  EXPECT_TRUE(UIL::RefetchImage("UI/Old.tga", "ui/new.tga"));
  EXPECT_FALSE(UIL::HasImage("ui/old.tga"));
  UIL::RenderFrame();
  EXPECT_EQ(UIL::GetCommands().size(), before.size());
  EXPECT_EQ(ImagePixel("ui/new.tga", 3, 3), 0xFFFF0000u);
  // A file that cannot be loaded keeps the index with nothing to show.
  EXPECT_TRUE(UIL::RefetchImage("ui/new.tga", "ui/gone.tga"));
  EXPECT_EQ(UIL::MeasureImage("ui/gone.tga"), Corvel::Box());
}

TEST_F(UIImages, CentreRectanglesFromMarkerPixels)
{
  StartLayer();
  Write("ui/panel.rect.tga", MarkedTga(true));
  Write("ui/plain.rect.tga", MarkedTga(false));
  const Corvel::Box kNone(Corvel::Point(0, 0), Corvel::Point(-1, -1));
  struct Case
  {
    const char* pName;
    Corvel::Box box;
  } cases[] = {{"ui/panel.rect.tga", Rect(8, 8, 24, 24)},
               {"UI\\Panel.rect.tga", Rect(8, 8, 24, 24)},
               {"ui/plain.rect.tga", Rect(0, 0, 31, 31)},
               {"ui/none.rect.tga", kNone},
               {"", kNone}};
  for (const Case& c : cases)
    EXPECT_EQ(UIL::GetCenterRectangle(c.pName), c.box) << c.pName;
}

namespace {

// Frame commands on the top row (y from 0 to the top edge's height), left to right.
std::vector<UIL::Command> TopRow(int32_t nTop)
{
  std::vector<UIL::Command> row;
  for (const UIL::Command& c : UIL::GetCommands())
    if (c.m_nKind == UIL::kImage && c.m_dest.min.y == 0 && c.m_dest.max.y == nTop)
      row.push_back(c);
  std::sort(row.begin(), row.end(), [](const UIL::Command& a, const UIL::Command& b) {
    return a.m_dest.min.x < b.m_dest.min.x;
  });
  return row;
}

} // namespace

TEST_F(UIImages, FramesTileCutAndLeaveTheCentreOut)
{
  StartLayer();
  Write("ui/panel.tga", MarkedTga(true));
  const Corvel::Box centre = Rect(8, 8, 24, 24);
  UIL::DrawFrame("ui/panel.tga", Rect(0, 0, 100, 40), centre, false, false, Corvel::Point(1, 1));
  std::vector<UIL::Command> top = TopRow(8);
  ASSERT_EQ(top.size(), 8u); // two corners, five whole tiles and one cut to 4
  for (size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(top[i].m_dest.Size().x, 16) << i;
    EXPECT_EQ(top[i].m_src, Rect(8, 0, 24, 8)) << i;
  }
  EXPECT_EQ(top[6].m_dest, Rect(88, 0, 92, 8));
  EXPECT_EQ(top[6].m_src, Rect(8, 0, 12, 8));
  EXPECT_EQ(top[7].m_dest, Rect(92, 0, 100, 8));
  struct Case
  {
    bool bStretch, bNoCentre;
    Corvel::Point scale;
    size_t uMax;
  } cases[] = {{true, true, {1, 1}, 8}, {true, false, {1, 1}, 9}, {false, false, {1, 0}, 9}, {false, true, {2, 1}, 8}};
  for (const Case& c : cases) {
    std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
    UIL::Data().commands.clear();
    UIL::DrawFrame("ui/panel.tga", Rect(0, 0, 100, 40), centre, c.bStretch, c.bNoCentre, c.scale);
    std::vector<UIL::Command> cmds = UIL::GetCommands();
    EXPECT_LE(cmds.size(), c.uMax);
    EXPECT_GE(cmds.size(), c.uMax - 1);
    for (const UIL::Command& cmd : cmds) {
      EXPECT_GT(cmd.m_dest.Size().x, 0);
      EXPECT_GT(cmd.m_dest.Size().y, 0);
    }
  }
  // A frame too small for its scaled corners appends no empty piece.
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  UIL::Data().commands.clear();
  UIL::DrawFrame("ui/panel.tga", Rect(0, 0, 16, 16), centre, true, false, Corvel::Point(1, 1));
  for (const UIL::Command& cmd : UIL::GetCommands())
    EXPECT_GT(cmd.m_dest.Size().x * cmd.m_dest.Size().y, 0);
  UIL::DrawFrame("ui/unknown.tga", Rect(0, 0, 16, 16), centre, true, false, Corvel::Point(1, 1));
  UIL::DrawFrame("", Rect(0, 0, 16, 16), centre, true, false, Corvel::Point(1, 1));
}

// A mapped second texture follows each piece's source box, scaled from the
// frame's image (32 x 32) to the second texture (64 x 64, or its rectangle);
// an unmapped one covers each piece's own box. Images after the frame keep
// the second texture but not the frame's placement.
TEST_F(UIImages, FramesPlaceTheirSecondTextureByThePiecesOverTheImage)
{
  StartLayer();
  Write("ui/panel.tga", MarkedTga(true));
  Write("ui/mask.tga", TestImages::MakeTga(64, 64, 32, Solid));
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  struct Case
  {
    bool bMapped;
    Corvel::Box rect;
    int32_t nScale; // of the second texture's size over the image's
  } cases[] = {{true, Rect(0, 0, 0, 0), 2}, {true, Rect(4, 4, 20, 20), 0}, {false, Rect(0, 0, 0, 0), -1}};
  for (const Case& c : cases) {
    UIL::Data().commands.clear();
    UIL::Data().seconds.clear();
    UIL::SetSecondTexture("ui/mask.tga", c.rect, c.bMapped, 0, 0.0f, nullptr);
    UIL::DrawFrame("ui/panel.tga", Rect(0, 0, 100, 40), Rect(8, 8, 24, 24), true, false, Corvel::Point(1, 1));
    const std::vector<UIL::Command> cmds = UIL::GetCommands();
    ASSERT_EQ(cmds.size(), 9u);
    for (const UIL::Command& cmd : cmds) {
      ASSERT_GE(cmd.m_nSecondTex, 0);
      const Corvel::Box& place = UIL::Data().seconds[size_t(cmd.m_nSecondTex)].m_place;
      if (c.nScale > 0)
        EXPECT_EQ(place, Rect(cmd.m_src.min.x * 2, cmd.m_src.min.y * 2, cmd.m_src.max.x * 2, cmd.m_src.max.y * 2));
      else if (c.nScale == 0) // a rectangle of 16 x 16 over the 32 x 32 image
        EXPECT_EQ(place, Rect(cmd.m_src.min.x / 2, cmd.m_src.min.y / 2, cmd.m_src.max.x / 2, cmd.m_src.max.y / 2));
      else
        EXPECT_EQ(place, Rect(0, 0, cmd.m_dest.Size().x, cmd.m_dest.Size().y));
    }
  }
  UIL::SetSecondTexture("ui/mask.tga", Rect(0, 0, 0, 0), true, 0, 0.0f, nullptr);
  UIL::DrawFrame("ui/panel.tga", Rect(0, 0, 100, 40), Rect(8, 8, 24, 24), true, false, Corvel::Point(1, 1));
  UIL::SetSecondTexture("ui/mask.tga", Rect(2, 2, 6, 6), true, 0, 0.0f, nullptr);
  UIL::DrawImage("ui/panel.tga", Rect(0, 0, 8, 8), 0xFFFFFFFFu, 0, 0.0f, nullptr, Rect(0, 0, 8, 8));
  EXPECT_EQ(UIL::Data().seconds.back().m_place, Rect(2, 2, 6, 6)) << "the frame's placement ended with the frame";
}

// A one-pixel centre tiled over a box of the whole coordinate range would
// append commands without end: that piece is refused, the others are laid.
TEST_F(UIImages, FramesOfEndlessTilesAreRefused)
{
  StartLayer();
  Write("ui/panel.tga", MarkedTga(true));
  std::lock_guard<std::recursive_mutex> guard(UIL::Lock());
  UIL::Data().commands.clear();
  UIL::DrawFrame("ui/panel.tga", Rect(-2000000000, -2000000000, 2000000000, 2000000000), Rect(8, 8, 9, 9), false,
                 false, Corvel::Point(1, 1));
  EXPECT_EQ(UIL::GetCommands().size(), 4u); // the corners only
}

TEST(UIColours, ConversionsBothWays)
{
  struct Case
  {
    int32_t r, g, b, h, s, v;
    bool bBack; // the hue comes back whole
  } cases[] = {{255, 0, 0, 0, 255, 255, true},  {0, 0, 0, 0, 0, 0, true},       {255, 255, 255, 0, 0, 255, true},
               {0, 255, 0, 84, 255, 255, false}, {0, 0, 255, 169, 255, 255, false}, {128, 64, 0, 21, 255, 128, false}};
  for (const Case& c : cases) {
    int32_t h = -1, s = -1, v = -1, r = -1, g = -1, b = -1;
    UIL::RGBtoHSV(c.r, c.g, c.b, h, s, v);
    EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{c.h, c.s, c.v})) << c.r << "," << c.g << "," << c.b;
    if (!c.bBack)
      continue;
    UIL::HSVtoRGB(c.h, c.s, c.v, r, g, b);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{c.r, c.g, c.b})) << c.h << "," << c.s << "," << c.v;
  }
  // The last hue falls past the sixth sector and gives black.
  int32_t r = -1, g = -1, b = -1;
  UIL::HSVtoRGB(255, 255, 255, r, g, b);
  EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(UIImages, TurnedAtlasImageKeepsExactCornersAndSkipsTheClip)
{
  StartLayer();
  Write("ui/a.tga", SolidTga(8, 8, 0xFF808080u));
  UIL::SetClipRect(Rect(0, 0, 20, 20));
  UIL::DrawImage("ui/a.tga", Rect(0, 0, 8, 8), 0xFFFFFFFFu, 0, 30.0f, nullptr, Rect(10, 10, 50, 30));
  UIL::RenderFrame();
  const std::vector<UIL::Vertex>& v = UIL::GetVertices();
  ASSERT_EQ(v.size(), 6u);
  // The first corner is (x1, y2) turned about the centre (30, 20), not cut to the clip box.
  float dx = 0, dy = 0;
  UIL::RotateOffset(30.0f, -20.0f, 10.0f, dx, dy);
  EXPECT_FLOAT_EQ(v[0].x, UIL::ToClip(30.0f + dx, 1280));
  EXPECT_FLOAT_EQ(v[0].y, UIL::ToClip(20.0f + dy, 720));
  EXPECT_NE(30.0f + dx, std::floor(30.0f + dx));
}

TEST_F(UIImages, CacheFlushActsAtTheNextRebuildAndReadsImagesAgain)
{
  StartLayer();
  Write("ui/a.tga", SolidTga(8, 8, 0xFF0A0B0Cu));
  DrawList({"ui/a.tga"});
  UIL::RenderFrame();
  UIL::RequestCacheFlush();
  UIL::SetDirty();
  UIL::RenderFrame();
  EXPECT_TRUE(UIL::HasImage("ui/a.tga")); // not before the rebuild
  struct Draw final : IUILRenderer
  {
    void Render() override
    {
      UIL::DrawImage("ui/a.tga", Corvel::Box(), 0xFFFFFFFFu, 0, 0.0f, nullptr, Rect(0, 0, 8, 8));
    }
  };
  UIL::RegisterRenderer(0, new Draw);
  uint64_t uReads = UIL::GetImageFileReads();
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(UIL::GetImageCount(), 1); // emptied, then a drawn again
  UIL::RenderFrame();
  EXPECT_EQ(UIL::GetImageFileReads(), uReads + 2); // a and the white block
  EXPECT_EQ(ImagePixel("ui/a.tga", 4, 4), 0xFF0A0B0Cu);
}

TEST_F(UIImages, TextsDrawTheirPiecesScaledOrTheirOwnTextureOrASolidBox)
{
  StartLayer();
  UIL::TextRecord text;
  text.nWidth = 3000;
  text.nHeight = 16;
  int32_t nLong = UIL::AddTextRecord(text);
  UIL::Command c;
  c.m_nKind = UIL::kText;
  c.m_nIndex = nLong;
  c.m_dest = Rect(100, 0, 1600, 16); // half the text's width
  c.m_clip = Rect(0, 0, 10000, 10000);
  UIL::AppendCommand(c);
  UIL::RenderFrame();
  const std::vector<UIL::Vertex>& v = UIL::GetVertices();
  ASSERT_EQ(v.size(), 18u);
  // Each piece's left edge (its last vertex) at 100, 100 + 576, 100 + 1152.
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(v[size_t(i) * 6 + 5].x, UIL::ToClip(float(100 + 576 * i), 1280)) << i;
  EXPECT_FLOAT_EQ(v[17 - 4].x, UIL::ToClip(1600.0f, 1280)); // the last piece ends at the box's end
  // Without pieces the text is its own item when it has a texture, else a solid box.
  UIL::TextRecord& placed = UIL::Atlas().texts[size_t(nLong)];
  placed.pieces.clear();
  UIL::SetDirty();
  UIL::BuildVertices();
  EXPECT_EQ(UIL::GetVertices().size(), 6u);
  placed.pTexture = UIL::Data().pStaging;
  UIL::SetDirty();
  UIL::BuildVertices();
  ASSERT_EQ(UIL::GetItems().size(), 1u);
  EXPECT_EQ(UIL::GetItems()[0].pTexture, UIL::Data().pStaging);
  EXPECT_EQ(UIL::GetItems()[0].src, Rect(0, 0, 3000, 16));
  placed.pTexture = nullptr;
}
