// A figure as the tables write it: formatted, or "-" when there is none.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

inline std::string figureNumber(const std::optional<double>& value, const char* format) {
  if (!value) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}
