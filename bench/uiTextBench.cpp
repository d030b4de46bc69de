// UI text and transitions: the TrueType face's Render against stb_truetype's
// own glyph bitmaps on the same glyphs (goal: at least 0.8 of its glyph
// rate, a time ratio of at most 1.25), and one transition tick over 2,047
// running slots with 100 queued cancels against a plain loop computing the
// same progress values (goal: at most 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/font/fnStbFontFace.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiTransition.h"
#include "benchRatio.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char kText[] = "The quick brown fox jumps over the lazy dog 0123456789";
constexpr int kGlyphs = sizeof(kText) - 1;

Vistra::CStbFontFace* Face()
{
  static Vistra::CStbFontFace* s_pFace = [] {
    std::ifstream in(kFont, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Vistra::AddTrueTypeFontFile(std::move(bytes));
    Pelgin::Var::vistra::STBTTSubpixel.Set(0); // whole pixels, as the reference draws
    auto* pFace = new Vistra::CStbFontFace;
    Vistra::FontDesc desc;
    desc.family = "dejavu sans";
    desc.nSize = 20;
    return pFace->Init(desc) ? pFace : nullptr;
  }();
  return s_pFace;
}

void BM_FaceRender(benchmark::State& state)
{
  Vistra::CStbFontFace* pFace = Face();
  if (!pFace) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  int32_t nWidth = pFace->Measure(kText).max.x, nHeight = pFace->GetLineHeight();
  std::vector<uint32_t> pixels(size_t(nWidth) * size_t(nHeight));
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0u);
    pFace->Render(kText, pixels.data(), nWidth * 4, nHeight);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_FaceRender);

void BM_StbttBitmaps(benchmark::State& state)
{
  Vistra::CStbFontFace* pFace = Face();
  if (!pFace) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  const stbtt_fontinfo& info = pFace->GetFont()->info;
  float fScale = 1.0f / float(pFace->GetUnitsPerPixel());
  std::vector<uint8_t> bitmap(64 * 64);
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetCodepointBitmapBox(&info, kText[i], fScale, fScale, &x0, &y0, &x1, &y1);
      std::fill(bitmap.begin(), bitmap.end(), uint8_t(0));
      stbtt_MakeCodepointBitmap(&info, bitmap.data(), x1 - x0, y1 - y0, 64, fScale, fScale, kText[i]);
    }
    benchmark::DoNotOptimize(bitmap.data());
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_StbttBitmaps);

// 2,047 running transitions, the first 100 drawn and cancelled: their
// cancels stay queued while the commands carry them.
void FillTransitions()
{
  Vistra::UIL::ClearTransitions();
  for (int32_t i = 1; i < Vistra::UIL::kTransitionSlots; ++i) {
    auto t = std::make_unique<Vistra::UILTransition>();
    t->m_uFlags = Vistra::kTrAlpha | Vistra::kTrRect | Vistra::kTrAngle;
    for (int32_t c = 0; c < Vistra::kTiCount; ++c) {
      t->m_uStart[c] = uint32_t(i);
      t->m_uDuration[c] = 1000000;
    }
    int32_t nId = Vistra::UIL::CreateTransition(std::move(t));
    if (nId <= 100) {
      Vistra::UIL::SetTransition(nId);
      Vistra::UIL::AddSolidRect(Corvel::Box({0, 0}, {4, 4}), 0xFFFFFFFFu, 0);
      Vistra::UIL::CancelTransition(nId);
    }
  }
  Vistra::UIL::SetTransition(0);
}

void BM_UpdateTransitions(benchmark::State& state)
{
  FillTransitions();
  uint32_t uNow = 5000;
  for (auto _ : state)
    Vistra::UIL::UpdateTransitions(uNow++);
}
BENCHMARK(BM_UpdateTransitions);

void BM_PlainProgressLoop(benchmark::State& state)
{
  std::vector<uint32_t> starts(size_t(Vistra::UIL::kTransitionSlots) * Vistra::kTiCount);
  std::vector<float> progress(starts.size());
  for (size_t i = 0; i < starts.size(); ++i)
    starts[i] = uint32_t(i / Vistra::kTiCount);
  uint32_t uNow = 5000;
  for (auto _ : state) {
    for (size_t i = 0; i < starts.size(); ++i) {
      uint32_t t = std::min(uNow - starts[i], 1000000u);
      progress[i] = float(t) / 1000000.0f;
    }
    benchmark::DoNotOptimize(progress.data());
    ++uNow;
  }
}
BENCHMARK(BM_PlainProgressLoop);

// The plain loop over the table's own layout: one heap record per slot,
// reached through its pointer, every channel's progress written back into
// it. What the tick costs beyond this is its own work; the rest is the
// records' layout, which the plain loop over packed arrays does not pay.
void BM_ProgressOverRecords(benchmark::State& state)
{
  std::vector<std::unique_ptr<Vistra::UILTransition>> records;
  for (int32_t i = 1; i < Vistra::UIL::kTransitionSlots; ++i) {
    records.push_back(std::make_unique<Vistra::UILTransition>());
    for (int32_t c = 0; c < Vistra::kTiCount; ++c) {
      records.back()->m_uStart[c] = uint32_t(i);
      records.back()->m_uDuration[c] = 1000000;
    }
  }
  uint32_t uNow = 5000;
  for (auto _ : state) {
    for (auto& t : records)
      for (int32_t c = 0; c < Vistra::kTiCount; ++c)
        t->m_fProgress[c] = float(std::min(uNow - t->m_uStart[c], t->m_uDuration[c])) / float(t->m_uDuration[c]);
    benchmark::ClobberMemory();
    ++uNow;
  }
}
BENCHMARK(BM_ProgressOverRecords);

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunWithRatios(
      argc, argv,
      {{"face Render / stb_truetype glyph bitmaps (same glyphs)", "BM_FaceRender", "BM_StbttBitmaps", "<= 1.25"},
       {"transition tick, 2047 slots, 100 queued cancels / plain loop", "BM_UpdateTransitions",
        "BM_PlainProgressLoop", "<= 3"},
       {"transition tick / the same loop over the table's records", "BM_UpdateTransitions",
        "BM_ProgressOverRecords", "none set"}});
  Vistra::UIL::ClearTransitions();
  return nResult;
}
