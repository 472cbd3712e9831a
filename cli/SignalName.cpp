// Names a signal for a message: its SIG name, the real-time ones counted from SIGRTMIN.
#include "cli/SignalName.h"

#include <csignal>
#include <cstdio>
#include <cstring>

const char* SignalName(int signalNumber) {
    static thread_local char name[24];
    if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX) {
        std::snprintf(name, sizeof name, "SIGRTMIN+%d", signalNumber - SIGRTMIN);
        return name;
    }
    // sigabbrev_np is glibc's, from 2.32: "INT" for SIGINT.
    if (const char* abbreviation = ::sigabbrev_np(signalNumber)) {
        std::snprintf(name, sizeof name, "SIG%s", abbreviation);
        return name;
    }
    return "a signal";
}
