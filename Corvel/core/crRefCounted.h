// Reference counting: one count per object, shared by all of its interfaces.
// Every engine interface derives virtually from IRefCounted; implementations
// add CRefCounted. A new object has count 0 and its creator takes the first
// reference; the release that brings the count to 0 deletes the object inside
// that call. Counts are atomic, so holders on different threads may add and
// drop references; the object itself is still guarded by its owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Corvel {

class IRefCounted
{
public:
  // Returns the new count.
  virtual int32_t AddRef() = 0;
  // Returns the new count; at 0 the object has deleted itself.
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() const = 0;
  virtual ~IRefCounted() = default;
};

class CRefCounted : public virtual IRefCounted
{
public:
  CRefCounted() = default;
  // A copy is a new object: it starts without holders.
  CRefCounted(const CRefCounted&) : IRefCounted() {}
  CRefCounted& operator=(const CRefCounted&) { return *this; }

  int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t Release() override
  {
    int32_t nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nCount == 0)
      delete this;
    return nCount;
  }
  int32_t GetRefCount() const override { return m_nRefCount.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> m_nRefCount{0};
};

// Holder of one reference to a T (null allowed).
template <class T>
class RCPtr
{
public:
  RCPtr() = default;
  RCPtr(T* p) : m_p(p) { AddRefTo(m_p); }
  RCPtr(const RCPtr& other) : m_p(other.m_p) { AddRefTo(m_p); }
  RCPtr(RCPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U>
  RCPtr(const RCPtr<U>& other) : m_p(other.Get()) { AddRefTo(m_p); }
  ~RCPtr() { ReleaseFrom(m_p); }

  // The new object gains its reference before the old one loses its own, so
  // assigning a holder what it already holds never destroys it.
  RCPtr& operator=(T* p)
  {
    AddRefTo(p);
    T* pOld = std::exchange(m_p, p);
    ReleaseFrom(pOld);
    return *this;
  }
  RCPtr& operator=(const RCPtr& other) { return *this = other.m_p; }
  RCPtr& operator=(RCPtr&& other) noexcept
  {
    if (this != &other)
      ReleaseFrom(std::exchange(m_p, std::exchange(other.m_p, nullptr)));
    return *this;
  }

  void Reset() { ReleaseFrom(std::exchange(m_p, nullptr)); }
  // Hands the reference over to the caller, leaving the holder null.
  T* Detach() { return std::exchange(m_p, nullptr); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  operator T*() const { return m_p; }

private:
  static void AddRefTo(T* p)
  {
    if (p)
      static_cast<IRefCounted*>(p)->AddRef();
  }
  static void ReleaseFrom(T* p)
  {
    if (p)
      static_cast<IRefCounted*>(p)->Release();
  }

  T* m_p = nullptr;
};

} // namespace Corvel
