// Writes that neither raise a signal nor wait: for the trace and its messages on standard error.
#include "devicelib/trace/QuietWrite.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zentavo {

namespace {

// The signal a failed write sent to this thread, if any.
int SignalOfError(int error) {
    switch (error) {
    case EPIPE:
        return SIGPIPE;
    case EFBIG:
        return SIGXFSZ;
    default:
        return 0;
    }
}

void TakeBack(int signalNumber) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    const timespec noWait{};
    while (sigtimedwait(&only, nullptr, &noWait) < 0 && errno == EINTR) {
    }
}

// Everything, unless the destination fails or takes nothing now.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = WriteWithoutSignals(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace

ssize_t WriteWithoutSignals(int fd, const void* data, std::size_t size) {
    sigset_t guarded;
    sigemptyset(&guarded);
    sigaddset(&guarded, SIGPIPE);
    sigaddset(&guarded, SIGXFSZ);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &guarded, &previousMask);
    // A signal this thread did not block can't have been pending for it: it would have been
    // delivered. Only a blocked one needs looking at, which saves a system call on every line.
    sigset_t pendingBefore;
    sigemptyset(&pendingBefore);
    if (sigismember(&previousMask, SIGPIPE) == 1 || sigismember(&previousMask, SIGXFSZ) == 1) {
        sigpending(&pendingBefore);
    }

    const ssize_t count = ::write(fd, data, size);
    const int error = errno;

    if (count < 0) {
        const int raised = SignalOfError(error);
        if (raised != 0 && sigismember(&pendingBefore, raised) != 1) {
            TakeBack(raised);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return count;
}

void ReportOnStandardError(std::string_view message) {
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0) {
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        // A socket (the journal's, under systemd) says it per call.
        while (::send(STDERR_FILENO, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) <
                   0 &&
               errno == EINTR) {
        }
        return;
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        // Opening it anew gives an open file description of our own, so O_NONBLOCK on it leaves
        // the program's standard error, and the shell's, as they are.
        const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            WriteAll(fd, message);
            ::close(fd);
            return;
        }
        // ENXIO: a pipe nobody reads. Anything else (no /proc): write it as the program would.
        if (errno == ENXIO) {
            return;
        }
    }
    WriteAll(STDERR_FILENO, message);
}

} // namespace zentavo
