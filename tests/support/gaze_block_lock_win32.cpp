// The gaze block lock on Windows: a named mutex of the session, so a crashed holder frees it.
#include "platform/windows_lean.h"
#include "tests/support/gaze_block_lock.h"

namespace {
HANDLE gMutex = nullptr;
}  // namespace

namespace gaze_block_lock {

void lockMachine() {
  gMutex = CreateMutexW(nullptr, FALSE, L"Local\\gaze-overlay-gaze-block-lock");
  if (gMutex != nullptr) {
    // WAIT_ABANDONED also hands over ownership: the previous holder died.
    WaitForSingleObject(gMutex, INFINITE);
  }
}

void unlockMachine() {
  if (gMutex != nullptr) {
    ReleaseMutex(gMutex);
    CloseHandle(gMutex);
    gMutex = nullptr;
  }
}

}  // namespace gaze_block_lock
