// The ending signals' note, watched by the event loop, which it then leaves.
#include "support/EndingSignalsEventLoop.h"

#include "support/EndingSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <unistd.h>

namespace {

// Set by EndSoon, never cleared: the program is on its way out.
std::atomic<bool> endingSoon{false};

} // namespace

void QuitEventLoopOnEndingSignals() {
    CatchEndingSignals(InterruptedCalls::Restart);
    const int wake = EndingWakeDescriptor();
    if (wake < 0)
        return;
    // Drained here, so each later signal asks again; nothing else in the panel polls it.
    auto* notifier = new QSocketNotifier(wake, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [wake] {
        char bytes[16];
        while (::read(wake, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
}

bool EndingUnderWay() {
    return endingSoon || EndingSignal() != 0;
}

void EndSoon() {
    endingSoon = true;
}
