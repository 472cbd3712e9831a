// Keeps the load-time clock and hands each traced call to the trace file.
#include "devicelib/trace/TraceRecorder.h"

#include <chrono>
#include <utility>

namespace zentavo {

namespace {

// Set while the library is loaded, before any of its functions can be called.
const auto loadTime = std::chrono::steady_clock::now();

} // namespace

std::chrono::steady_clock::duration TimeSinceLoad() {
    return std::chrono::steady_clock::now() - loadTime;
}

std::int64_t MillisecondsSinceLoad() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TimeSinceLoad()).count();
}

TraceRecorder::TraceRecorder() {
    if (const auto path = TracePathFromEnvironment()) {
        m_file.emplace(*path);
    }
}

void TraceRecorder::Record(TraceCall call) {
    RecordAt(MillisecondsSinceLoad(), std::move(call));
}

void TraceRecorder::RecordAt(std::int64_t milliseconds, TraceCall call) {
    if (m_file) {
        m_file->Write({milliseconds, std::move(call)});
    }
}

void TraceRecorder::SettleDropped() {
    if (m_file) {
        m_file->SettleDropped();
    }
}

} // namespace zentavo
