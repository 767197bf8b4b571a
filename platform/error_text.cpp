// Composing an error text without letting a failed allocation escape.
#include "platform/error_text.h"

#include <new>

namespace platform {

void setSystemErrorText(std::string& errorText, const char* what, SystemErrorCode code) noexcept {
  try {
    errorText.clear();
    if (what != nullptr) {
      errorText = what;
      errorText += ": ";
    }
    errorText += systemErrorText(code);
  } catch (const std::bad_alloc&) {
    errorText.clear();
  }
}

}  // namespace platform
