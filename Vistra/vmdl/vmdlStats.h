// Counters of the model runtime, kept with atomics so that any thread may
// load, instantiate and free while another captures them.
#pragma once

#include <cstdint>

namespace vmdl {

struct Model;

struct RuntimeStats
{
  int64_t Allocations = 0;    // live runtime objects: files, instances, poses, controls, masks
  int64_t Bytes = 0;          // their bytes
  int64_t ModelInstances = 0;
  int64_t MostInstancesOfOneModel = 0;
  int64_t Bones = 0;          // bones of all live instances
  int64_t MostBonesOfOneModel = 0;
};

RuntimeStats CaptureStats();

namespace Stats {
// Adds one allocation of iBytes (or removes one for a negative size).
void Allocated(int64_t iBytes);
void InstanceAdded(const Model* pModel, int64_t nBones);
void InstanceRemoved(const Model* pModel, int64_t nBones);
} // namespace Stats

} // namespace vmdl
