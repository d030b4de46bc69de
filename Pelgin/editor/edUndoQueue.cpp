// The editor's undo queue: two stacks of shared operations and the dirty flags.
#include "Pelgin/editor/edEditOp.h"

#include <new>

#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace EDIT {

UndoQueue::~UndoQueue()
{
  while (!m_Redo.empty())
    m_Redo.pop_back();
  while (!m_Undo.empty())
    m_Undo.pop_back();
}

void UndoQueue::Undo()
{
  if (m_Undo.empty())
    return;
  // The moved entry stays referenced here while it changes sides.
  EditOpPtr op = m_Undo.back();
  m_Undo.pop_back();
  m_Redo.push_back(op);
  op->Undo(Pelgin::GetRealm());
  m_uDirty |= op->GetDirtyMask();
}

void UndoQueue::Redo()
{
  if (m_Redo.empty())
    return;
  EditOpPtr op = m_Redo.back();
  m_Redo.pop_back();
  m_Undo.push_back(op);
  op->Redo(Pelgin::GetRealm());
  m_uDirty |= op->GetDirtyMask();
}

void UndoQueue::Push(EditOpPtr op)
{
  if (!op)
    return;
  while (!m_Redo.empty())
    m_Redo.pop_back();
  m_Undo.push_back(op);
  if (!Pelgin::Var::config::Developer)
    while (m_Undo.size() > kLimit)
      m_Undo.pop_front();
  m_uDirty |= op->GetDirtyMask();
}

IUndoQueue* CreateUndoQueue() { return new (std::nothrow) UndoQueue(); }

} // namespace EDIT
