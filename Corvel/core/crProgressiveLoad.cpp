// The progressive-load vector.
#include "Corvel/core/crProgressiveLoad.h"

namespace Corvel {

// Runs a list of jobs as one, with m_uCurrent marking the job that is begun but not yet ended.
// Begin starts the first job, Step advances the current one or moves on to the next, and End
// closes a job left open when the run stops early.
void CProgressiveLoadVector::Begin()
{
  m_uCurrent = 0;
  m_bDone = m_pJobs->empty();
  if (!m_bDone)
    (*m_pJobs)[0]->Begin();
}

bool CProgressiveLoadVector::Step()
{
  if (m_uCurrent >= m_pJobs->size())
    return true;
  IProgressiveLoad* pJob = (*m_pJobs)[m_uCurrent];
  // A job that fails stays current, so End still reaches it.
  if (!pJob->IsDone())
    return pJob->Step();
  pJob->End();
  if (++m_uCurrent < m_pJobs->size())
    (*m_pJobs)[m_uCurrent]->Begin();
  else
    m_bDone = true;
  return true;
}

void CProgressiveLoadVector::End()
{
  if (m_uCurrent < m_pJobs->size())
    (*m_pJobs)[m_uCurrent]->End();
  // Moves past the list, so a second End ends nothing twice.
  m_uCurrent = m_pJobs->size();
}

IProgressiveLoad* CreateProgressiveLoadVector(const std::vector<IProgressiveLoad*>* pJobs)
{
  return new CProgressiveLoadVector(pJobs);
}

} // namespace Corvel
