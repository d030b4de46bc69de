// Bytes that start on a page, for benchmarks whose speed hangs on where their
// buffers lie. On this machine memcpy's speed moves by up to 40 % with the
// distance between source and destination within a page and with their
// alignment, and heap blocks land wherever the run's earlier allocations (and
// the random order of the benchmarks) left them: each run copied at a
// distance of its own. Buffers of this kind sit at the same offsets every run;
// Lines() rounds the blocks packed into one up to whole 64-byte lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Bench {

class PageBytes
{
public:
  static constexpr size_t kLine = 64, kPage = 4096;
  static size_t Lines(size_t uBytes) { return (uBytes + kLine - 1) / kLine * kLine; }

  explicit PageBytes(size_t uBytes)
    : m_uBytes(std::max(kPage, (uBytes + kPage - 1) / kPage * kPage)),
      m_p(static_cast<uint8_t*>(std::aligned_alloc(kPage, m_uBytes)))
  {
    if (m_p)
      std::memset(m_p.get(), 0, m_uBytes);
  }
  uint8_t* Data() const { return m_p.get(); }

private:
  struct Free
  {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  size_t m_uBytes;
  std::unique_ptr<uint8_t, Free> m_p;
};

} // namespace Bench
