// The real program's start on the simulated device, and every way of ending it.
#include "CloseWindowRequest.h"
#include "KillableXServer.h"
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "XDisplay.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");
const QString errorTitle = QStringLiteral("Fehler");

// The calls of a start on the healthy simulated card, as the trace shows them without the time.
QStringList HealthyStart() {
    QFile file(QStringLiteral(ZENTAVO_STARTUP_CALLS));
    // An empty list would let a comparison of the trace's first lines pass on nothing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() == 0)
        qFatal("cannot read the start-up calls from %s", ZENTAVO_STARTUP_CALLS);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QStringList healthyStart = HealthyStart();

const QStringList differentialCodes = {
    QStringLiteral("0x00"), QStringLiteral("0x11"), QStringLiteral("0x22"), QStringLiteral("0x33"),
    QStringLiteral("0x44"), QStringLiteral("0x55"), QStringLiteral("0x66"), QStringLiteral("0x77"),
    QStringLiteral("0x88"), QStringLiteral("0x99"), QStringLiteral("0xAA"), QStringLiteral("0xBB"),
};

enum class Ending { MenuClick, AltF4, CloseWindow, DestroyWindow, Interrupt, Terminate, HangUp };

// Where "Ende" sits in the menu bar, the only entry, at the window's top-left.
constexpr QPoint endeMenuEntry(20, 10);

bool End(RunningPanel& panel, WindowId window, Ending ending) {
    switch (ending) {
    case Ending::MenuClick:
        return ClickAt(window, endeMenuEntry);
    case Ending::AltF4:
        return PressKeys(window, {QStringLiteral("alt+F4")});
    case Ending::CloseWindow:
        return RequestWindowClose(window);
    case Ending::DestroyWindow:
        return DestroyWindow(window);
    case Ending::Interrupt:
        return panel.sendSignal(SIGINT);
    case Ending::Terminate:
        return panel.sendSignal(SIGTERM);
    case Ending::HangUp:
        return panel.sendSignal(SIGHUP);
    }
    return false;
}

} // namespace

class ProgramStartEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void healthyStartThenPolling();
    void windowIsDesignSizeAt120Dpi();
    void ending_data();
    void ending();
    void signalWhileErrorBoxIsOpen();
    void windowDestroyedWhileErrorBoxIsOpen();
    void xConnectionBreaks_data();
    void xConnectionBreaks();
    void signalDuringASlowTick();
    void cardHeldByAnotherPanel();
    void commandLine_data();
    void commandLine();
};

void ProgramStartEndTest::healthyStartThenPolling() {
    RunningPanel panel;
    QVERIFY(panel.start(QString()));
    QVERIFY2(panel.waitForTicks(2), "no two polling ticks");

    const std::vector<TraceLine> trace = panel.trace();
    QCOMPARE(TraceTexts(trace).mid(0, healthyStart.size()), healthyStart);
    // Polling starts with the line right after the start-up, and each tick reads all twelve
    // inputs in channel order, then P1.
    const std::vector<PollingTick> ticks = PollingTicks(trace, healthyStart.size());
    QCOMPARE(ticks.front().firstLine, std::size_t(healthyStart.size()));
    for (const PollingTick& tick : ticks)
        QCOMPARE(tick.channelCodes, differentialCodes);
    for (std::size_t i = healthyStart.size(); i < trace.size(); ++i) {
        QVERIFY2(trace[i].call == QLatin1String("getADV") ||
                     trace[i].call == QLatin1String("GetDigitalPortP1"),
                 qPrintable(trace[i].text()));
    }
}

void ProgramStartEndTest::windowIsDesignSizeAt120Dpi() {
    RunningPanel panel;
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY(panel.waitForTicks(1));
    const QImage picture = GrabWindow(window);
    const QPoint client = panellayout::FindCentralOrigin(picture);
    QVERIFY2(client.y() > 0, "no gauge frame in the window");

    // The creation rule's 824 x 505 hold, on the design's platform, a title bar, a menu bar and
    // borders of 8 x 56: below the menu bar the window is 816 x 449. No window manager runs
    // here, so the window is just that and the menu bar.
    QCOMPARE(WindowGeometry(window).size(), QSize(816, client.y() + 449));
    QCOMPARE(picture.size(), QSize(816, client.y() + 449));

    // The status bar is docked at the bottom, 19 high, 15 under Panel2, which ends at 415: its
    // panels' frames begin below a 2-pixel border, at 432. Above them, down from Panel2, only
    // the window's background.
    const int x = 50;
    const int panel2Bottom = client.y() + 415;
    const QRgb background = picture.pixel(x, panel2Bottom + 1);
    int statusTop = -1;
    for (int y = panel2Bottom + 1; y < picture.height() && statusTop < 0; ++y) {
        if (picture.pixel(x, y) != background)
            statusTop = y;
    }
    QCOMPARE(statusTop - client.y(), 432);
}

