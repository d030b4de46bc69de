// Streaming and blending costs. One streaming update with 5,000 requested
// textures (a default 100 MB pool, every read finishing at once) against a
// 1 ms frame budget (goal <= 1); blending four layers into a 2048 x 2048
// DXT5 texture against compressing every one of its blocks (goal <= 0.5).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "benchFixedWork.h"
#include "benchRatio.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

struct BenchServices : public IDtmServices
{
  BenchServices()
  {
    DeviceConfig config;
    config.vramMB = 1024;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new NullDevice(config, params);
  }
  ~BenchServices() override { pDevice->Release(); }
  uint32_t TickMs() override { return uNow; }
  bool Describe(int32_t nTexture, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind) override
  {
    *pWidth = 256u << (nTexture % 4);
    *pFourCC = nTexture % 2 ? kFourDxt5 : kFourDxt1;
    *pKind = 0;
    return true;
  }
  IDirect3DTexture9* CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool) override
  {
    IDirect3DTexture9* p = nullptr;
    pDevice->CreateTexture(uEdge, uEdge, 0, 0, D3DFORMAT(uFourCC), D3DPOOL_MANAGED, &p, nullptr);
    return p;
  }
  int32_t StartRead(int32_t, IDirect3DTexture9*, bool) override { return 1; }
  int32_t PollRead(int32_t) override { return 2; }
  void CancelRead(int32_t) override {}
  void UnlockStaging() override {}
  IDirect3DBaseTexture9* Fallback(int32_t, const float** ppRect) override
  {
    *ppRect = nullptr;
    return nullptr;
  }
  IDirect3DBaseTexture9* ErrorTexture() override { return nullptr; }
  IDirect3DBaseTexture9* WhiteTexture() override { return nullptr; }
  void Print(const char*) override {}

  NullDevice* pDevice;
  uint32_t uNow = 1000;
};

void StreamingUpdate(benchmark::State& state)
{
  BenchServices services;
  DtmSettings settings;
  CDynamicTextureManager dtm(services, settings);
  dtm.Reset();
  uint32_t uFrame = 0;
  for (auto _ : state) {
    services.uNow += 16;
    dtm.BeginFrame();
    for (int32_t t = 0; t < 5000; ++t)
      dtm.RequestPriority(t, float((t * 7919 + uFrame * 31) % 3000));
    dtm.Update();
    ++uFrame;
  }
}
BENCHMARK(StreamingUpdate)->Unit(benchmark::kMillisecond);

// The frame budget as a set duration. A loop that spun until 1 ms of real
// time had passed got less than 1 ms of CPU time whenever another process
// took its processor meanwhile: on a busy machine the CPU side of the
// reference shrank and the ratio rose with the load.
void OneMillisecond(benchmark::State& state)
{
  for (auto _ : state)
    state.SetIterationTime(0.001);
}
BENCHMARK(OneMillisecond)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The machine's speed beside the budget: a fixed amount of work of about the
// update's size.
BENCHMARK(Bench::FixedWork)->Arg(10000)->Unit(benchmark::kMillisecond);

