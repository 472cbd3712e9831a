// A Qt message handler that asks the Wayland connection whether it has failed.
#include "panel/WaylandBreakWatch.h"

#include "device/Zentavo.h"
#include "support/EndingSignalsEventLoop.h"

#include <QGuiApplication>
#include <QThread>
#include <qpa/qplatformnativeinterface.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <wayland-client-core.h>

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<wl_display*> display{nullptr};
// Whether the main thread still runs its event loop, and so will run what is posted to it.
std::atomic<bool> mainThreadServes{false};

// Long enough for a reading under way on a slow card to end.
constexpr std::chrono::milliseconds longestWaitForMainThread{5000};

[[noreturn]] void CloseDeviceAndEnd() {
    CloseDevice();
    // Qt would end the process the same way in a moment. Ending here keeps the close the
    // card's last call, and skips the exit handlers that would use the dead connection.
    ::_exit(1);
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    previousHandler(type, context, text);
    wl_display* const connection = display;
    if (connection == nullptr || wl_display_get_error(connection) == 0)
        return;
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    if (QThread::currentThread() == application->thread())
        CloseDeviceAndEnd();

    // Qt's Wayland event thread: the main thread may be in the middle of a reading. It ends its
    // tick at the next one and then closes; Qt ends the process as soon as this returns.
    EndSoon();
    QMetaObject::invokeMethod(
        application, [] { CloseDeviceAndEnd(); }, Qt::QueuedConnection);
    const auto giveUp = std::chrono::steady_clock::now() + longestWaitForMainThread;
    while (mainThreadServes && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

WaylandBreakWatch::WaylandBreakWatch() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QPlatformNativeInterface* const native = QGuiApplication::platformNativeInterface();
    if (native == nullptr)
        return;
    display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display == nullptr)
        return;
    mainThreadServes = true;
    previousHandler = qInstallMessageHandler(OnMessage);
}

WaylandBreakWatch::~WaylandBreakWatch() {
    if (display == nullptr)
        return;
    qInstallMessageHandler(previousHandler);
    mainThreadServes = false;
    display = nullptr;
}
