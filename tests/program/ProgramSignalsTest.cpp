// The real program and every signal that would end it: the card is closed first, an ignored one
// stays ignored, and the program's own failed writes end nothing.
#include "RunningPanel.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

const QStringList healthyStart = {
    QStringLiteral("enableDLLmessages_OstrelInit 0 = 1"),
    QStringLiteral("InitZentavoDevice 0 = 1"),
    QStringLiteral("IsZentavoInitialized = 1"),
    QStringLiteral("GetUDC = 5"),
    QStringLiteral("GetADRefVoltage = 2.5"),
    QStringLiteral("putDAVolt 1 0 1"),
    QStringLiteral("putDAVolt 2 0 1"),
    QStringLiteral("SetDigitalPortP0 255"),
};

// Each reading takes 20 ms: a tick is busy for most of its interval, so the signal mostly comes
// while one runs.
const QString slowDevice = QStringLiteral("latency_us = 20000\n");

// The trace of a program that was polling when it was told to end: the start-up, readings,
// and the card closed once, last.
void VerifyClosedLast(const QStringList& trace) {
    QCOMPARE(trace.mid(0, healthyStart.size()), healthyStart);
    QStringList rest = trace.mid(healthyStart.size());
    QCOMPARE(rest.count(QStringLiteral("DeInitZentavo")), 1);
    QCOMPARE(rest.takeLast(), QStringLiteral("DeInitZentavo"));
    QVERIFY(!rest.isEmpty());
    QCOMPARE(rest.filter(QRegularExpression(QStringLiteral("^(getADV|GetDigitalPortP1) "))).size(),
             rest.size());
}

} // namespace

class ProgramSignalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endingSignal_data();
    void endingSignal();
    void ignoredAtStart_data();
    void ignoredAtStart();
    void ownFailedWrite_data();
    void ownFailedWrite();
};

void ProgramSignalsTest::endingSignal_data() {
    QTest::addColumn<int>("signalNumber");
    // Whether the signal's default action writes a core dump: the program then still ends by
    // that signal once the card is closed; any other ends it normally.
    QTest::addColumn<bool>("dumpsCore");
    QTest::addColumn<QString>("config");

    const struct {
        const char* name;
        int number;
        bool dumpsCore;
    } signalsToSend[] = {
        {"SIGHUP", SIGHUP, false},           {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},         {"SIGQUIT", SIGQUIT, true},
        {"SIGUSR1", SIGUSR1, false},         {"SIGUSR2", SIGUSR2, false},
        {"SIGALRM", SIGALRM, false},         {"SIGPIPE", SIGPIPE, false},
        {"SIGXCPU", SIGXCPU, true},          {"SIGXFSZ", SIGXFSZ, true},
        {"SIGVTALRM", SIGVTALRM, false},     {"SIGPROF", SIGPROF, false},
        {"SIGPWR", SIGPWR, false},           {"SIGIO", SIGIO, false},
        {"SIGSTKFLT", SIGSTKFLT, false},     {"SIGRTMIN", SIGRTMIN, false},
        {"SIGRTMIN+5", SIGRTMIN + 5, false}, {"SIGRTMAX", SIGRTMAX, false},
    };
    for (const auto& sent : signalsToSend) {
        QTest::addRow("%s", sent.name) << sent.number << sent.dumpsCore << QString();
    }
    // The end decided between two readings, and for a core dump the close after the event loop.
    QTest::addRow("SIGQUIT, slow device") << int(SIGQUIT) << true << slowDevice;
    QTest::addRow("SIGUSR1, slow device") << int(SIGUSR1) << false << slowDevice;
}

void ProgramSignalsTest::endingSignal() {
    QFETCH(int, signalNumber);
    QFETCH(bool, dumpsCore);
    QFETCH(QString, config);

    RunningPanel panel;
    QVERIFY(panel.start(config));
    QVERIFY2(panel.waitForTicks(1), qPrintable(panel.summary()));

    QVERIFY(panel.sendSignal(signalNumber));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    if (dumpsCore) {
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QCOMPARE(panel.terminationSignal(), signalNumber);
    } else {
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 0);
    }
    VerifyClosedLast(TraceTexts(panel.trace()));
}