// An opaque RLE base and three layers: a TGA decal over a tenth of the
// texture, a translucent RLE strip and an RLE layer of empty blocks.
struct BlendScene
{
  static constexpr uint32_t kSide = 2048;
  BlendScene()
  {
    DeviceConfig config;
    config.vramMB = 1024;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new NullDevice(config, params);
    pDevice->CreateTexture(kSide, kSide, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pTarget, nullptr);
    files["base.rledxt5"] = Rle(kSide, [](uint32_t c, uint32_t r, uint8_t* p) { Solid(p, uint16_t(c * 64 + r), 255); return true; });
    files["strip.rledxt5"] = Rle(kSide, [](uint32_t, uint32_t r, uint8_t* p) { Solid(p, 0x001F, 128); return r % 8 == 0; });
    files["none.rledxt5"] = Rle(kSide, [](uint32_t, uint32_t, uint8_t*) { return false; });
    files["decal.tga"] = Tga(kSide, kSide / 10);
    TextureFileAccess access;
    access.exists = [this](const char* p) { return files.count(p) != 0; };
    access.readAll = [this](const char* p, std::vector<uint8_t>& out, std::string*) {
      out = files.at(p);
      return true;
    };
    images.SetFileAccess(access);
    for (const char* p : {"base.", "decal.", "strip.", "none."})
      handles.push_back(images.Load(p));
  }
  ~BlendScene()
  {
    pTarget->Release();
    pDevice->Release();
  }
  static void Solid(uint8_t* p, uint16_t uColor, uint8_t uAlpha)
  {
    std::memset(p, 0, 16);
    p[0] = p[1] = uAlpha;
    std::memcpy(p + 8, &uColor, 2);
    std::memcpy(p + 10, &uColor, 2);
  }
  template <class F> static std::vector<uint8_t> Rle(uint32_t uSide, F block)
  {
    std::vector<uint8_t> v;
    auto put = [&v](uint32_t u) {
      for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(u >> (8 * i)));
    };
    for (uint32_t u : {0x52445835u, 0u, uSide, uSide})
      put(u);
    for (uint32_t r = 0; r < uSide / 4; ++r) {
      for (uint32_t c = 0; c < uSide / 4; ++c) {
        uint8_t b[16];
        bool bStored = block(c, r, b);
        put(bStored ? 1u : 1u << 24);
        if (bStored)
          v.insert(v.end(), b, b + 16);
      }
    }
    return v;
  }
  // A 32-bit TGA: a half-transparent square in one corner, clear elsewhere.
  static std::vector<uint8_t> Tga(uint32_t uSide, uint32_t uDecal)
  {
    std::vector<uint8_t> v(18, 0);
    v[2] = 2;
    v[12] = uint8_t(uSide);
    v[13] = uint8_t(uSide >> 8);
    v[14] = uint8_t(uSide);
    v[15] = uint8_t(uSide >> 8);
    v[16] = 32;
    v[17] = 0x28; // top row first, 8 alpha bits
    v.resize(18 + size_t(uSide) * uSide * 4, 0);
    for (uint32_t y = 0; y < uDecal; ++y) {
      for (uint32_t x = 0; x < uDecal; ++x) {
        uint8_t* p = &v[18 + (size_t(y) * uSide + x) * 4];
        p[0] = 40, p[1] = 200, p[2] = 90, p[3] = 160;
      }
    }
    return v;
  }

  NullDevice* pDevice;
  IDirect3DTexture9* pTarget = nullptr;
  std::map<std::string, std::vector<uint8_t>> files;
  BlendImageSet images;
  std::vector<int32_t> handles;
};

void BlendFourLayers(benchmark::State& state)
{
  BlendScene scene;
  for (auto _ : state) {
    if (scene.images.Blend(scene.pTarget, 50, scene.handles))
      state.SkipWithError("blend refused");
  }
}
BENCHMARK(BlendFourLayers)->Unit(benchmark::kMillisecond);

void CompressEveryBlock(benchmark::State& state)
{
  std::vector<uint8_t> rgba(64, 0x80), out(16);
  for (auto _ : state) {
    for (uint32_t i = 0; i < (BlendScene::kSide / 4) * (BlendScene::kSide / 4); ++i) {
      rgba[0] = uint8_t(i);
      CompressBlock(D3DFMT_DXT5, rgba.data(), out.data(), BlockFit::Range);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(CompressEveryBlock)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"streaming update, 5,000 textures / 1 ms", "StreamingUpdate",
                                "OneMillisecond/iterations:10/manual_time", "<= 1"},
                               {"fixed CPU work / the same 1 ms (the machine's speed)", "Bench::FixedWork/10000",
                                "OneMillisecond/iterations:10/manual_time", "none: moves with the machine"},
                               {"streaming update / fixed CPU work", "StreamingUpdate", "Bench::FixedWork/10000",
                                "none set"},
                               {"blend 4 layers 2048^2 / compress every block", "BlendFourLayers",
                                "CompressEveryBlock", "<= 0.5"}});
}
