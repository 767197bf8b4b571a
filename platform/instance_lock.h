// A lock a running program holds for as long as it runs, so that a second copy can tell that the
// first is alive (and not merely left something behind). The system lets it go when the process
// ends, however it ends. The holder may leave a line that says who it is, for the refusals of the
// processes that find the lock taken.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct InstanceLock {
  std::intptr_t handle = -1;
  std::intptr_t holderHandle = -1;  // Windows: the holder's line, which lives as long as the lock
};

enum class InstanceLockResult { kHeld, kTakenByAnother, kFailed };

// Who holds a lock, as its holder described itself: "gaze-publish (process 1234)". Empty when the
// holder said nothing (or not yet: it writes the line just after it takes the lock).
struct LockHolder {
  char text[128] = {};
};

// Takes the lock `name` (plain, as a block's name) for this process, or reports that a live
// process holds it. With `holder` given, the process leaves "<holder> (process <id>)" with the
// lock; with `heldBy` given, a lock taken by another fills it with that process's line (bytes
// outside printable ASCII shown as '?').
InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText,
                                    const char* holder = nullptr, LockHolder* heldBy = nullptr);

void releaseInstanceLock(InstanceLock& lock);

// Whether a live process holds the lock `name`, without taking it (a status report, say).
bool instanceLockTaken(const char* name);

}  // namespace platform
