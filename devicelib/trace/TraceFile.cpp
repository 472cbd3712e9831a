// Appends trace lines to the trace file, one write per line.
#include "devicelib/trace/TraceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zentavo {

namespace {

const char* SetPath(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::optional<std::string> TracePathFromEnvironment() {
    for (const char* variable : {"ZENTAVO_TRACE", "ZENTAVO_SIM_TRACE"}) {
        if (const char* path = SetPath(variable)) {
            return path;
        }
    }
    return std::nullopt;
}

TraceFile::TraceFile(const std::string& path)
    : m_fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd < 0) {
        std::fprintf(stderr, "%s: cannot open trace file: %s\n", path.c_str(),
                     std::strerror(errno));
    }
}

TraceFile::~TraceFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TraceFile::Write(const TraceLine& line) {
    if (m_fd < 0) {
        return;
    }
    const std::string text = FormatTraceLine(line) + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A full disk must not stop the device library; the trace just ends there.
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace zentavo
