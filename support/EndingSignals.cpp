// Notes the signals that would end the program, for both programs, without Qt.
#include "support/EndingSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> endingSignal{0};
std::atomic<int> coreDumpSignal{0};
int wakePipe[2] = {-1, -1};
sigset_t ignoredAtStart;
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Each signal whose default action ends the process without a core dump; the real-time ones
// are added at run time (SIGRTMIN is not a constant).
constexpr int quietEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGTERM,   SIGUSR1, SIGUSR2,
    SIGALRM,   SIGPIPE, SIGVTALRM, SIGPROF, SIGIO, // SIGPOLL is SIGIO on Linux
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Those that end it with a core dump, other than the faults.
constexpr int coreDumpSignals[] = {SIGQUIT, SIGXCPU, SIGXFSZ};

bool DumpsCore(int signalNumber) {
    for (int coreSignal : coreDumpSignals) {
        if (signalNumber == coreSignal)
            return true;
    }
    return false;
}

// The kernel sends these to the writing thread as if the process had sent them to itself.
bool RaisedByOwnWrite(int signalNumber, const siginfo_t* info) {
    return (signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && info->si_code == SI_USER &&
           info->si_pid == ::getpid();
}

void OnSignal(int signalNumber, siginfo_t* info, void*) {
    // Only async-signal-safe work here. The interrupted code may be about to read errno.
    const int savedErrno = errno;
    if (!RaisedByOwnWrite(signalNumber, info)) {
        int none = 0;
        if (DumpsCore(signalNumber)) {
            coreDumpSignal.compare_exchange_strong(none, signalNumber);
            none = 0;
        }
        endingSignal.compare_exchange_strong(none, signalNumber);
        if (wakePipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
        }
    }
    errno = savedErrno;
}

void HandleUnlessIgnored(int signalNumber, const struct sigaction& action) {
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) != 0)
        return;
    // SIG_IGN inherited from whoever started the program is its wish; a handler is someone
    // else's, already set up.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
        sigaddset(&ignoredAtStart, signalNumber);
        return;
    }
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
        return;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void CatchEndingSignals(InterruptedCalls calls) {
    sigemptyset(&ignoredAtStart);
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    }
    struct sigaction action = {};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | (calls == InterruptedCalls::Restart ? SA_RESTART : 0);
    for (int signalNumber : quietEndingSignals)
        HandleUnlessIgnored(signalNumber, action);
    for (int signalNumber : coreDumpSignals)
        HandleUnlessIgnored(signalNumber, action);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        HandleUnlessIgnored(signalNumber, action);
}

int EndingSignal() {
    return endingSignal;
}

int CoreDumpSignalCame() {
    return coreDumpSignal;
}

int EndingWakeDescriptor() {
    return wakePipe[0];
}

bool IgnoredAtStart(int signalNumber) {
    return sigismember(&ignoredAtStart, signalNumber) == 1;
}

void DieBySignal(int signalNumber) {
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Only a signal that could not be delivered gets here; end as a shell reports one.
    std::_Exit(128 + signalNumber);
}
