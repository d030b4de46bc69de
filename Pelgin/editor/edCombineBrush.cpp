// The combine brush forwards every event to its first member, then its second.
#include "Pelgin/editor/edCombineBrush.h"

#include <new>

#include "Pelgin/editor/edTerrainOps.h"

namespace EDIT {

void CombineBrush::OnMouseDown(const Corvel::Point& p)
{
  if (m_pFirst)
    m_pFirst->OnMouseDown(p);
  if (m_pSecond)
    m_pSecond->OnMouseDown(p);
}

void CombineBrush::OnMouseDrag(const Corvel::Point& p)
{
  if (m_pFirst)
    m_pFirst->OnMouseDrag(p);
  if (m_pSecond)
    m_pSecond->OnMouseDrag(p);
}

void CombineBrush::OnMouseUp(const Corvel::Point& p, EditOpPtr& op)
{
  EditOpPtr o1, o2;
  if (m_pFirst)
    m_pFirst->OnMouseUp(p, o1);
  if (m_pSecond)
    m_pSecond->OnMouseUp(p, o2);
  op = CreateTupleEditOp(o1, o2);
}

void CombineBrush::SetMember(int32_t n, BrushPtr pBrush)
{
  // A brush that held itself would forward every event to itself forever.
  if (pBrush.Get() == static_cast<IEditBrush*>(this))
    return;
  if (n == 1)
    m_pFirst = pBrush;
  else if (n == 2)
    m_pSecond = pBrush;
}

BrushPtr CreateNullBrush() { return BrushPtr(new (std::nothrow) NullBrush()); }
BrushPtr CreateCombineBrush() { return BrushPtr(new (std::nothrow) CombineBrush()); }

} // namespace EDIT
