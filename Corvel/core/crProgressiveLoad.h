// Work done a little at a time (preloading textures, precache items,
// entities): Begin, Step until IsDone (stopping when Step fails), then End.
// A vector job runs a list of jobs one after the other as one job.
#pragma once

#include <cstddef>
#include <vector>

namespace Corvel {

class IProgressiveLoad
{
public:
  virtual ~IProgressiveLoad() = default;
  virtual void Begin() = 0;
  // False when the job cannot go on.
  virtual bool Step() = 0;
  virtual bool IsDone() = 0;
  virtual void End() = 0;
};

// Runs the caller's jobs in order; a step that finds the current job done
// ends it and begins the next. Neither the list nor the jobs are owned; the
// list must stay unchanged while the vector runs.
class CProgressiveLoadVector : public IProgressiveLoad
{
public:
  explicit CProgressiveLoadVector(const std::vector<IProgressiveLoad*>* pJobs) : m_pJobs(pJobs) {}
  void Begin() override;
  bool Step() override;
  bool IsDone() override { return m_bDone; }
  void End() override;

private:
  const std::vector<IProgressiveLoad*>* m_pJobs;
  size_t m_uCurrent = 0;
  bool m_bDone = false;
};

// A new vector job over the caller's list (delete it when done).
IProgressiveLoad* CreateProgressiveLoadVector(const std::vector<IProgressiveLoad*>* pJobs);

} // namespace Corvel