void ProgramStartEndTest::ending_data() {
    QTest::addColumn<QString>("config");
    // The library's calls up to the end of the start-up, then whether it polls and whether
    // the device is closed at the end.
    QTest::addColumn<QStringList>("startCalls");
    QTest::addColumn<bool>("errorBox");
    QTest::addColumn<bool>("polls");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<Ending>("ending");

    struct StartState {
        const char* name;
        QString config;
        QStringList startCalls;
        bool errorBox;
        bool polls;
        bool closes;
    };
    const StartState states[] = {
        {"healthy", QString(), healthyStart, false, true, true},
        // Each reading takes 20 ms: a tick is busy for most of its interval, so the end comes
        // while one runs.
        {"slow device", QStringLiteral("latency_us = 20000\n"), healthyStart, false, true, true},
        {"driver missing",
         QStringLiteral("driver = missing\n"),
         {QStringLiteral("enableDLLmessages_OstrelInit 0 = 0")},
         true,
         false,
         false},
        {"device missing",
         QStringLiteral("device = missing\n"),
         {QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
          QStringLiteral("InitZentavoDevice 0 = 0")},
         true,
         false,
         true},
        {"device not ready",
         QStringLiteral("device = not-ready\n"),
         {QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
          QStringLiteral("InitZentavoDevice 0 = 1"), QStringLiteral("IsZentavoInitialized = 0")},
         false,
         false,
         true},
    };
    const std::pair<const char*, Ending> endings[] = {
        {"Ende clicked", Ending::MenuClick},
        {"Alt+F4", Ending::AltF4},
        {"window closed", Ending::CloseWindow},
        {"window destroyed", Ending::DestroyWindow},
        {"SIGINT", Ending::Interrupt},
        {"SIGTERM", Ending::Terminate},
        {"SIGHUP", Ending::HangUp},
    };
    for (const StartState& state : states) {
        for (const auto& [endingName, ending] : endings) {
            QTest::addRow("%s, %s", state.name, endingName)
                << state.config << state.startCalls << state.errorBox << state.polls << state.closes
                << ending;
        }
    }
}

void ProgramStartEndTest::ending() {
    QFETCH(QString, config);
    QFETCH(QStringList, startCalls);
    QFETCH(bool, errorBox);
    QFETCH(bool, polls);
    QFETCH(bool, closes);
    QFETCH(Ending, ending);

    RunningPanel panel;
    QVERIFY(panel.start(config));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    if (errorBox) {
        const WindowId box = WaitForWindow(errorTitle);
        QVERIFY2(box != 0, "no error box");
        QVERIFY(PressKeys(box, {QStringLiteral("Return")}));
        QVERIFY2(WaitForNoWindow(errorTitle), "the error box stays after Return");
    }
    QVERIFY2(panel.waitForCalls(startCalls.last().section(u' ', 0, 0), 1), "start-up incomplete");
    if (polls)
        QVERIFY(panel.waitForTicks(1));

    QVERIFY(End(panel, window, ending));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);

    const QStringList trace = TraceTexts(panel.trace());
    QCOMPARE(trace.mid(0, startCalls.size()), startCalls);
    QStringList rest = trace.mid(startCalls.size());
    QCOMPARE(rest.count(QStringLiteral("DeInitZentavo")), closes ? 1 : 0);
    if (closes) {
        // The device is closed last: no call of the library after it.
        QCOMPARE(rest.takeLast(), QStringLiteral("DeInitZentavo"));
    }
    const std::vector<PollingTick> ticks = PollingTicks(panel.trace(), startCalls.size());
    if (polls) {
        // Whole ticks; only a signal may cut the last one short, after the reading under way.
        QVERIFY(!ticks.empty());
        const bool bySignal =
            ending == Ending::Interrupt || ending == Ending::Terminate || ending == Ending::HangUp;
        const qsizetype cutShort = rest.size() - qsizetype(13 * ticks.size());
        QVERIFY2(cutShort == 0 || (bySignal && cutShort > 0 && cutShort <= 12),
                 qPrintable(QStringLiteral("%1 calls beyond the whole ticks").arg(cutShort)));
        QVERIFY(
            rest.filter(QRegularExpression(QStringLiteral("^(getADV|GetDigitalPortP1) "))).size() ==
            rest.size());
    } else {
        QCOMPARE(rest, QStringList());
    }
}

