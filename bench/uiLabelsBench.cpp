// World text labels: RenderTextBillboards over 256 labels of 16 characters
// against one immediate-mode batch of the same glyph quads written straight
// into the same vertex sink (goal: at most 1.5). Both run on the processor
// into a sink that stores vertices as the immediate drawing does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovGrSink.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "benchPlacement.h"
#include "benchRatio.h"

namespace {

constexpr int kLabels = 256, kChars = 16, kW = 1280, kH = 720;

// Stores x, y, z, u, v per vertex; a flush forgets them.
class StoreSink final : public Vistra::IGrSink
{
public:
  void Reset() override {}
  void SetDepthTest(bool) override {}
  void SetDepthWrite(bool) override {}
  void SetMatrix(const float*) override {}
  void EnableAlphaBlend() override {}
  void Begin(int32_t, int32_t, int32_t) override { m_Words.clear(); }
  void Color(uint32_t) override {}
  void TexCoord(float u, float v) override
  {
    m_u = u;
    m_v = v;
  }
  void Vertex(float x, float y, float z) override { m_Words.insert(m_Words.end(), {x, y, z, m_u, m_v}); }
  int32_t VertexCount() override { return int32_t(m_Words.size() / 5); }
  void Flush() override
  {
    benchmark::DoNotOptimize(m_Words.data());
    m_Words.clear();
  }

private:
  std::vector<float> m_Words;
  float m_u = 0, m_v = 0;
};

class QuietPainter final : public Vistra::ICRPainter
{
public:
  bool Begin() override { return true; }
  void RestartPass() override {}
  void End() override {}
  void SetImage(Vistra::vd3d::IDirect3DBaseTexture9*) override {}
  void SetPosition(const float v[4]) override { benchmark::DoNotOptimize(v[0]); }
  void SetColor(const float c[4]) override { benchmark::DoNotOptimize(c[0]); }
  void Commit() override {}
  bool GetZEnable() override { return false; }
  void SetZEnable(bool) override {}
  Vistra::vd3d::IDirect3DBaseTexture9* LookupTexture(const std::string&) override { return nullptr; }
  Vistra::vd3d::IDirect3DTexture9* CreateTexture(int32_t, int32_t) override { return nullptr; }
  Vistra::IFontFace* GetFace(const std::string&) override { return nullptr; }
};

class BenchFont final : public Vistra::ILabelTextures
{
public:
  int32_t GetHandle(const char*) override { return 1; }
  void GetSize(int32_t, int32_t& w, int32_t& h) override
  {
    w = 160;
    h = 102;
  }
  Vistra::vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t) override { return nullptr; }
};

StoreSink g_Sink;
QuietPainter g_Painter;
BenchFont g_Font;
// Each side runs on the same processor, both once a round in the runner's
// paired rounds. The label side, many small calls through interfaces, slows
// down far more than the batch's plain stores on a processor whose neighbour
// on the host is busy: moved between processors, or in turns of their own
// taken in a random order, the sides met such spells unequally and the ratio
// followed.
const float kViewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void FillLabels()
{
  Vistra::BeginTextBillboards(kViewProj);
  for (int i = 0; i < kLabels; ++i) {
    const float p[3] = {float(i % 16) / 8.0f - 1.0f, float(i / 16) / 8.0f - 1.0f, 0.5f};
    Vistra::AddTextBillboard(p, "Worker 0x012abcd", 0xFFFFFFFFu, float((i * 37) % 101));
  }
}

void BM_RenderTextBillboards(benchmark::State& state)
{
  Bench::ThreadPlacement placement(state.thread_index());
  Vistra::SetOvGrSink(&g_Sink);
  Vistra::SetCRPainter(&g_Painter);
  Vistra::InitTextBillboards(&g_Font);
  FillLabels();
  for (auto _ : state)
    Vistra::RenderTextBillboards(kW, kH);
  Vistra::DoneTextBillboards();
  Vistra::SetCRPainter(nullptr);
  Vistra::SetOvGrSink(nullptr);
}
BENCHMARK(BM_RenderTextBillboards);

// The same number of glyph quads in one batch, their corners precomputed.
void BM_OneImmediateBatch(benchmark::State& state)
{
  Bench::ThreadPlacement placement(state.thread_index());
  const float gw = 20.0f / kW, gh = 34.0f / kH, cu = 10.0f / 160.0f, cv = 17.0f / 102.0f;
  for (auto _ : state) {
    g_Sink.Begin(3, 2, 1);
    for (int i = 0; i < kLabels; ++i) {
      const float y = float(i / 16) * gh;
      for (int c = 0; c < kChars; ++c) {
        const float x = float(c) * gw, u = float(c % 16) * cu, v = float(c / 16) * cv;
        g_Sink.TexCoord(u, v);
        g_Sink.Vertex(x, y + gh, 0);
        g_Sink.TexCoord(u + cu, v);
        g_Sink.Vertex(x + gw, y + gh, 0);
        g_Sink.TexCoord(u, v + cv);
        g_Sink.Vertex(x, y, 0);
        g_Sink.TexCoord(u + cu, v);
        g_Sink.Vertex(x + gw, y + gh, 0);
        g_Sink.TexCoord(u + cu, v + cv);
        g_Sink.Vertex(x + gw, y, 0);
        g_Sink.TexCoord(u, v + cv);
        g_Sink.Vertex(x, y, 0);
      }
    }
    g_Sink.Flush();
  }
}
BENCHMARK(BM_OneImmediateBatch);

} // namespace

int main(int argc, char** argv)
{
  Bench::StartProcessors();
  return Bench::RunWithRatios(argc, argv,
                              {{"RenderTextBillboards, 256 labels of 16 characters / one immediate batch of the same quads",
                                "BM_RenderTextBillboards", "BM_OneImmediateBatch", "<= 1.5"}},
                              Bench::Placement::Own);
}
