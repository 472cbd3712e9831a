// Program entry: the device module's lifetime around the application and its one window.
#include "device/Zentavo.h"
#include "panel/ZentavoMain.h"
#include "support/QuitOnSignals.h"

#include <QApplication>

namespace {

// Closes the device after everything else has ended, however the event loop was left.
struct CloseDeviceAtExit {
    CloseDeviceAtExit() { DeviceOpened = false; }
    ~CloseDeviceAtExit() { CloseDevice(); }
    CloseDeviceAtExit(const CloseDeviceAtExit&) = delete;
    CloseDeviceAtExit& operator=(const CloseDeviceAtExit&) = delete;
};

} // namespace

int main(int argc, char* argv[]) {
    const CloseDeviceAtExit deviceModule;
    QApplication application(argc, argv);
    QuitEventLoopOnSignals();

    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
