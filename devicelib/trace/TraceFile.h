// The file a device library appends its call trace to, and where the environment names it.
#pragma once

#include "devicelib/trace/TraceLine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo {

// ZENTAVO_TRACE, or else the simulator's older ZENTAVO_SIM_TRACE; a variable that is set but
// empty counts as not set.
std::optional<std::string> TracePathFromEnvironment();

// Each line goes out in one write as soon as it is made, so a program that is killed leaves
// a trace of every call it completed. The trace is a help, never a reason to stop or stall the
// program:
// - opening never blocks (a FIFO without a reader is refused), and refuses what another user
//   planted in a world-writable sticky folder (see OpenRefusingPlanted);
// - no write raises SIGPIPE or SIGXFSZ, its messages on standard error included;
// - a pipe, FIFO or terminal is written without waiting: a line its reader has no room for is
//   dropped whole and counted, and the next line that goes out follows a note of how many were
//   dropped (DroppedLinesNote), as does the end of the trace;
// - a file that can't be opened, or a write that fails or is cut short (a full disk, the file
//   size limit, a pipe whose reader has gone), is reported on standard error once; the trace
//   then ends there. A line cut short is cut off a regular file again: every line in it is whole.
class TraceFile {
public:
    explicit TraceFile(const std::string& path);
    // As SettleDropped.
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Write(const TraceLine& line);
    // Completes a line a terminal took only part of, and says how many lines were dropped: in
    // the trace if there is room now, else on standard error. Each dropped line is told of once.
    void SettleDropped();

private:
    // Writes as much of the text as goes without waiting, and returns how much that was; ends
    // the trace on an error. midLine: the text goes on from a line partly written.
    std::size_t Put(const std::string& text, bool midLine);
    void Stop(const char* what, int error);
    // Takes the torn last line of a failed write off a regular file.
    void CutTornLine(std::size_t tornBytes);

    std::string m_path;
    int m_fd = -1;
    // The rest of a line of which a terminal took only part; it goes out before anything else.
    std::string m_unwritten;
    // Lines dropped since the last note, for want of room.
    std::int64_t m_dropped = 0;
    std::int64_t m_lastMilliseconds = 0;
};

} // namespace zentavo
