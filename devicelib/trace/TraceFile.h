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
// a trace of every call it completed. The trace is a help, never a reason to stop the
// program: opening never blocks (a FIFO without a reader is refused), a pipe whose reader has
// gone raises no SIGPIPE, and a file that can't be opened, or a write that fails or is cut
// short (a full disk), is reported on standard error once; the trace then ends there.
class TraceFile {
public:
    explicit TraceFile(const std::string& path);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Write(const TraceLine& line);

private:
    void Stop(const char* what, int error);

    std::string m_path;
    int m_fd = -1;
    // Only pipes and sockets can raise SIGPIPE; a regular file is written without the guard.
    bool m_mayRaiseSigpipe = false;
};

} // namespace zentavo
