// Stop requests on Windows: a console control handler that only sets the tool's flag. The system
// runs it on a thread of its own.
#include "platform/stop_request.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

std::atomic<bool>* gStopFlag = nullptr;
void (*gWake)(void*) = nullptr;
void* gWakeContext = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
  if (gStopFlag != nullptr) {
    gStopFlag->store(true);
  }
  if (gWake != nullptr) {
    gWake(gWakeContext);
  }
  return TRUE;
}

}  // namespace

void watchStopRequests(std::atomic<bool>& flag, void (*wake)(void*), void* context) {
  gStopFlag = &flag;
  gWake = wake;
  gWakeContext = context;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace platform
