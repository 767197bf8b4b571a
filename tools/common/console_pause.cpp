// The pause before a console made for this tool alone closes.
#include "tools/common/console_pause.h"

#include "core/output_lines.h"

bool pauseBeforeClose(unsigned consoleProcessCount, std::FILE* out, std::FILE* in) {
  if (consoleProcessCount != 1) {
    return false;
  }
  writeLine(out, kPressEnterLine);
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
  }
  return true;
}
