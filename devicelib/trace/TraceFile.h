// The file a device library appends its call trace to, and where the environment names it.
#pragma once

#include "devicelib/trace/TraceLine.h"

#include <optional>
#include <string>

namespace zentavo {

// ZENTAVO_TRACE, or else the simulator's older ZENTAVO_SIM_TRACE; a variable that is set but
// empty counts as not set.
std::optional<std::string> TracePathFromEnvironment();

// Each line goes out in one write as soon as it is made, so a program that is killed leaves
// a trace of every call it completed. A file that can't be opened is reported on standard
// error once and then nothing is written.
class TraceFile {
public:
    explicit TraceFile(const std::string& path);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Write(const TraceLine& line);

private:
    int m_fd = -1;
};

} // namespace zentavo
