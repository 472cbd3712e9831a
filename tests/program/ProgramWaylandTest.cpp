// The real program on a Wayland compositor (weston, headless) that dies under it.
#include "KillableCompositor.h"
#include "RunningPanel.h"

#include <QTest>

class ProgramWaylandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compositorDies_data();
    void compositorDies();
};

void ProgramWaylandTest::compositorDies_data() {
    QTest::addColumn<QString>("config");
    // The last call of the start-up; whether the program polls and whether the card is open.
    QTest::addColumn<QString>("lastStartCall");
    QTest::addColumn<bool>("polls");
    QTest::addColumn<bool>("closes");

    QTest::newRow("polling") << QString() << QStringLiteral("SetDigitalPortP0") << true << true;
    // Each reading takes 20 ms, so the compositor mostly dies while a tick runs.
    QTest::newRow("slow device") << QStringLiteral("latency_us = 20000\n")
                                 << QStringLiteral("SetDigitalPortP0") << true << true;
    QTest::newRow("device missing, error box open")
        << QStringLiteral("device = missing\n") << QStringLiteral("InitZentavoDevice") << false
        << true;
    QTest::newRow("driver missing, error box open")
        << QStringLiteral("driver = missing\n") << QStringLiteral("enableDLLmessages_OstrelInit")
        << false << false;
}

// Qt's Wayland platform ends the process with _exit() when its connection breaks; the card is
// closed all the same, once and last.
void ProgramWaylandTest::compositorDies() {
    QFETCH(QString, config);
    QFETCH(QString, lastStartCall);
    QFETCH(bool, polls);
    QFETCH(bool, closes);

    KillableCompositor compositor;
    QVERIFY2(compositor.Start(), qPrintable(compositor.Output()));
    RunningPanel panel;
    panel.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    panel.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), compositor.RuntimeDirectory());
    panel.environment().insert(QStringLiteral("WAYLAND_DISPLAY"), compositor.SocketName());
    panel.environment().remove(QStringLiteral("DISPLAY"));
    // Qt's Wayland platform then says a lot, from its event threads too, while the connection
    // is sound: none of it may close the card.
    panel.environment().insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("qt.qpa.wayland*=true"));
    QVERIFY(panel.start(config));
    QVERIFY2(panel.waitForCalls(lastStartCall), qPrintable(panel.summary()));
    if (polls) {
        QVERIFY2(panel.waitForTicks(3), qPrintable(panel.summary()));
    } else {
        // The error box comes up right after the failed call.
        QTest::qWait(1000);
    }
    QVERIFY2(panel.standardError().contains(QStringLiteral("qt.qpa.wayland")),
             qPrintable(panel.summary()));
    QVERIFY2(panel.isRunning(), qPrintable(panel.summary()));
    QCOMPARE(CountCalls(panel.trace(), QStringLiteral("DeInitZentavo")), 0);

    QVERIFY(compositor.Kill());
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 1);
    QVERIFY2(panel.standardError().contains(QStringLiteral("The Wayland connection broke")),
             qPrintable(panel.summary()));
    QVERIFY2(!panel.standardError().contains(QStringLiteral("Sanitizer")),
             qPrintable(panel.summary()));

    const QStringList trace = TraceTexts(panel.trace());
    QCOMPARE(trace.count(QStringLiteral("DeInitZentavo")), closes ? 1 : 0);
    if (closes)
        QCOMPARE(trace.last(), QStringLiteral("DeInitZentavo"));
}

QTEST_GUILESS_MAIN(ProgramWaylandTest)
#include "ProgramWaylandTest.moc"
