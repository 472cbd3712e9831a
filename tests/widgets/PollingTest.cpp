// One polling tick against the recording device: call order, codes, labels, bars, P1 marks.
#include "FakeDeviceSession.h"
#include "FormControl.h"
#include "WidgetPixels.h"
#include "controls/CheckListBox.h"
#include "controls/Gauge.h"
#include "controls/RadioGroup.h"
#include "controls/TrackBar.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <QBackingStore>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <optional>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;
// Drives a TForm1 through polling ticks against a recording device and compares what the device
// was asked with what the form then shows. The fake settings feed in readings, a port value and a
// hook that runs during a device call; the form's labels, gauges and check marks are read back by
// object name. Most tests call Timer1Timer directly on a hidden form, so one tick runs to its end
// with no timer tick mixed in. A fresh device session with an open card has to exist before a form
// is built.
Q_DECLARE_METATYPE(Lines)

namespace {

// Expected record of one tick: a getADV line for each code, in order, then one read of port P1.
// Twelve codes therefore give 13 calls, the number other tests here count on.
Lines TickCalls(const QStringList& codes) {
    Lines calls;
    for (const QString& code : codes)
        calls.push_back("getADV 1 0x" + code.toStdString());
    calls.push_back("GetDigitalPortP1");
    return calls;
}

// Channel n's reading in the default (differential) mode, whose code has n-1 in both nibbles.
int ChannelOfDifferentialCode(std::uint8_t code) {
    // The low nibble is the channel less one, so 0x44 gives 5 and 0xBB gives 12. This does not
    // hold for single-ended codes: 0x0F would give 16.
    return (code & 0x0F) + 1;
}

// Window coordinates, because the pictures taken with BackingStorePixels are indexed by position
// in the window and not in the widget's parent.
QRect InWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// Counts pure blue pixels along the gauge's middle row. QRect::right() is the last column inside,
// so the loop leaves out one column at either end and looks at width - 2 of them, the same width
// that is handed to GaugeFillWidth below. It suits the positive gauges, whose fill is blue; in a
// negative gauge blue is the background.
int BlueColumns(const QImage& picture, const QRect& gauge) {
    int columns = 0;
    for (int x = gauge.left() + 1; x < gauge.right(); ++x)
        columns += picture.pixel(x, gauge.center().y()) == qRgb(0, 0, 255) ? 1 : 0;
    return columns;
}

} // namespace

