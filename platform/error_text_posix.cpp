// Error texts on POSIX systems: strerror's.
#include <cstring>
#include <new>

#include "platform/error_text.h"

namespace platform {

void setSystemErrorText(std::string& errorText, const char* what, SystemErrorCode code) noexcept {
  try {
    errorText.clear();
    if (what != nullptr) {
      errorText = what;
      errorText += ": ";
    }
    errorText += std::strerror(code);
  } catch (const std::bad_alloc&) {
    errorText.clear();
  }
}

}  // namespace platform
