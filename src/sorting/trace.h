#pragma once

#include <string>

// A timing trace for measuring the latency a person feels, on standard error. Switched on by
// PICSORT_TRACE=1 in the environment and silent otherwise.
bool tracing();
// Milliseconds since the program started.
double traceClockMs();
void traceLine(const std::string& text);
