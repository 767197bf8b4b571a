// A figure as the JSON report writes it: the number, or null when there is none.
#pragma once

#include <json/json.h>

#include <optional>

inline Json::Value optionalNumber(const std::optional<double>& value) {
  return value ? Json::Value(*value) : Json::Value(Json::nullValue);
}
