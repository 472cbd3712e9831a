// Program entry: the application and its one window. The device module closes the card by
// itself when the process ends.
#include "device/Zentavo.h"
#include "common/EscapedText.h"
#include "controls/PixelGridStyle.h"
#include "panel/DesignScaling.h"
#include "panel/DestroyNotifyFilter.h"
#include "panel/WaylandBreakWatch.h"
#include "panel/ZentavoMain.h"
#include "support/EndingSignals.h"
#include "support/EndingSignalsEventLoop.h"
#include "support/StandardDescriptors.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* helpText =
    "Usage: ZentavoTest [QT-OPTION...]\n"
    "The test panel of the Zentavo card: two analog outputs, port P0, twelve analog inputs and\n"
    "port P1, read three times a second. The card library is libZentavo.so.1.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the program's version and end\n"
    "\n"
    "Qt's own options work as in every Qt program: -platform NAME, -style NAME,\n"
    "-display DISPLAY, -geometry WxH+X+Y, -reverse and the rest.\n"
    "zentavo-cli drives the same card from a shell (zentavo-cli --help).\n";

// Before the application object exists: these need no display and must not open the card.
// -1: go on.
int AnswerHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return std::fputs(helpText, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return std::fputs("ZentavoTest " ZENTAVO_VERSION "\n", stdout) >= 0 &&
                           std::fflush(stdout) == 0
                       ? 0
                       : 1;
        }
    }
    return -1;
}

// Qt has taken its own options out of argv by now; whatever option is left is nobody's.
bool RefuseUnknownOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "ZentavoTest: unknown option '%s' (ZentavoTest --help)\n",
                         zentavo::EscapedText(argv[i]).c_str());
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    OpenClosedStandardDescriptors();
    if (const int status = AnswerHelpOrVersion(argc, argv); status >= 0) {
        return status;
    }
    const double magnification = KeepDevicePixelRatioWhole();
    QApplication application(argc, argv);
    if (RefuseUnknownOption(argc, argv)) {
        return 2;
    }
    QApplication::setStyle(new PixelGridStyle(PixelGridStyle::ApplicationStyleKey()));
    // The menu entry's icon for every window, the error boxes' too; docks match the windows to
    // the installed menu entry by the desktop file's name.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" ZENTAVO_APP_ID ".svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral(ZENTAVO_APP_ID));
    QuitEventLoopOnEndingSignals();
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
