// A lock a running program holds for as long as it runs, so that a second copy can tell that the
// first is alive (and not merely left something behind). The system lets it go when the process
// ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct InstanceLock {
  std::intptr_t handle = -1;
};

enum class InstanceLockResult { kHeld, kTakenByAnother, kFailed };

// Takes the lock `name` (plain, as a block's name) for this process, or reports that a live
// process holds it.
InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText);

void releaseInstanceLock(InstanceLock& lock);

// Whether a live process holds the lock `name`, without taking it (a status report, say).
bool instanceLockTaken(const char* name);

}  // namespace platform