// Qt Test runs init and cleanup around every data row, so no row sees the calls of another. Forms
// are locals of the test functions and are gone before cleanup destroys the session.
class PollingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The card is opened here because these tests tick without running the form's start-up. Tests
    // that compare the whole record rely on this leaving no call in it.
    void init() {
        m_session.emplace();
        m_session->OpenCard();
    }
    void cleanup() { m_session.reset(); }

    // Differential codes are the same whatever the box type. Single-ended, the box type decides
    // the order: with the BNC box the low nibble counts up from F0 to FB, while None and 5B-Box go
    // through pairs with swapped nibbles, F0, 0F, F1, 1F, up to 5F. boxTyp is the index of the
    // radio button to select.
    void modeIsReadAtEachTick_data() {
        QTest::addColumn<bool>("single");
        QTest::addColumn<int>("boxTyp");
        QTest::addColumn<QStringList>("codes");
        const QStringList differential = {"00", "11", "22", "33", "44", "55",
                                          "66", "77", "88", "99", "AA", "BB"};
        QTest::newRow("differential, BNC-Box") << false << 0 << differential;
        QTest::newRow("differential, SMB-Box") << false << 3 << differential;
        QTest::newRow("single-ended, BNC-Box")
            << true << 0
            << QStringList{"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA", "FB"};
        QTest::newRow("single-ended, None")
            << true << 1
            << QStringList{"F0", "0F", "F1", "1F", "F2", "2F", "F3", "3F", "F4", "4F", "F5", "5F"};
        QTest::newRow("single-ended, 5B-Box")
            << true << 2
            << QStringList{"F0", "0F", "F1", "1F", "F2", "2F", "F3", "3F", "F4", "4F", "F5", "5F"};
    }

    void modeIsReadAtEachTick() {
        QFETCH(bool, single);
        QFETCH(int, boxTyp);
        QFETCH(QStringList, codes);
        TForm1 form(1.0, nullptr);
        QCOMPARE(Control<QCheckBox>(form, "Single")->text(), QStringLiteral("Single-ended"));
        QVERIFY(!Control<QCheckBox>(form, "Single")->isChecked());
        QVERIFY(Control<QRadioButton>(form, "SelectBoxTypItem0")->isChecked());

        // Mode and box type are set after the form is built and before the tick, so the codes can
        // match only if the tick reads the controls itself.
        Control<QCheckBox>(form, "Single")->setChecked(single);
        const QRadioButton* items[] = {Control<QRadioButton>(form, "SelectBoxTypItem0"),
                                       Control<QRadioButton>(form, "SelectBoxTypItem1"),
                                       Control<QRadioButton>(form, "SelectBoxTypItem2"),
                                       Control<QRadioButton>(form, "SelectBoxTypItem3")};
        const_cast<QRadioButton*>(items[boxTyp])->setChecked(true);
        form.Timer1Timer();
        QCOMPARE(fake::Calls(), TickCalls(codes));
    }

    // The expected texts keep four significant digits and then show three decimals, which is why
    // 10.1234 becomes 10.120 and 99.9996 becomes 100.000. 9999.7 rounds to 10000 at four digits
    // and changes to the exponent form 1E4. A value that rounds to zero loses its minus sign.
    void valueLabelsShowThreeDecimals_data() {
        QTest::addColumn<double>("volts");
        QTest::addColumn<QString>("label");
        const QString dot = CurrentDecimalSeparator();
        QTest::newRow("1.23456") << 1.23456 << "1" + dot + "235 V";
        QTest::newRow("-9.87654") << -9.87654 << "-9" + dot + "877 V";
        QTest::newRow("10.1234") << 10.1234 << "10" + dot + "120 V";
        QTest::newRow("-0.0004") << -0.0004 << "0" + dot + "000 V";
        QTest::newRow("0.25") << 0.25 << "0" + dot + "250 V";
        QTest::newRow("12") << 12.0 << "12" + dot + "000 V";
        QTest::newRow("99.9996") << 99.9996 << "100" + dot + "000 V";
        QTest::newRow("9999.7") << 9999.7 << "1E4 V";
        QTest::newRow("NAN") << std::numeric_limits<double>::quiet_NaN() << "NAN V";
        QTest::newRow("INF") << std::numeric_limits<double>::infinity() << "INF V";
        QTest::newRow("-INF") << -std::numeric_limits<double>::infinity() << "-INF V";
    }

    void valueLabelsShowThreeDecimals() {
        QFETCH(double, volts);
        QFETCH(QString, label);
        // Each row gets the reading; the other rows prove the tick carried on.
        fake::Settings().reading = [&](std::uint8_t code) {
            // Code 0x44 is channel 5, whose label is Label15: the value labels are numbered 7 + 2
            // * row, with row counted from 0. Label29 is then row 11, channel 12.
            return ChannelOfDifferentialCode(code) == 5 ? volts : 1.0;
        };
        TForm1 form(1.0, nullptr);
        form.Timer1Timer();
        QCOMPARE(Control<QLabel>(form, "Label15")->text(), label);
        QCOMPARE(Control<QLabel>(form, "Label15")->size(),
                 Control<QLabel>(form, "Label15")->sizeHint());
        QCOMPARE(Control<QLabel>(form, "Label29")->text(),
                 "1" + CurrentDecimalSeparator() + "000 V");
        // All 13 calls must be there, so a NAN or INF in row 5 stops neither the later channels
        // nor the port read.
        QCOMPARE(fake::Calls().size(), std::size_t(13));
    }

    void barsFollowTheReadingInTenths_data() {
        QTest::addColumn<double>("volts");
        QTest::addColumn<int>("negative");
        QTest::addColumn<int>("positive");
        // The doubles nearest 0.05, 0.35 and 0.45 lie above the half: 1, 3 and 5 tenths.
        QTest::newRow("0.05") << 0.05 << 0 << 1;
        // The double nearest 0.35 is slightly below it, so 3 tenths is right. Multiplying by 10 in
        // double arithmetic first would give exactly 3.5 and round to 4.
        QTest::newRow("0.35") << 0.35 << 0 << 3;
        QTest::newRow("0.45") << 0.45 << 0 << 5;
        // 0.25 and 0.75 are exact in binary, so these are true ties and go to the even neighbour:
        // 2.5 to 2 and 7.5 to 8.
        QTest::newRow("0.25") << 0.25 << 0 << 2;
        QTest::newRow("0.75") << 0.75 << 0 << 8;
        QTest::newRow("-0.25") << -0.25 << -2 << 0;
        QTest::newRow("12 clamps") << 12.0 << 0 << 100;
        QTest::newRow("-12 clamps") << -12.0 << -100 << 0;
        // Ten times 1e308 is beyond the range of a double, so the limit of 100 must also hold when
        // the scaled value overflows.
        QTest::newRow("1e308 clamps") << 1e308 << 0 << 100;
        QTest::newRow("-1e308 clamps") << -1e308 << -100 << 0;
        QTest::newRow("INF") << std::numeric_limits<double>::infinity() << 0 << 100;
        QTest::newRow("-INF") << -std::numeric_limits<double>::infinity() << -100 << 0;
        QTest::newRow("NAN") << std::numeric_limits<double>::quiet_NaN() << 0 << 0;
    }

    void barsFollowTheReadingInTenths() {
        QFETCH(double, volts);
        QFETCH(int, negative);
        QFETCH(int, positive);
        fake::Settings().reading = [&](std::uint8_t code) {
            return ChannelOfDifferentialCode(code) == 12 ? volts : 0.0;
        };
        TForm1 form(1.0, nullptr);
        form.Timer1Timer();
        // Channel 12 is row 11, with Gauge23 for the negative side and Gauge24 for the positive
        // one. The side that does not match the reading's sign stays at 0, and a NAN leaves both
        // there.
        QCOMPARE(Control<Gauge>(form, "Gauge23")->Value(), negative);
        QCOMPARE(Control<Gauge>(form, "Gauge24")->Value(), positive);
        QCOMPARE(Control<Gauge>(form, "Gauge1")->Value(), 0);
        QCOMPARE(Control<Gauge>(form, "Gauge2")->Value(), 0);
    }

    void inputRowsKeepTheirDesign() {
        TForm1 form(1.0, nullptr);
        QCOMPARE(Control<QLabel>(form, "Label6")->text(), QStringLiteral("ANIN1"));
        QCOMPARE(Control<QLabel>(form, "Label28")->text(), QStringLiteral("ANIN12"));
        QCOMPARE(Control<QLabel>(form, "Label29")->size(),
                 Control<QLabel>(form, "Label29")->sizeHint());
        QCOMPARE(Control<QLabel>(form, "Label30")->text(), QString::fromUtf8("Analog-Eingänge"));
        QCOMPARE(Control<RadioGroup>(form, "SelectBoxTyp")->title(), QStringLiteral("Box-Typ"));
        QCOMPARE(Control<QRadioButton>(form, "SelectBoxTypItem2")->text(),
                 QStringLiteral("5B-Box"));
        // The two halves of a row have swapped colours: blue is the unfilled part of the negative
        // gauge and the filled part of the positive one.
        QCOMPARE(Control<Gauge>(form, "Gauge13")->BackgroundColor(), QColor(0, 0, 255));
        QCOMPARE(Control<Gauge>(form, "Gauge13")->FillColor(), QColor(0, 255, 255));
        QCOMPARE(Control<Gauge>(form, "Gauge14")->BackgroundColor(), QColor(0, 255, 255));
        QCOMPARE(Control<Gauge>(form, "Gauge14")->FillColor(), QColor(0, 0, 255));
        QCOMPARE(Control<Gauge>(form, "Gauge13")->Minimum(), -100);
        QCOMPARE(Control<Gauge>(form, "Gauge14")->Maximum(), 100);
        // The two gauges of a row overlap by one unit and form one bar.
        QCOMPARE(Control<Gauge>(form, "Gauge13")->geometry().right(),
                 Control<Gauge>(form, "Gauge14")->x());
    }

    void portP1SetsTheInputMarks() {
        // 5 is binary 101, so bits 0 and 2 mark the first and third items and the other six stay
        // clear.
        fake::Settings().portP1 = 5;
        TForm1 form(1.0, nullptr);
        form.Timer1Timer();
        QList<bool> marks;
        for (int i = 0; i < 8; ++i)
            marks << (Control<CheckListBox>(form, "CheckListBox2")->item(i)->checkState() ==
                      Qt::Checked);
        QCOMPARE(marks, QList<bool>({true, false, true, false, false, false, false, false}));

        // A user's tick on the input list lasts until the next poll.
        Control<CheckListBox>(form, "CheckListBox2")->item(7)->setCheckState(Qt::Checked);
        form.Timer1Timer();
        QCOMPARE(Control<CheckListBox>(form, "CheckListBox2")->item(7)->checkState(),
                 Qt::Unchecked);
    }

    // Compares pictures of the window from before, during and after one tick. Gauges have to reach
    // the backing store while the tick is still running, whereas changed labels wait for the event
    // loop.
    void barsShowDuringTheTickAndLabelsAfterIt() {
        TForm1 form(1.0, nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Ticks the timer may deliver meanwhile read 0 V; the tick under test reads 5 V.
        QCoreApplication::processEvents();
        std::vector<QLabel*> labels;
        std::vector<Gauge*> gauges;
        for (int row = 0; row < 12; ++row) {
            // Row 0 has Label7 and Gauge2, row 11 has Label29 and Gauge24.
            labels.push_back(form.findChild<QLabel*>(QStringLiteral("Label%1").arg(7 + 2 * row)));
            gauges.push_back(form.findChild<Gauge*>(QStringLiteral("Gauge%1").arg(2 + 2 * row)));
            QVERIFY(labels.back() != nullptr && gauges.back() != nullptr);
        }
        const QImage before = BackingStorePixels(form);
        QVERIFY(!before.isNull());
        for (Gauge* gauge : gauges)
            QCOMPARE(BlueColumns(before, InWindow(*gauge)), 0);

        QImage midTick;
        fake::Settings().reading = [](std::uint8_t) { return 5.0; };
        fake::Settings().onCall = [&](const std::string& call) {
            // Channel 6 is being read: rows 1 to 5 are done.
            if (call == "getADV 1 0x55")
                midTick = BackingStorePixels(form);
        };
        form.Timer1Timer();
        // The hook must go before events are processed again, since a timer tick delivered then
        // would overwrite midTick.
        fake::Settings().onCall = {};
        QVERIFY(!midTick.isNull());

        // Each row's positive gauge is half blue as soon as its reading is in, while every value
        // label still shows what it showed before the tick.
        const int halfFull = GaugeFillWidth(gauges[0]->width() - 2, 50);
        for (int row = 0; row < 12; ++row) {
            const QRect label = InWindow(*labels[std::size_t(row)]);
            QCOMPARE(midTick.copy(label), before.copy(label));
            QCOMPARE(BlueColumns(midTick, InWindow(*gauges[std::size_t(row)])),
                     row < 5 ? halfFull : 0);
        }
        // Once the handler has returned, Qt paints the labels with their new texts.
        QCoreApplication::processEvents();
        const QImage after = BackingStorePixels(form);
        for (int row = 0; row < 12; ++row) {
            // The rectangle is taken anew because a label sizes itself to its text.
            const QRect label = InWindow(*labels[std::size_t(row)]);
            QVERIFY2(after.copy(label) != before.copy(label), qPrintable(QString::number(row + 1)));
        }
    }

    // A tick keeps the mode it started with: the box is ticked during the first getADV, yet all
    // twelve codes of that tick stay differential. The second tick uses the single-ended codes of
    // the BNC box, the default selection.
    void modeChangedDuringATickAppliesFromTheNext() {
        TForm1 form(1.0, nullptr);
        auto* const single = form.findChild<QCheckBox*>(QStringLiteral("Single"));
        QVERIFY(single != nullptr);
        // A click during the first reading of a tick, as a slow card lets a user do: the event
        // loop only runs again after the tick, but the box is ticked from here on.
        bool clicked = false;
        fake::Settings().onCall = [&](const std::string& call) {
            if (!clicked && call.rfind("getADV", 0) == 0) {
                clicked = true;
                single->setChecked(true);
            }
        };
        const QStringList differential = {"00", "11", "22", "33", "44", "55",
                                          "66", "77", "88", "99", "AA", "BB"};
        form.Timer1Timer();
        QVERIFY(clicked);
        QCOMPARE(fake::Calls(), TickCalls(differential));
        // Without this the second comparison would also see the first tick's 13 calls.
        fake::ClearCalls();
        form.Timer1Timer();
        QCOMPARE(fake::Calls(), TickCalls({"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
                                           "F9", "FA", "FB"}));
    }

    void pollingRunsOnlyAfterASuccessfulStart() {
        TForm1 form(1.0, nullptr);
        form.FormShow();
        fake::ClearCalls();
        // The start-up's calls were dropped before the event loop could run, so the record begins
        // with a whole tick. More ticks may follow before the check, hence at least 13 and a
        // comparison of the first 13.
        QTRY_VERIFY_WITH_TIMEOUT(fake::Calls().size() >= 13, 2000);
        QCOMPARE(
            Lines(fake::Calls().begin(), fake::Calls().begin() + 13),
            TickCalls({"00", "11", "22", "33", "44", "55", "66", "77", "88", "99", "AA", "BB"}));
    }

private:
    // Optional, so that a session can be built and destroyed around each test while the test
    // object lives on.
    std::optional<FakeDeviceSession> m_session;
};

QTEST_MAIN(PollingTest)
#include "PollingTest.moc"