void ProgramStartEndTest::signalWhileErrorBoxIsOpen() {
    RunningPanel panel;
    QVERIFY(panel.start(QStringLiteral("device = missing\n")));
    QVERIFY(WaitForWindow(errorTitle) != 0);

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    const QStringList expected = {QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
                                  QStringLiteral("InitZentavoDevice 0 = 0"),
                                  QStringLiteral("DeInitZentavo")};
    QCOMPARE(TraceTexts(panel.trace()), expected);
}

// The window goes as if closed: the box still waits for its answer, and then the program ends.
void ProgramStartEndTest::windowDestroyedWhileErrorBoxIsOpen() {
    RunningPanel panel;
    QVERIFY(panel.start(QStringLiteral("device = missing\n")));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    const WindowId box = WaitForWindow(errorTitle);
    QVERIFY2(box != 0, "no error box");

    QVERIFY(DestroyWindow(window));
    QVERIFY2(WaitForNoWindow(mainTitle), "the window stays");
    QVERIFY2(panel.isRunning(), qPrintable(panel.summary()));
    QVERIFY(PressKeys(box, {QStringLiteral("Return")}));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    const QStringList expected = {QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
                                  QStringLiteral("InitZentavoDevice 0 = 0"),
                                  QStringLiteral("DeInitZentavo")};
    QCOMPARE(TraceTexts(panel.trace()), expected);
}

void ProgramStartEndTest::xConnectionBreaks_data() {
    QTest::addColumn<QString>("config");
    // The last call of the start-up, and what the program shows on top when the X server dies.
    QTest::addColumn<QString>("lastStartCall");
    QTest::addColumn<QString>("windowOnTop");
    QTest::addColumn<bool>("polls");
    QTest::addColumn<bool>("closes");

    QTest::newRow("polling") << QString() << QStringLiteral("SetDigitalPortP0") << mainTitle << true
                             << true;
    // Each reading takes 20 ms, so the X server mostly dies while a tick runs.
    QTest::newRow("slow device") << QStringLiteral("latency_us = 20000\n")
                                 << QStringLiteral("SetDigitalPortP0") << mainTitle << true << true;
    QTest::newRow("device missing, error box open")
        << QStringLiteral("device = missing\n") << QStringLiteral("InitZentavoDevice") << errorTitle
        << false << true;
    QTest::newRow("driver missing, error box open")
        << QStringLiteral("driver = missing\n") << QStringLiteral("enableDLLmessages_OstrelInit")
        << errorTitle << false << false;
}

// Qt ends the program with exit() when its X connection breaks; the card is closed all the same.
void ProgramStartEndTest::xConnectionBreaks() {
    QFETCH(QString, config);
    QFETCH(QString, lastStartCall);
    QFETCH(QString, windowOnTop);
    QFETCH(bool, polls);
    QFETCH(bool, closes);

    KillableXServer server;
    QVERIFY2(server.Start(), "no X server of the test's own");
    RunningPanel panel;
    panel.environment().insert(QStringLiteral("DISPLAY"), server.Display());
    QVERIFY(panel.start(config));
    QVERIFY2(panel.waitForCalls(lastStartCall), qPrintable(panel.summary()));
    QVERIFY2(server.WaitForWindowTitled(windowOnTop), qPrintable(panel.summary()));
    if (polls)
        QVERIFY(panel.waitForTicks(1));

    QVERIFY(server.Kill());
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(panel.standardError().contains(QStringLiteral("X11 connection broke")),
             qPrintable(panel.summary()));
    // The close runs during exit(), among the static objects of the program and its libraries;
    // in the sanitizer build a use of anything already destroyed would be reported here.
    QVERIFY2(!panel.standardError().contains(QStringLiteral("Sanitizer")),
             qPrintable(panel.summary()));

    const QStringList trace = TraceTexts(panel.trace());
    QCOMPARE(trace.count(QStringLiteral("DeInitZentavo")), closes ? 1 : 0);
    if (closes)
        QCOMPARE(trace.last(), QStringLiteral("DeInitZentavo"));
}

