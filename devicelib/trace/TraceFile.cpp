// Appends trace lines to the trace file, one write per line.
#include "devicelib/trace/TraceFile.h"

#include "devicelib/config/KeyValueFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zentavo {

std::optional<std::string> TracePathFromEnvironment() {
    for (const char* variable : {"ZENTAVO_TRACE", "ZENTAVO_SIM_TRACE"}) {
        if (const char* path = ConfigPathFromEnvironment(variable)) {
            return path;
        }
    }
    return std::nullopt;
}

TraceFile::TraceFile(const std::string& path) : m_path(path) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        Stop("cannot open trace file", errno);
        return;
    }
    // Writes block as any program's output does; only the open had to be immediate.
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat status {};
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        Stop("cannot open trace file", error);
        return;
    }
    m_fd = fd;
    m_mayRaiseSigpipe = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

TraceFile::~TraceFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TraceFile::Stop(const char* what, int error) {
    if (error == 0) {
        std::fprintf(stderr, "%s: %s\n", m_path.c_str(), what);
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", m_path.c_str(), what, std::strerror(error));
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

// write(), but a pipe without a reader gives EPIPE instead of SIGPIPE. The signal is blocked
// in this thread for the call only, and a SIGPIPE this write raised is taken back before it
// is unblocked; one that was pending before stays pending. The program's handling of SIGPIPE
// is never changed.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t sigpipeOnly;
    sigemptyset(&sigpipeOnly);
    sigaddset(&sigpipeOnly, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &sigpipeOnly, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t count = ::write(fd, data, size);
    const int error = errno;

    if (count < 0 && error == EPIPE && !wasPending) {
        const timespec noWait{};
        while (sigtimedwait(&sigpipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return count;
}

} // namespace

void TraceFile::Write(const TraceLine& line) {
    if (m_fd < 0) {
        return;
    }
    const std::string text = FormatTraceLine(line) + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const char* data = text.data() + written;
        const std::size_t size = text.size() - written;
        const ssize_t count =
            m_mayRaiseSigpipe ? WriteWithoutSigpipe(m_fd, data, size) : ::write(m_fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            Stop(written == 0 ? "cannot write trace file, the trace ends here"
                              : "trace file line cut short, the trace ends here",
                 errno);
            return;
        }
        if (count == 0) {
            Stop("trace file line cut short, the trace ends here", 0);
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace zentavo
