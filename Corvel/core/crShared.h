// A field of a plain record that one thread writes and other threads read
// without a lock. Every read, write, copy and assignment goes through an
// atomic, so the record stays copyable; a store releases and a load
// acquires, so a pointer read this way shows its object as the writer made it.
#pragma once

#include <atomic>

namespace Corvel {

template <typename T>
class Shared
{
public:
  Shared() = default;
  explicit Shared(T value) : m_Value(value) {}
  Shared(const Shared& other) : m_Value(other.Load()) {}
  Shared& operator=(const Shared& other)
  {
    Store(other.Load());
    return *this;
  }
  Shared& operator=(T value)
  {
    Store(value);
    return *this;
  }
  operator T() const { return Load(); }

  T Load() const { return m_Value.load(std::memory_order_acquire); }
  void Store(T value) { m_Value.store(value, std::memory_order_release); }

private:
  std::atomic<T> m_Value{};
};

} // namespace Corvel
