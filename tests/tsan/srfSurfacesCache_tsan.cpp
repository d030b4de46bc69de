// The object-surface cache with the script thread moving objects (each move
// removes the object's entry, most of them without the cache's lock) while
// the frame thread stores lists it built from the positions it read, and a
// third thread looks entries up; built with the thread checker from the
// cache's source alone. Exits non-zero when a lookup answers with a list
// older than a removal that had already returned.
#include <atomic>
#include <cstdio>
#include <thread>

#include "Pelgin/surfaces/srfObjectSurfaces.h"

using Pelgin::GameObject;
using Pelgin::SurfacesCache;

namespace {

constexpr int kObjects = 24;
constexpr int kMoves = 1500;
constexpr int32_t kKind = 1;

// Stand-ins for game objects: the cache only keys on their addresses.
alignas(64) unsigned char s_Objects[kObjects][64];
// Each object's position count, raised before its removal, and the count
// whose removal has returned.
std::atomic<int32_t> s_Version[kObjects];
std::atomic<int32_t> s_Removed[kObjects];
std::atomic<bool> s_Stop{false};
std::atomic<int> s_nWrong{0};
std::atomic<int> s_nAttempts{0};

GameObject* Object(int i)
{
  return reinterpret_cast<GameObject*>(s_Objects[i]);
}

} // namespace

int main()
{
  SurfacesCache::Reset();
  SurfacesCache::Trim(); // frame 1: stores are kept from now on
  std::thread frame([] {
    for (int n = 0; !s_Stop.load(); ++n) {
      const int i = n % kObjects;
      const uint64_t uRemovals = SurfacesCache::GetRemovals();
      Pelgin::SurfaceList list(1);
      list[0].m_Corners[0].x = s_Version[i].load() + 1; // 0 marks the lists kept regardless
      SurfacesCache::StoreUnlessRemoved(Object(i), kKind, list, uRemovals);
      s_nAttempts.fetch_add(1);
      // Now and then an entry kept regardless, as a first build stores it.
      if (n % 7 == 0)
        SurfacesCache::Store(Object((i + 5) % kObjects), kKind, Pelgin::SurfaceList(1));
    }
  });
  std::thread reader([] {
    for (int n = 0; !s_Stop.load(); ++n) {
      const int i = n % kObjects;
      const int32_t nRemoved = s_Removed[i].load();
      Pelgin::SurfaceList out;
      if (SurfacesCache::Lookup(Object(i), kKind, out) && !out.empty() && out[0].m_Corners[0].x != 0 &&
          out[0].m_Corners[0].x - 1 < nRemoved)
        s_nWrong.fetch_add(1);
    }
  });
  for (int n = 0; n < kMoves; ++n) {
    const int i = n % kObjects;
    const int32_t nVersion = s_Version[i].fetch_add(1) + 1;
    SurfacesCache::Remove(Object(i));
    s_Removed[i].store(nVersion);
    if (n % 1000 == 0)
      SurfacesCache::Trim();
    // The frame thread stores once or twice between moves: some of its
    // stores go in whole between two moves, others meet a removal half way.
    const int nAttempts = s_nAttempts.load() + 1 + n % 2;
    while (s_nAttempts.load() < nAttempts)
      std::this_thread::yield();
  }
  s_Stop = true;
  frame.join();
  reader.join();
  // After the last removals nothing older may be left.
  int nLeft = 0;
  for (int i = 0; i < kObjects; ++i) {
    Pelgin::SurfaceList out;
    if (SurfacesCache::Lookup(Object(i), kKind, out) && !out.empty() && out[0].m_Corners[0].x != 0 &&
        out[0].m_Corners[0].x - 1 < s_Removed[i].load())
      ++nLeft;
  }
  SurfacesCache::Reset();
  if (s_nWrong.load() != 0 || nLeft != 0) {
    std::fprintf(stderr, "stale lists seen %d, left %d\n", s_nWrong.load(), nLeft);
    return 1;
  }
  return 0;
}
