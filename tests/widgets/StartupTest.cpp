// The window's creation and start-up against the recording device.
#include "FakeDeviceSession.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <QtTest>

#include <optional>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)

namespace {

QStringList StatusTexts(const TForm1& form) {
    QStringList texts;
    for (const QLabel* panel : form.StatusPanels)
        texts << panel->text();
    return texts;
}

bool AllMarked(const QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() != Qt::Checked)
            return false;
    }
    return true;
}

const Lines HealthyStart = {"enableDLLmessages_OstrelInit 0",
                            "InitZentavoDevice 0",
                            "IsZentavoInitialized",
                            "GetUDC",
                            "GetADRefVoltage",
                            "putDAVolt 1 0 1",
                            "putDAVolt 2 0 1",
                            "SetDigitalPortP0 255"};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { session.emplace(); }
    void cleanup() { session.reset(); }

    void createdWindowMatchesTheDesign() {
        TForm1 form(1.0, nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Zentavo Test"));
        QCOMPARE(form.size(), QSize(824, 505));
        QCOMPARE(StatusTexts(form), QStringList({"Init=?", "Vcc=?", "Uref=?"}));
        QVERIFY(!form.Timer1.isActive());
        QCOMPARE(form.Timer1.interval(), 333);
        QCOMPARE(form.ui.Ende1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
        QCOMPARE(form.ui.Ende1->text(), QStringLiteral("Ende"));
        QCOMPARE(form.ui.CheckListBox1->count(), 8);
        QCOMPARE(form.ui.CheckListBox2->item(7)->text(), QStringLiteral("D7"));
        QCOMPARE(form.ui.Panel2->geometry(), QRect(271, 10, 527, 405));
        QCOMPARE(form.ui.Gauge24->geometry(), QRect(207, 364, 139, 21));
        QCOMPARE(form.ui.Gauge9->height(), 20);
        QCOMPARE(form.ui.Label31->font().pixelSize(), 15);
        QVERIFY(form.ui.Label31->font().bold());
        QCOMPARE(form.font().pixelSize(), 14);
        QCOMPARE(form.StatusPanels[2]->width(), 100);
        QVERIFY(fake::Calls().empty());
    }

    void scalingKeepsProportions() {
        // A 96 dpi screen: everything at 0.8 of the design, fonts included.
        TForm1 form(96.0 / 120.0, nullptr);
        QCOMPARE(form.ui.Panel1->geometry(), QRect(4, 8, 206, 166));
        QCOMPARE(form.ui.Gauge2->geometry(), QRect(166, 31, 111, 17));
        QCOMPARE(form.size(), QSize(206 + 422 + 40, 324 + 100));
        QCOMPARE(form.ui.Label4->font().pixelSize(), 14);
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(form.StatusPanels[0]->width(), 80);
    }

    void healthyStartOpensZeroesAndStartsPolling() {
        fake::Settings().supplyVolts = 4.9876;
        TForm1 form(1.0, nullptr);
        form.FormShow();

        QCOMPARE(fake::Calls(), HealthyStart);
        const QString separator = CurrentDecimalSeparator();
        QCOMPARE(StatusTexts(form), QStringList({"Init = OK ", "Vcc=4" + separator + "988 V",
                                                 "Vref=2" + separator + "5 V"}));
        QVERIFY(form.Timer1.isActive());
        QVERIFY(AllMarked(form.ui.CheckListBox1));
        QVERIFY(form.ui.CheckListBox1->isEnabled());
        QVERIFY(session->boxes.isEmpty());
    }

    void showingTheWindowRunsTheStartUpOnce() {
        TForm1 form(1.0, nullptr);
        form.show();
        QTRY_COMPARE(fake::Calls(), HealthyStart);
        form.hide();
        form.show();
        QCoreApplication::processEvents();
        QCOMPARE(fake::Calls(), HealthyStart);
    }

    void failedStartKeepsTheStatusAndNeverPolls_data() {
        QTest::addColumn<int>("driverResult");
        QTest::addColumn<int>("initResult");
        QTest::addColumn<int>("initializedResult");
        QTest::addColumn<QStringList>("expectedBoxes");
        QTest::addColumn<Lines>("expectedCalls");
        QTest::newRow("driver missing")
            << 0 << 1 << 1
            << QStringList{"Der Hardware-Zugriffs-Treiber Ostrel.sys/vxd\n"
                           "konnte nicht geladen werden !"}
            << Lines{"enableDLLmessages_OstrelInit 0"};
        QTest::newRow("device missing")
            << 1 << 0 << 1
            << QStringList{"Gerät wurde nicht gefunden.\n"
                           "Bitte führen Sie ZentavoIni.exe aus"}
            << Lines{"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0"};
        QTest::newRow("device not ready") << 1 << 1 << 0 << QStringList{}
                                          << Lines{"enableDLLmessages_OstrelInit 0",
                                                   "InitZentavoDevice 0", "IsZentavoInitialized"};
    }

    void failedStartKeepsTheStatusAndNeverPolls() {
        QFETCH(int, driverResult);
        QFETCH(int, initResult);
        QFETCH(int, initializedResult);
        QFETCH(QStringList, expectedBoxes);
        QFETCH(Lines, expectedCalls);
        fake::Settings().driverResult = driverResult;
        fake::Settings().initResult = initResult;
        fake::Settings().initializedResult = initializedResult;

        TForm1 form(1.0, nullptr);
        form.FormShow();

        QCOMPARE(session->boxes, expectedBoxes);
        QCOMPARE(fake::Calls(), expectedCalls);
        QCOMPARE(StatusTexts(form), QStringList({"Init=?", "Vcc=?", "Uref=?"}));
        QVERIFY(!form.Timer1.isActive());
        // The marks are set all the same, without writing the port.
        QVERIFY(AllMarked(form.ui.CheckListBox1));
    }

    void endCommandLeavesTheEventLoop() {
        TForm1 form(1.0, nullptr);
        QTimer::singleShot(0, form.ui.Ende1, &QAction::trigger);
        QTimer watchdog;
        bool timedOut = false;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

private:
    std::optional<FakeDeviceSession> session;
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
