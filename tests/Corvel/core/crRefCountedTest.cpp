// Reference counting through RCPtr and shared interfaces.
#include "Corvel/core/crRefCounted.h"

#include <gtest/gtest.h>

namespace Corvel {
namespace {

class IShape : public virtual IRefCounted
{
public:
  virtual int Area() const = 0;
};

class INamed : public virtual IRefCounted
{
public:
  virtual const char* Name() const = 0;
};

// Both interfaces inherit IRefCounted virtually, so a Square has a single count, supplied by
// CRefCounted, whichever interface holds it.
class Square : public IShape, public INamed, public CRefCounted
{
public:
  explicit Square(int* pLive) : m_pLive(pLive) { ++*m_pLive; }
  ~Square() override { --*m_pLive; }
  int Area() const override { return 4; }
  const char* Name() const override { return "square"; }

private:
  // Points to the test's counter of live squares, which must outlive them.
  int* m_pLive;
};

TEST(RefCounted, HolderTakesFirstReferenceAndDestroys)
{
  int nLive = 0;
  Square* p = new Square(&nLive);
  EXPECT_EQ(p->GetRefCount(), 0);
  {
    RCPtr<IShape> holder(p);
    EXPECT_EQ(p->GetRefCount(), 1);
    RCPtr<IShape> copy = holder;
    EXPECT_EQ(p->GetRefCount(), 2);
  }
  EXPECT_EQ(nLive, 0);
}

TEST(RefCounted, AssignmentOrder)
{
  int nLive = 0;
  RCPtr<Square> holder(new Square(&nLive));
  Square* pRaw = holder;
  // The new reference has to be taken before the old one is released; in the other order the count
  // would drop from 1 to 0 and destroy the square being assigned.
  holder = pRaw;  // self-assignment through a raw pointer keeps it alive
  EXPECT_EQ(nLive, 1);
  EXPECT_EQ(holder->GetRefCount(), 1);
  RCPtr<Square>& alias = holder;
  holder = alias;
  EXPECT_EQ(holder->GetRefCount(), 1);

  RCPtr<Square> other(new Square(&nLive));
  holder = other;  // the first square goes, the second has two holders
  EXPECT_EQ(nLive, 1);
  EXPECT_EQ(other->GetRefCount(), 2);
  holder = nullptr;
  EXPECT_EQ(other->GetRefCount(), 1);
  holder = nullptr;  // nothing held, nothing released
  // Moving hands over the reference and empties the source, so the count stays at 1.
  RCPtr<Square> moved = std::move(other);
  EXPECT_EQ(other.Get(), nullptr);
  EXPECT_EQ(moved->GetRefCount(), 1);
  moved.Reset();
  EXPECT_EQ(nLive, 0);
}

TEST(RefCounted, OneCountAcrossInterfaces)
{
  int nLive = 0;
  RCPtr<Square> square(new Square(&nLive));
  RCPtr<IShape> shape(square.Get());
  RCPtr<INamed> named(square.Get());
  EXPECT_EQ(shape->GetRefCount(), 3);
  // A reference taken by hand has no holder to drop it, so the Release below must match it: 3 to 4
  // and back.
  named->AddRef();
  EXPECT_EQ(shape->GetRefCount(), 4);
  EXPECT_EQ(named->Release(), 3);
  square.Reset();
  shape.Reset();
  EXPECT_EQ(nLive, 1);
  EXPECT_STREQ(named->Name(), "square");
  // The last release goes through INamed, and ~Square must still run to bring nLive to 0.
  named.Reset();
  EXPECT_EQ(nLive, 0);
}

} // namespace
} // namespace Corvel
