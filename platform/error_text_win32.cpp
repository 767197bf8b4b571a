// Error texts on Windows: the system's message for the code, in UTF-8.
#include <new>

#include "platform/error_text.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform {

void setSystemErrorText(std::string& errorText, const char* what, SystemErrorCode code) noexcept {
  try {
    errorText.clear();
    if (what != nullptr) {
      errorText = what;
      errorText += ": ";
    }
    errorText += win32::systemErrorText(code);
  } catch (const std::bad_alloc&) {
    errorText.clear();
  }
}

}  // namespace platform
