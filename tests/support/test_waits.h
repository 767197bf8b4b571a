// Small helpers the tests of the tools share: waiting for a condition with a generous bound, and
// reading back what a stream or file received.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// Polls `condition` until it holds or `timeout` has passed; generous, as machines stall.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Everything written to `file` so far (flushed and rewound first).
std::string contentsOf(std::FILE* file);

// The whole file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

// Whether the gaze block exists (can be opened for reading) now.
bool gazeBlockExists();