void ProgramSignalsTest::ignoredAtStart_data() {
    QTest::addColumn<std::vector<int>>("ignored");
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("nohup, SIGHUP") << std::vector<int>{SIGHUP} << int(SIGHUP);
    // A script's job started with & ignores both keyboard signals.
    QTest::newRow("background job, SIGINT") << std::vector<int>{SIGINT, SIGQUIT} << int(SIGINT);
    QTest::newRow("background job, SIGQUIT") << std::vector<int>{SIGINT, SIGQUIT} << int(SIGQUIT);
    QTest::newRow("SIGUSR1") << std::vector<int>{SIGUSR1} << int(SIGUSR1);
}

void ProgramSignalsTest::ignoredAtStart() {
    QFETCH(std::vector<int>, ignored);
    QFETCH(int, signalNumber);

    RunningPanel panel;
    panel.setIgnoredSignals(ignored);
    QVERIFY(panel.start(QString()));
    QVERIFY2(panel.waitForTicks(1), qPrintable(panel.summary()));

    QVERIFY(panel.sendSignal(signalNumber));
    const std::size_t linesBefore = panel.trace().size();
    QVERIFY2(panel.waitForTicks(2, linesBefore), qPrintable(panel.summary()));
    QVERIFY2(panel.isRunning(), qPrintable(panel.summary()));

    // Still ended by the signals it was not told to ignore.
    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    VerifyClosedLast(TraceTexts(panel.trace()));
}

void ProgramSignalsTest::ownFailedWrite_data() {
    // Qt's log of every widget painted gives the program something to write to standard error
    // at each tick. SIGPIPE: standard error is a pipe whose reader goes away. SIGXFSZ: it is a
    // file that reaches the limit on a file's size.
    QTest::addColumn<bool>("intoPipe");
    QTest::newRow("SIGPIPE, pipe without reader") << true;
    QTest::newRow("SIGXFSZ, file-size limit") << false;
}

// The kernel raises SIGPIPE or SIGXFSZ when a write of the program's own fails; that write
// fails with an error its writer handles, and the program goes on.
void ProgramSignalsTest::ownFailedWrite() {
    QFETCH(bool, intoPipe);

    RunningPanel panel;
    panel.environment().insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("qt.widgets.painting=true"));
    const QString errorsPath = panel.tracePath() + QStringLiteral(".errors");
    constexpr qint64 limit = 8192;
    int pipeEnds[2] = {-1, -1};
    if (intoPipe) {
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        QCOMPARE(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
        // Opened again by its name, as the same pipe.
        panel.setStandardErrorFile(QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[1]));
    } else {
        panel.setStandardErrorFile(errorsPath);
        panel.setFileSizeLimit(limit);
    }
    QVERIFY(panel.start(QString()));
    QVERIFY2(panel.waitForTicks(1), "no polling");

    if (intoPipe) {
        ::close(pipeEnds[1]);
        QByteArray errors;
        const bool painted = WaitFor([&] {
            char buffer[4096];
            ssize_t count = 0;
            while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
                errors.append(buffer, count);
            return errors.contains("qt.widgets.painting");
        });
        QVERIFY2(painted, errors.constData());
        ::close(pipeEnds[0]);
    } else {
        QVERIFY2(WaitFor([&] { return QFileInfo(errorsPath).size() >= limit; }),
                 "standard error never reached the limit");
    }
    // Each tick paints, and its log line fails to be written; the program would be gone at once
    // if that ended it.
    const std::size_t linesBefore = panel.trace().size();
    QVERIFY2(panel.waitForTicks(3, linesBefore), "polling stopped");
    QVERIFY(panel.isRunning());

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    if (intoPipe)
        VerifyClosedLast(TraceTexts(panel.trace()));
}

QTEST_GUILESS_MAIN(ProgramSignalsTest)
#include "ProgramSignalsTest.moc"