void ProgramStartEndTest::signalDuringASlowTick() {
    // Each reading takes 0.2 s, a whole tick 2.4 s: the signal comes while one runs.
    RunningPanel panel;
    QVERIFY(panel.start(QStringLiteral("latency_us = 200000\n")));
    QVERIFY2(WaitForWindow(mainTitle) != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForCalls(QStringLiteral("getADV"), 2), qPrintable(panel.summary()));

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);

    // The reading under way ends, and then the tick: not the ten or so readings still to come.
    // Judged by the trace, not by a clock, which a busy machine slows as much as the readings.
    QStringList rest = TraceTexts(panel.trace()).mid(healthyStart.size());
    QCOMPARE(rest.takeLast(), QStringLiteral("DeInitZentavo"));
    QVERIFY2(rest.size() < 12, qPrintable(rest.join(u'\n')));
    QCOMPARE(rest.filter(QRegularExpression(QStringLiteral("^getADV "))).size(), rest.size());
}

// One program holds the simulated card at a time, as a real card: a second panel on the same
// card gets the card's refusal, shows its message box and polls nothing.
void ProgramStartEndTest::cardHeldByAnotherPanel() {
    RunningPanel holder;
    QVERIFY(holder.start(QString()));
    QVERIFY2(holder.waitForTicks(1), qPrintable(holder.summary()));
    RunningPanel second;
    second.environment().insert(QStringLiteral("ZENTAVO_SIM_DIR"), holder.cardFolder());

    QVERIFY(second.start(QString()));
    const WindowId box = WaitForWindow(errorTitle);
    QVERIFY2(box != 0, qPrintable(second.summary()));
    QVERIFY(second.waitForCalls(QStringLiteral("InitZentavoDevice")));

    // Written before the call returned; it reaches the test through a pipe that is read only
    // while the test's event loop runs.
    const QString inUse = QStringLiteral("zentavo-sim: simulated card 0 (%1): in use by process "
                                         "%2 (ZentavoTest), which holds its lock")
                              .arg(holder.cardFolder())
                              .arg(holder.processId());
    QVERIFY2(WaitFor([&] { return second.standardError().contains(inUse); }),
             qPrintable(second.summary()));
    QVERIFY(PressKeys(box, {QStringLiteral("Return")}));
    QVERIFY(second.sendSignal(SIGTERM));
    QVERIFY(second.waitForExit());
    const QStringList refused = {QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
                                 QStringLiteral("InitZentavoDevice 0 = 0"),
                                 QStringLiteral("DeInitZentavo")};
    QCOMPARE(TraceTexts(second.trace()), refused);
    QVERIFY(holder.isRunning());
    QVERIFY(holder.sendSignal(SIGTERM));
    QVERIFY(holder.waitForExit());
}

void ProgramStartEndTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Standard output for 0, standard error otherwise.
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("Usage: ZentavoTest [QT-OPTION...]\n");
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0
                        << QStringLiteral("Usage: ZentavoTest [QT-OPTION...]\n");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("ZentavoTest " ZENTAVO_VERSION "\n");
    // Qt takes its own options (-style and its value) first; what is left is refused.
    QTest::newRow("unknown") << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"),
                                            QStringLiteral("--bogus")}
                             << 2
                             << QStringLiteral("ZentavoTest: unknown option '--bogus' "
                                               "(ZentavoTest --help)\n");
}

void ProgramStartEndTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir scratch;
    const QString tracePath = scratch.filePath(QStringLiteral("trace"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENTAVO_TRACE"), tracePath);
    environment.insert(QStringLiteral("ZENTAVO_SIM_DIR"), scratch.filePath(QStringLiteral("card")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZENTAVO_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(10000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString output = QString::fromUtf8(status == 0 ? program.readAllStandardOutput()
                                                         : program.readAllStandardError());
    QVERIFY2(status == 0 ? output.startsWith(says) : output.endsWith(says), qPrintable(output));
    // Never as far as the card.
    QVERIFY2(!QFile::exists(tracePath) || QFile(tracePath).size() == 0, "the card was opened");
}

QTEST_GUILESS_MAIN(ProgramStartEndTest)
#include "ProgramStartEndTest.moc"
