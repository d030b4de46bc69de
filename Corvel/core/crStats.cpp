// The statistics-sender list.
#include "Corvel/core/crStats.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace Corvel {

namespace {

// Never destroyed, so senders that outlive static destruction can still leave it.
struct SenderList
{
  std::mutex lock;
  StatsSender* pHead = nullptr;
};

// The list is built at the first call, thread-safely by the language's rule for local statics, so
// a sender made by a static initialiser finds it ready.
SenderList& List()
{
  static SenderList* s_pList = new SenderList();
  return *s_pList;
}

} // namespace

StatsSender::StatsSender(int32_t nOrder) : m_nOrder(nOrder)
{
  SenderList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  StatsSender* pPrev = nullptr;
  StatsSender* pAt = list.pHead;
  // Stops at the first greater order, so a new 20 among 10, 20, 30 lands between 20 and 30. pPrev
  // stays null when the sender becomes the new head.
  while (pAt && pAt->m_nOrder <= nOrder)
  {
    pPrev = pAt;
    pAt = pAt->m_pNext;
  }
  m_pPrev = pPrev;
  m_pNext = pAt;
  (pPrev ? pPrev->m_pNext : list.pHead) = this;
  if (pAt)
    pAt->m_pPrev = this;
  m_bLinked = true;
}

StatsSender::~StatsSender()
{
  SenderList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  if (!m_bLinked)
    return;
  (m_pPrev ? m_pPrev->m_pNext : list.pHead) = m_pNext;
  if (m_pNext)
    m_pNext->m_pPrev = m_pPrev;
  m_bLinked = false;
}

void StatsSender::ForEach(void (*pFn)(StatsSender& sender, void* pUser), void* pUser)
{
  SenderList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  for (StatsSender* p = list.pHead; p; p = p->m_pNext)
    pFn(*p, pUser);
}

// The lock is released on return, so a pointer stays good only while its sender lives.
std::vector<StatsSender*> StatsSender::GetSenders()
{
  std::vector<StatsSender*> senders;
  ForEach([](StatsSender& sender, void* pUser) { static_cast<std::vector<StatsSender*>*>(pUser)->push_back(&sender); },
          &senders);
  return senders;
}

uint32_t StatsSender::FormatStats(char* pBuffer, uint32_t uSize, const char* pFormat, ...)
{
  if (!uSize)
    return 0;
  va_list args;
  va_start(args, pFormat);
  int n = vsnprintf(pBuffer, uSize, pFormat, args);
  va_end(args);
  if (n < 0)
  {
    pBuffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the full length without the terminator. With uSize 8, seven characters
  // return 7; eight return 8 and leave the first seven plus the terminator.
  return uint32_t(n) >= uSize ? uSize : uint32_t(n);
}

} // namespace Corvel
