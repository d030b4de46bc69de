// Statistics senders: objects that print statistics about themselves. Each
// sender joins one process-wide list, ordered by its order number (equal
// numbers keep their order of construction), and leaves it when destroyed.
// Senders may be built and destroyed on any thread; the list has its own lock.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvel {

class StatsSender
{
public:
  explicit StatsSender(int32_t nOrder);
  virtual ~StatsSender();
  StatsSender(const StatsSender&) = delete;
  StatsSender& operator=(const StatsSender&) = delete;

  // Per-frame hook.
  virtual void Update() {}
  // Writes the statistics into the buffer; returns the characters written,
  // or uSize when the text did not fit. Most senders print only for nLevel > 0.
  virtual uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) = 0;
  virtual bool GetFlag() { return false; }
  virtual const char* GetName() { return ""; }

  int32_t GetOrder() const { return m_nOrder; }

  // Calls pFn for every sender in list order, under the list lock: pFn must
  // not build or destroy senders. A PrintStats takes its own locks under the
  // list lock, so senders are built and destroyed outside other locks.
  static void ForEach(void (*pFn)(StatsSender& sender, void* pUser), void* pUser);
  // The senders in list order at the time of the call.
  static std::vector<StatsSender*> GetSenders();

protected:
  // vsnprintf into the buffer with the PrintStats result convention.
  static uint32_t FormatStats(char* pBuffer, uint32_t uSize, const char* pFormat, ...)
      __attribute__((format(printf, 3, 4)));

private:
  int32_t m_nOrder;
  bool m_bLinked = false;
  StatsSender* m_pPrev = nullptr;
  StatsSender* m_pNext = nullptr;
};

} // namespace Corvel
