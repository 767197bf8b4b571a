// What every interface method of the stand-in runtime starts with: the state, moved on to now,
// and the record of methods the product never calls.
#pragma once

#include "sim/sim_state.h"

namespace sim {

// The state with every scenario step that is due applied.
SimState& stateNow();

// Records a call of a method the product does not use.
void unexpectedCall(const char* method);

// Records a call of a method the product does not use and gives back `value`, the answer of a
// runtime without that feature.
template <class T>
T unexpected(const char* method, T value) {
  unexpectedCall(method);
  return value;
}

}  // namespace sim

// Declares, inside an interface class, a method the product does not use, from its return type,
// name, the answer it gives and its parameter types: one line per method.
#define SIM_UNEXPECTED(ReturnType, name, answer, ...) \
  ReturnType name(__VA_ARGS__) override { return ::sim::unexpected(#name, answer); }

// The same for a method that returns nothing.
#define SIM_UNEXPECTED_VOID(name, ...) \
  void name(__VA_ARGS__) override { ::sim::unexpectedCall(#name); }
