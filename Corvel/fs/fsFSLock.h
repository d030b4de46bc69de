// Creation of the FS lock, for the facade only.
#pragma once

#include <mutex>

namespace Corvel::FS {

// Creates the lock unless it exists; without memory the lock stays absent.
void CreateFSLock();
void DestroyFSLock();

} // namespace Corvel::FS
