// serve's log on standard error, which the server never waits for.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// Lines are queued and written to the descriptor by a thread of its own, in order. A full
// queue drops what comes and counts it; once the queue has room again, a line says how many
// went. Nothing here ever waits for the descriptor, except Flush, for as long as it is told.
class StandardErrorLog {
public:
    // Each line written is prefix, the line and a newline, in one write. maxQueuedBytes bounds
    // what is held for a descriptor that takes nothing.
    explicit StandardErrorLog(std::string prefix, int descriptor = 2,
                              std::size_t maxQueuedBytes = 64 * 1024);
    // Flushes for a second at most, then leaves the writer behind: it ends with the process.
    ~StandardErrorLog();
    StandardErrorLog(const StandardErrorLog&) = delete;
    StandardErrorLog& operator=(const StandardErrorLog&) = delete;

    // line without its newline.
    void Write(const std::string& line);
    // Waits until every line queued (and the note of those dropped) is written, patience at
    // most. Whether all was written.
    bool Flush(std::chrono::milliseconds patience);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
