// Edit operations and the undo queue. An operation records a change that has
// already been made; Undo puts the world back to before it, Redo forward to
// after it. The queue keeps at most 50 operations unless config.Developer is
// set. Everything here runs under the global game lock; nothing locks itself.
#pragma once

#include <cstdint>
#include <deque>

#include "Corvel/core/crRefCounted.h"

namespace Pelgin {
class Realm;
}

namespace EDIT {

class IEditOp : public virtual Corvel::IRefCounted
{
public:
  // Both do nothing for a null realm or one without terrain.
  virtual void Redo(Pelgin::Realm* pRealm) = 0;
  virtual void Undo(Pelgin::Realm* pRealm) = 0;
  // The dirty flags that applying the operation sets.
  virtual uint32_t GetDirtyMask() { return 0xFFFFFFFFu; }
};

using EditOpPtr = Corvel::RCPtr<IEditOp>;

class IUndoQueue
{
public:
  virtual ~IUndoQueue() = default;
  // Moves the newest entry to the other side, applying it; empty: nothing.
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // Drops the redo side, keeps op (already applied by the caller); null: nothing.
  virtual void Push(EditOpPtr op) = 0;
  virtual uint32_t GetDirtyFlag() const = 0;
  virtual void ClearDirtyFlag(uint32_t uMask) = 0;
};

class UndoQueue final : public IUndoQueue
{
public:
  static constexpr size_t kLimit = 50;

  ~UndoQueue() override;
  void Undo() override;
  void Redo() override;
  void Push(EditOpPtr op) override;
  uint32_t GetDirtyFlag() const override { return m_uDirty; }
  void ClearDirtyFlag(uint32_t uMask) override { m_uDirty &= ~uMask; }

  size_t GetUndoCount() const { return m_Undo.size(); }
  size_t GetRedoCount() const { return m_Redo.size(); }

private:
  std::deque<EditOpPtr> m_Undo;  // oldest first
  std::deque<EditOpPtr> m_Redo;  // most recently undone last
  uint32_t m_uDirty = 0;
};

// A new empty queue; null when memory runs out.
IUndoQueue* CreateUndoQueue();

} // namespace EDIT
