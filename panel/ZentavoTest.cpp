// Program entry: the application and its one window. The device module closes the card by
// itself when the process ends.
#include "device/Zentavo.h"
#include "controls/PixelGridStyle.h"
#include "panel/DesignScaling.h"
#include "panel/DestroyNotifyFilter.h"
#include "panel/WaylandBreakWatch.h"
#include "panel/ZentavoMain.h"
#include "support/QuitOnSignals.h"
#include "support/StandardDescriptors.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    OpenClosedStandardDescriptors();
    const double magnification = KeepDevicePixelRatioWhole();
    QApplication application(argc, argv);
    QApplication::setStyle(new PixelGridStyle(PixelGridStyle::ApplicationStyleKey()));
    // The menu entry's icon for every window, the error boxes' too; docks match the windows to
    // the installed menu entry by the desktop file's name.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" ZENTAVO_APP_ID ".svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral(ZENTAVO_APP_ID));
    QuitEventLoopOnSignals();
    DestroyNotifyFilter destroyNotifyFilter;
    application.installNativeEventFilter(&destroyNotifyFilter);
    const WaylandBreakWatch waylandBreakWatch;

    TForm1 Form1(DesignScaleFor(QGuiApplication::primaryScreen()) * magnification, nullptr);
    Form1.show();
    const int status = QApplication::exec();
    if (const int signalNumber = CoreDumpSignalCame()) {
        // Its core dump ends the process past the close at exit, so the card is closed here.
        CloseDevice();
        DieBySignal(signalNumber);
    }
    return status;
}
