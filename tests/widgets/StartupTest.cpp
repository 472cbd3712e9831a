// The window's creation and start-up against the recording device.
#include "FakeDeviceSession.h"
#include "FormControl.h"
#include "FormDesign.h"
#include "controls/CheckListBox.h"
#include "controls/Gauge.h"
#include "controls/RadioGroup.h"
#include "controls/TrackBar.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QtTest>

#include <cmath>

#include <fstream>
#include <optional>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;
// Checks how the main window is built and laid out, how its start-up talks to the recording
// device, and how it ends. The constructor alone must leave the device untouched; FormShow, called
// directly or reached by showing the window, runs the start-up and, if that succeeds, starts the
// polling timer. Expected calls come from a file read before main, and expected positions from the
// form design, scaled by the factor given to the form. Each test gets a fresh device session and
// must change the fake's settings before the start-up runs.
Q_DECLARE_METATYPE(Lines)

namespace {

// Texts of StatusPanel0 to StatusPanel2, from left to right.
QStringList StatusTexts(const TForm1& form) {
    QStringList texts;
    for (int i = 0; i < 3; ++i)
        texts << Control<QLabel>(form, QStringLiteral("StatusPanel%1").arg(i))->text();
    return texts;
}

// The character height of the widget's font in logical pixels, also when it is given in points.
double FontPixels(const QWidget* widget) {
    const QFont font = widget->font();
    // QFont::pixelSize() is -1 for a font set in points. Such a size is converted at 72 points to
    // the inch: 9 points at 96 dots per inch are 12 pixels.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

// An empty list counts as marked, so this relies on createdWindowMatchesTheDesign, which checks
// that CheckListBox1 has 8 items.
bool AllMarked(const QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() != Qt::Checked)
            return false;
    }
    return true;
}

// The start-up's calls without their results, as the recording device writes them.
Lines HealthyStart() {
    // Each line is cut at its first " = ", which drops the result; a line without one is kept
    // whole, because substr then gets npos as its length. A missing file and an empty one both end
    // in qFatal, so no test can pass against an empty list.
    std::ifstream file(ZENTAVO_STARTUP_CALLS);
    Lines calls;
    for (std::string line; std::getline(file, line);)
        calls.push_back(line.substr(0, line.find(" = ")));
    if (calls.empty())
        qFatal("cannot read the start-up calls from %s", ZENTAVO_STARTUP_CALLS);
    return calls;
}

// Filled during static initialisation, so an unreadable file ends the program before the first
// test.
const Lines healthyStart = HealthyStart();

