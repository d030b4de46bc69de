// Walkable-height queries on two threads while the script side rebuilds,
// replaces and frees tiles; built with the thread checker from the walkable
// sources alone. Exits non-zero on a wrong height (the checker on a race).
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "Pelgin/surfaces/srfWalkable.h"

using Pelgin::WalkableSurfaces;
using Corvel::Point;

namespace {

constexpr int32_t kGround = 100;
constexpr int kReaders = 2;
constexpr uint32_t kTicks = 60;

// A deck over most of the map whose height changes with every build, and a
// ramp whose cells keep their lists.
class ChangingSource : public Pelgin::IWalkTileSource
{
public:
  bool IsReady() override { return true; }
  void Collect(int32_t, int32_t, Pelgin::WalkTileBuilder& builder) override
  {
    int32_t h = 500 + int32_t(m_nBuild % 7) * 100;
    int32_t n = 0;
    builder.AddTriangle(Point(0, 0, h), Point(0, 9000, h), Point(9000, 0, h), nullptr, n);
    builder.AddTriangle(Point(3000, 3000, 200), Point(3000, 6000, 1400), Point(6000, 3000, 200), nullptr, n);
  }
  int32_t m_nBuild = 0;
};

int32_t Ground(const void*, int32_t, int32_t, bool) { return kGround; }

std::atomic<uint32_t> s_Tick{0};
std::atomic<bool> s_Stop{false};
std::atomic<uint32_t> s_Seen[kReaders];
std::atomic<int> s_Bad{0};

void Reader(int nIndex)
{
  uint32_t uSeed = 12345u + uint32_t(nIndex);
  while (!s_Stop.load(std::memory_order_acquire)) {
    uint32_t uTick = s_Tick.load(std::memory_order_acquire);
    for (int i = 0; i < 200; ++i) {
      uSeed = uSeed * 1664525u + 1013904223u;
      Point p(int32_t(uSeed % 9600), int32_t((uSeed >> 8) % 9600));
      int32_t z = WalkableSurfaces::GetWalkableZ(p);
      if (z < kGround || z > 1400)
        s_Bad.fetch_add(1);
      WalkableSurfaces::HasSurfacesInBox(Corvel::Box(p, Point(p.x + 100, p.y + 100)));
    }
    s_Seen[nIndex].store(uTick, std::memory_order_release);
  }
}

// Every reader has finished a batch begun at or after the tick.
void WaitForReaders(uint32_t uTick)
{
  for (auto& seen : s_Seen)
    while (seen.load(std::memory_order_acquire) < uTick && !s_Stop.load())
      std::this_thread::yield();
}

} // namespace

int main()
{
  ChangingSource source;
  WalkableSurfaces::Init(9600, 9600, Pelgin::WalkGround{&Ground, nullptr}, &source);
  WalkableSurfaces::Update();
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back(Reader, i);
  for (uint32_t uTick = 1; uTick <= kTicks; ++uTick) {
    for (int k = 0; k < 3; ++k) {
      ++source.m_nBuild;
      WalkableSurfaces::MarkDirty(Corvel::Box(Point(0, 0), Point(9600, 9600)));
      WalkableSurfaces::RebuildDirty();
    }
    s_Tick.store(uTick, std::memory_order_release);
    WaitForReaders(uTick);
    WalkableSurfaces::Update();
  }
  s_Stop.store(true, std::memory_order_release);
  for (std::thread& t : readers)
    t.join();
  WalkableSurfaces::Release();
  if (s_Bad.load() != 0) {
    std::fprintf(stderr, "%d queries gave a height outside the ground and the surfaces\n", s_Bad.load());
    return 1;
  }
  std::printf("walkable queries on %d threads over %u ticks: fine\n", kReaders, kTicks);
  return 0;
}
