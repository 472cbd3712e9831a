// The call trace a device library keeps: the file the environment names, timed from load.
#pragma once

#include "devicelib/trace/TraceFile.h"
#include "devicelib/trace/TraceLine.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zentavo {

// Whole milliseconds since the device library was loaded: the trace's time column. The clock
// starts at load, not at the first call, so every run's trace starts near 0 and a library may
// read its own time-driven values off the same clock.
std::int64_t MillisecondsSinceLoad();
// The same clock at its own resolution, for values that change faster than a millisecond.
std::chrono::steady_clock::duration TimeSinceLoad();

// Writes each call to the file named by TracePathFromEnvironment(), or nowhere when none is
// named. What the file does on errors is TraceFile's.
class TraceRecorder {
public:
    TraceRecorder();

    // Stamped with the time of this call.
    void Record(TraceCall call);
    // For a call whose result depends on the time it started at.
    void RecordAt(std::int64_t milliseconds, TraceCall call);
    // Says how many lines were dropped for want of room, now: a program that ends by a signal
    // right after closing the card never gets to the file's destructor.
    void SettleDropped();

private:
    std::optional<TraceFile> m_file;
};

} // namespace zentavo
