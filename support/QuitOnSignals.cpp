// Signals to event-loop quit, through a socket pair the signal handler writes into.
#include "support/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSocket[2] = {-1, -1};
// Set by the handler or EndSoon, never cleared: the program is on its way out.
std::atomic<bool> ending{false};
std::atomic<int> coreDumpSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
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

// A write to a pipe that has no reader, or past the file-size limit, makes the kernel send
// SIGPIPE or SIGXFSZ to the writing thread as if the process had sent it to itself; the write
// then fails with EPIPE or EFBIG, which the writer handles. That is a failed write, not someone
// asking the program to end.
bool RaisedByOwnWrite(int signalNumber, const siginfo_t* info) {
    return (signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && info->si_code == SI_USER &&
           info->si_pid == ::getpid();
}

void OnSignal(int signalNumber, siginfo_t* info, void*) {
    // Only async-signal-safe work here; the event loop does the rest. The interrupted code may
    // be about to read errno.
    const int savedErrno = errno;
    if (!RaisedByOwnWrite(signalNumber, info)) {
        if (DumpsCore(signalNumber)) {
            int none = 0;
            coreDumpSignal.compare_exchange_strong(none, signalNumber);
        }
        ending = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    }
    errno = savedErrno;
}

void HandleUnlessIgnored(int signalNumber, const struct sigaction& action) {
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) != 0)
        return;
    // SIG_IGN inherited from whoever started the program is its wish; a handler is someone
    // else's, already set up.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
        return;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void QuitEventLoopOnSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalSocket[1], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int signalNumber : quietEndingSignals)
        HandleUnlessIgnored(signalNumber, action);
    for (int signalNumber : coreDumpSignals)
        HandleUnlessIgnored(signalNumber, action);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        HandleUnlessIgnored(signalNumber, action);
}

bool QuitSignalPending() {
    return ending;
}

void EndSoon() {
    ending = true;
}

int CoreDumpSignalCame() {
    return coreDumpSignal;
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
