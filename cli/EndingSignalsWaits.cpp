// Waits that an ending signal ends at once.
#include "cli/EndingSignalsWaits.h"

#include "support/EndingSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// An open that a thread makes for a caller who may stop waiting for it.
struct OpenInThread {
    OpenInThread() : done(::eventfd(0, EFD_CLOEXEC)) {}
    ~OpenInThread() {
        if (done >= 0) {
            ::close(done);
        }
    }
    OpenInThread(const OpenInThread&) = delete;
    OpenInThread& operator=(const OpenInThread&) = delete;

    // Readable once the open has ended.
    const int done;
    std::mutex mutex;
    zentavo::OpenedPath opened;
    bool finished = false;
    // The caller went on without it: a file opened after all is closed again.
    bool abandoned = false;
};

} // namespace

bool SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // The wake descriptor stays readable once a signal has come, so a signal between the check
    // and the wait cannot be slept through.
    pollfd wake = {EndingWakeDescriptor(), POLLIN, 0};
    while (EndingSignal() == 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                                  static_cast<long>(nanoseconds % 1'000'000'000)};
        ::ppoll(&wake, wake.fd >= 0 ? 1 : 0, &timeout, nullptr);
    }
    return EndingSignal() == 0;
}

bool WaitUntilWritable(int fd) {
    // As in SleepUntil: the wake descriptor turns readable at an ending signal, also at one that
    // came before the wait began.
    pollfd watched[] = {{fd, POLLOUT, 0}, {EndingWakeDescriptor(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    while (EndingSignal() == 0 && ::ppoll(watched, count, nullptr, nullptr) < 0 && errno == EINTR) {
    }
    return EndingSignal() == 0;
}

zentavo::OpenedPath OpenUnlessEnding(const std::string& path, int flags, mode_t mode) {
    // A signal cuts short an open that already waits, but not one it came just before: the
    // handler runs, and the open then waits for a reader that may never come. So the open runs in
    // a thread of its own, every signal blocked there, while this thread waits for the open's end
    // or the wake descriptor, whichever comes first.
    if (EndingSignal() != 0) {
        return {-1, EINTR};
    }
    const auto shared = std::make_shared<OpenInThread>();
    if (shared->done < 0) {
        return zentavo::OpenRefusingPlanted(path, flags, mode);
    }
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread opener;
    try {
        opener = std::thread([shared, path, flags, mode] {
            const zentavo::OpenedPath opened = zentavo::OpenRefusingPlanted(path, flags, mode);
            const std::lock_guard lock(shared->mutex);
            if (shared->abandoned && opened.fd >= 0) {
                ::close(opened.fd);
            }
            shared->opened = opened;
            shared->finished = true;
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(shared->done, &one, sizeof one);
        });
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return zentavo::OpenRefusingPlanted(path, flags, mode);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    pollfd watched[] = {{shared->done, POLLIN, 0}, {EndingWakeDescriptor(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    while (EndingSignal() == 0) {
        const int ready = ::ppoll(watched, count, nullptr, nullptr);
        // A poll that can't wait leaves the wait to the join below.
        if ((ready > 0 && (watched[0].revents & POLLIN) != 0) || (ready < 0 && errno != EINTR)) {
            break;
        }
    }
    {
        const std::lock_guard lock(shared->mutex);
        if (!shared->finished && EndingSignal() != 0) {
            // It ends with the program, which ends by the signal.
            shared->abandoned = true;
            opener.detach();
            return {-1, EINTR};
        }
    }
    opener.join();
    return shared->opened;
}
