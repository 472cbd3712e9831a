// Stop signals as a flag, and waits that a stop signal ends at once.
#include "cli/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signalNumber) {
    if (stopSignal == 0) {
        stopSignal = signalNumber;
    }
}

} // namespace

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : stopSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signalNumber : stopSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int StopSignal() {
    return stopSignal;
}

bool SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // The flag is checked with the signals held back and the wait lets them in atomically
    // (ppoll), so a signal between the check and the wait cannot be slept through.
    const sigset_t held = StopSignalSet();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    sigset_t duringWait = previous;
    for (const int signalNumber : stopSignals) {
        sigdelset(&duringWait, signalNumber);
    }
    while (stopSignal == 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                                  static_cast<long>(nanoseconds % 1'000'000'000)};
        ::ppoll(nullptr, 0, &timeout, &duringWait);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return stopSignal == 0;
}

bool WaitUntilWritable(int fd) {
    // As in SleepUntil: the signals are let in only during the wait itself.
    const sigset_t held = StopSignalSet();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    sigset_t duringWait = previous;
    for (const int signalNumber : stopSignals) {
        sigdelset(&duringWait, signalNumber);
    }
    pollfd watched = {fd, POLLOUT, 0};
    while (stopSignal == 0 && ::ppoll(&watched, 1, nullptr, &duringWait) < 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return stopSignal == 0;
}

void EndBySignal(int signalNumber) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    // SIGQUIT's default may be a core dump that is switched off; either way, end here.
    std::_Exit(128 + signalNumber);
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "a signal";
    }
}
