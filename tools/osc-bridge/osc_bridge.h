// gaze-osc-bridge's run: listen for OSC, forward every packet when asked, publish the gaze block,
// withdraw the sample on a timeout, write a status line every few seconds, and on a stop request
// withdraw the sample and let the block go.
#pragma once

#include <atomic>
#include <cstdio>

#include "bridge_options.h"

struct BridgeStreams {
  std::FILE* status = stdout;
  std::FILE* errors = stderr;
};

// Runs until `stopRequested` is set. Returns the exit code: kBridgeExitFailed when the listen
// address cannot be bound (the port-taken line says what to do) or the block cannot be made.
int runBridge(const BridgeOptions& options, const BridgeStreams& streams,
              const std::atomic<bool>& stopRequested);
