/*
 * Reads PICSORT_TRACE once and, only when it is exactly "1", writes lines to standard error, each
 * stamped with milliseconds since a fixed start point.
 */
#include "trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set during static initialisation, before main, so it is the zero of every trace time.
const auto started = std::chrono::steady_clock::now();

} // namespace

bool tracing() {
    static const bool enabled = [] {
        const char* value = std::getenv("PICSORT_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

double traceClockMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
        .count();
}

void traceLine(const std::string& text) {
    if (tracing()) {
        std::fprintf(stderr, "picsort-trace %.1f %s\n", traceClockMs(), text.c_str());
    }
}