// The calls without the polling's: once the start-up has run, the timer may tick at any look.
Lines WithoutPolling(Lines calls) {
    // The calls come in by value, so the device's own record is not changed. The result is
    // compared with healthyStart, which is not filtered; the start-up itself must therefore
    // contain neither of these calls.
    std::erase_if(calls, [](const std::string& call) {
        return call.starts_with("getADV ") || call == "GetDigitalPortP1";
    });
    return calls;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // No card is opened here, as opening it is part of the start-up under test.
    void init() { m_session.emplace(); }
    void cleanup() { m_session.reset(); }

    // Looks at the form as the constructor leaves it: placeholder status texts, a stopped timer
    // set to 333 ms, and no device call at all.
    void createdWindowMatchesTheDesign() {
        TForm1 form(1.0, nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Zentavo Test"));
        QCOMPARE(StatusTexts(form), QStringList({"Init=?", "Vcc=?", "Uref=?"}));
        QVERIFY(!Control<QTimer>(form, "Timer1")->isActive());
        QCOMPARE(Control<QTimer>(form, "Timer1")->interval(), 333);
        QCOMPARE(Control<QAction>(form, "Ende1")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
        QCOMPARE(Control<QAction>(form, "Ende1")->text(), QStringLiteral("Ende"));
        QCOMPARE(Control<CheckListBox>(form, "CheckListBox1")->count(), 8);
        QCOMPARE(Control<CheckListBox>(form, "CheckListBox2")->item(7)->text(),
                 QStringLiteral("D7"));
        QVERIFY(fake::Calls().empty());
    }

    void controlsLieWhereTheDesignPutsThem_data() {
        QTest::addColumn<double>("scale");
        // Logical pixels per design unit: 120, 96, 150, 180 and 240 logical dots per inch.
        QTest::newRow("1") << 1.0;
        QTest::newRow("0.8") << 0.8;
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
    }

    // Collects every deviation and fails once at the end, so a single run lists all misplaced
    // controls of a scale.
    void controlsLieWhereTheDesignPutsThem() {
        QFETCH(double, scale);
        TForm1 form(scale, nullptr);
        const QWidget* central = form.centralWidget();
        // If the design could not be read, the loop below might have nothing to compare and the
        // test would pass without checking any control.
        QVERIFY2(formdesign::Find(QStringLiteral("Gauge24")).rect.isValid(),
                 "the form file was not read");

        QStringList faults;
        // Half a pixel either way is allowed because a length of 3 at scale 1.5 is 4.5, which may
        // become 4 or 5. The 1e-9 absorbs floating-point error at exactly that limit.
        const auto check = [&](const QString& what, double actual, double design) {
            // Each place, each width and height (each scaled by itself, so that equal lengths
            // stay equal) and each font's height within half a pixel of the design, scaled.
            if (std::abs(actual - design * scale) > 0.5 + 1e-9)
                faults
                    << QStringLiteral("%1 is %2, not %3").arg(what).arg(actual).arg(design * scale);
        };
        for (const formdesign::Control& design : formdesign::Controls()) {
            const QWidget* widget = form.findChild<QWidget*>(design.name);
            if (widget == nullptr) {
                faults << design.name + QStringLiteral(" is missing");
                continue;
            }
            // Positions are mapped to the central widget, since a control inside a panel reports
            // its own position relative to that panel.
            const QRect actual(widget->mapTo(central, QPoint(0, 0)), widget->size());
            check(design.name + QStringLiteral(" left"), actual.left(), design.rect.left());
            check(design.name + QStringLiteral(" top"), actual.top(), design.rect.top());
            // Labels size themselves to their text.
            if (qobject_cast<const QLabel*>(widget) == nullptr) {
                check(design.name + QStringLiteral(" width"), actual.width(), design.rect.width());
                check(design.name + QStringLiteral(" height"), actual.height(),
                      design.rect.height());
            }
            // A design font size of 0 or less means that the control has none of its own and takes
            // the form's.
            const double fontPixels =
                design.fontPixels > 0 ? design.fontPixels : formdesign::FormFontPixels();
            check(design.name + QStringLiteral(" font"), FontPixels(widget), fontPixels);
            if (widget->font().bold() != design.bold)
                faults << design.name + QStringLiteral(" bold is wrong");
        }
        check(QStringLiteral("window font"), FontPixels(&form), formdesign::FormFontPixels());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void clientAreaBelowTheMenuBarFollowsTheCreationRule_data() {
        // The same five scales serve both layout tests.
        controlsLieWhereTheDesignPutsThem_data();
    }

    void clientAreaBelowTheMenuBarFollowsTheCreationRule() {
        QFETCH(double, scale);
        TForm1 form(scale, nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The rule's 824 x 505 are outer sizes on the design's platform, whose title bar, menu
        // bar and borders take 8 x 56 of them: 816 x 449 below the menu bar. The panels' sizes
        // are scaled one by one before the rule adds them up, so a pixel or so may differ.
        const int clientTop = form.menuBar()->geometry().bottom() + 1;
        QVERIFY(form.menuBar()->height() > 0);
        QCOMPARE(form.centralWidget()->y(), clientTop);
        // At scale 1.25, for example, 816 units are 1020 pixels, and 1.5 pixels either way leave
        // room for the separately rounded parts.
        QVERIFY2(std::abs(form.width() - 816 * scale) <= 1.5,
                 qPrintable(QString::number(form.width())));
        QVERIFY2(std::abs(form.height() - clientTop - 449 * scale) <= 1.5,
                 qPrintable(QString::number(form.height() - clientTop)));

        // The status bar, 19 high, is docked at the bottom, 15 units under Panel2 (which ends at
        // 415): at 430 below the menu bar.
        const QStatusBar* bar = Control<QStatusBar>(form, "StatusBar1");
        QCOMPARE(bar->geometry().bottom(), form.height() - 1);
        QCOMPARE(bar->width(), form.width());
        QVERIFY2(std::abs(bar->height() - 19 * scale) <= 0.5,
                 qPrintable(QString::number(bar->height())));
        // 430 and the bar's height of 19 add up to the 449 units of the client area, which agrees
        // with the bar touching the window's bottom edge.
        QVERIFY2(std::abs(bar->y() - clientTop - 430 * scale) <= 1.5,
                 qPrintable(QString::number(bar->y() - clientTop)));
        const QFrame* panel2 = Control<QFrame>(form, "Panel2");
        // A point at y = height is the first row below Panel2, so the difference is the gap itself
        // with no pixel to add or take off.
        const int underPanel2 = bar->y() - panel2->mapTo(&form, QPoint(0, panel2->height())).y();
        QVERIFY2(std::abs(underPanel2 - 15 * scale) <= 1.5,
                 qPrintable(QString::number(underPanel2)));

        // Three panels of 100 side by side, each after the first 2 units from its neighbour
        // (and so 98 wide).
        for (int i = 0; i < 3; ++i) {
            const QLabel* panel = Control<QLabel>(*bar, QStringLiteral("StatusPanel%1").arg(i));
            // Panel 1 runs from 102 to 200 and panel 2 from 202 to 300, in design units.
            const double left = (100 * i + (i > 0 ? 2 : 0)) * scale;
            const double width = (i > 0 ? 98 : 100) * scale;
            QVERIFY2(std::abs(panel->x() - left) <= 0.5 && std::abs(panel->width() - width) <= 0.5,
                     qPrintable(QStringLiteral("status panel %1 at %2 to %3")
                                    .arg(i)
                                    .arg(panel->x())
                                    .arg(panel->geometry().right())));
            QCOMPARE(panel->geometry().bottom(), bar->height() - 1);
        }
    }

    void healthyStartOpensZeroesAndStartsPolling() {
        fake::Settings().supplyVolts = 4.9876;
        TForm1 form(1.0, nullptr);
        form.FormShow();

        // The unfiltered record can be compared here because FormShow is called directly and the
        // event loop does not run, so the started timer cannot add a tick.
        QCOMPARE(fake::Calls(), healthyStart);
        const QString separator = CurrentDecimalSeparator();
        // 4.9876 is shown with three decimals as 4.988. The third panel changes from Uref to Vref,
        // and the blank after OK is part of the text.
        QCOMPARE(StatusTexts(form), QStringList({"Init = OK ", "Vcc=4" + separator + "988 V",
                                                 "Vref=2" + separator + "5 V"}));
        QVERIFY(Control<QTimer>(form, "Timer1")->isActive());
        QVERIFY(AllMarked(Control<CheckListBox>(form, "CheckListBox1")));
        QVERIFY(Control<CheckListBox>(form, "CheckListBox1")->isEnabled());
        QVERIFY(m_session->boxes.isEmpty());
    }

    // Showing the form may reach the start-up through the event loop, hence the waiting
    // comparison. After hiding and showing again, pending events are processed so that a second
    // start-up would have its chance to appear in the record.
    void showingTheWindowRunsTheStartUpOnce() {
        TForm1 form(1.0, nullptr);
        form.show();
        QTRY_COMPARE(WithoutPolling(fake::Calls()), healthyStart);
        form.hide();
        form.show();
        QCoreApplication::processEvents();
        QCOMPARE(WithoutPolling(fake::Calls()), healthyStart);
    }

    // Each row lets one step return 0, a step later each time, and the expected calls grow by one
    // accordingly. A missing driver and a missing device each bring up a message box; a device
    // that is not ready ends the start-up without one.
    void failedStartKeepsTheStatusAndNeverPolls_data() {
        QTest::addColumn<int>("driverResult");
        QTest::addColumn<int>("initResult");
        QTest::addColumn<int>("initializedResult");
        QTest::addColumn<QStringList>("expectedBoxes");
        // Lines can be a column type because it is declared as a metatype at the top.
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

        QCOMPARE(m_session->boxes, expectedBoxes);
        QCOMPARE(fake::Calls(), expectedCalls);
        // The status texts are still those of the constructor, so a failed start must not write
        // even the first panel.
        QCOMPARE(StatusTexts(form), QStringList({"Init=?", "Vcc=?", "Uref=?"}));
        QVERIFY(!Control<QTimer>(form, "Timer1")->isActive());
        // The marks are set all the same, without writing the port.
        QVERIFY(AllMarked(Control<CheckListBox>(form, "CheckListBox1")));
    }

    void endCommandLeavesTheEventLoop() {
        TForm1 form(1.0, nullptr);
        // A zero timer fires once exec() is running, so the command has an event loop to leave.
        QTimer::singleShot(0, Control<QAction>(form, "Ende1"), &QAction::trigger);
        QTimer watchdog;
        bool timedOut = false;
        watchdog.setSingleShot(true);
        // Ends the loop with code 1 after five seconds, so that a command without effect fails the
        // test and does not hang it.
        connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

private:
    std::optional<FakeDeviceSession> m_session;
};

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
