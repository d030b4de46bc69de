// The colour look-up texture's slots with the frame builder asking for new
// tables while the main thread starts frames, built with the thread checker
// from the slot code alone. Exits non-zero when the last table asked for
// never becomes current (the checker stops it on a race).
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Vistra/frame/frLutTexture.h"

namespace {

std::thread::id s_MainThread;

bool OnMainThread()
{
  return std::this_thread::get_id() == s_MainThread;
}

// Loads finish on the second poll; touched by the main thread only.
struct Store : Vistra::ILutTextureStore
{
  struct Record
  {
    std::string name;
    int nPolls = 0;
    bool bLoaded = false;
  };
  std::vector<Record> records;

  int32_t CreateRecord(const char* pName) override
  {
    records.push_back({pName});
    return int32_t(records.size()) - 1;
  }
  bool IsLoading(int32_t h) override { return records[h].nPolls > 0; }
  void FinishLoad(int32_t h) override { records[h].nPolls = 0; }
  const char* Reload(int32_t h, const char* pName) override
  {
    records[h] = {pName, 2, false};
    return nullptr;
  }
  void PollLoad(int32_t h) override { records[h].bLoaded = --records[h].nPolls == 0; }
  bool HasDeviceTexture(int32_t h) override { return records[h].bLoaded; }
};

} // namespace

int main()
{
  s_MainThread = std::this_thread::get_id();
  Store store;
  Vistra::LutTextures lut(store, &OnMainThread);
  std::atomic<bool> bDone{false};
  const int kRequests = 3000;
  std::thread builder([&] {
    for (int i = 0; i < kRequests; ++i)
      lut.RequestLutTexture(("grade_" + std::to_string(i) + ".dds").c_str());
    bDone = true;
  });
  while (!bDone.load())
    lut.UpdateLutTexture();
  builder.join();
  for (int i = 0; i < 4; ++i)
    lut.UpdateLutTexture();
  int32_t h = lut.GetCurrentHandle();
  std::string last = "grade_" + std::to_string(kRequests - 1) + ".dds";
  if (h < 0 || store.records[size_t(h)].name != last || lut.HasPendingName()) {
    std::fprintf(stderr, "current table %s, wanted %s\n", h < 0 ? "(none)" : store.records[size_t(h)].name.c_str(),
                 last.c_str());
    return 1;
  }
  std::printf("look-up table slots: %zu records, last table current\n", store.records.size());
  return 0;
}
