// Waits that an ending signal ends at once.
#include "cli/EndingSignalsWaits.h"

#include "support/EndingSignals.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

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
