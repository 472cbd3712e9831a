// The real program's output controls on the simulated device: keys and drags on the first
// slider, clicks on the digital-output list, and what the loopback reads back.
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "XDisplay.h"

#include <QTest>

#include <array>
#include <charconv>

using namespace panellayout;

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");
const QString errorTitle = QStringLiteral("Fehler");
// putDAVolt of the start-up, both outputs to 0 V.
constexpr int startupOutputWrites = 2;

// The handle of TrackBar1 at its starting position 0, the middle of the track.
const QPoint handleAtZero(TrackBar1().center().x(), TrackBar1().top() + 16);

// The check box of item `item` of CheckListBox1.
QPoint OutputMark(int item) {
    return CheckListBox1() + QPoint(11, 1 + item * checkListItemHeight + checkListItemHeight / 2);
}

// The lines of one call from line `from` on, without their times.
QStringList CallsFrom(const std::vector<TraceLine>& trace, const QString& call,
                      std::size_t from = 0) {
    QStringList texts;
    for (std::size_t i = from; i < trace.size(); ++i) {
        if (trace[i].call == call)
            texts << trace[i].text();
    }
    return texts;
}

std::size_t LastLineOf(const std::vector<TraceLine>& trace, const QString& call) {
    for (std::size_t i = trace.size(); i > 0; --i) {
        if (trace[i - 1].call == call)
            return i - 1;
    }
    return trace.size();
}

// Started on the default card, whose input A0 is wired to output 1, with its first tick done.
struct LoopbackPanel {
    RunningPanel panel;
    WindowId window = 0;
    QPoint origin{-1, -1};

    explicit LoopbackPanel(const QString& config = QString()) {
        if (!panel.start(config))
            return;
        window = WaitForWindow(mainTitle);
        if (window == 0 || !panel.waitForTicks(1))
            return;
        origin = FindCentralOrigin(GrabWindow(window));
    }
    bool ready() const { return origin.x() >= 0; }

    // ANIN1 (code 0x00) of the first tick that starts after the last putDAVolt, written with
    // every digit of the double; empty when no such tick comes.
    QString nextInput1Reading() {
        const std::size_t written = LastLineOf(panel.trace(), QStringLiteral("putDAVolt"));
        if (!panel.waitForTicks(1, written + 1))
            return QString();
        const PollingTick tick = PollingTicks(panel.trace(), written + 1).front();
        return QString::number(tick.readings.at(0), 'g', 17);
    }
};

// A volts value as the device receives it, in single precision, and A0 then reads it back: the
// wire carries the output as it was set, the shortest decimal that is that float (0.1, not
// 0.10000000149011612).
QString AsFloatReading(double volts) {
    std::array<char, 32> digits{};
    const auto written =
        std::to_chars(digits.data(), digits.data() + digits.size(), float(volts)).ptr;
    return QString::number(QByteArray(digits.data(), written - digits.data()).toDouble(), 'g', 17);
}

} // namespace

class ProgramOutputsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sliderKeys_data();
    void sliderKeys();
    void sliderDrag();
    void digitalOutputLoopback_data();
    void digitalOutputLoopback();
    void outputsAfterFailedStart();
};

void ProgramOutputsTest::sliderKeys_data() {
    // Keys pressed one by one after the handle has been clicked, and the volts each one sets.
    // Every press notifies twice, on the key and on its release, also when the slider is
    // already at its end.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("volts");

    QTest::newRow("Right") << QStringList{"Right"} << QStringList{"0.1"};
    QTest::newRow("Left") << QStringList{"Left"} << QStringList{"-0.1"};
    QTest::newRow("Right, Right, Left")
        << QStringList{"Right", "Right", "Left"} << QStringList{"0.1", "0.2", "0.1"};
    QTest::newRow("Page up, page up, page down")
        << QStringList{"Prior", "Prior", "Next"} << QStringList{"0.2", "0.4", "0.2"};
    QTest::newRow("End, then Right at the right end")
        << QStringList{"End", "Right"} << QStringList{"10", "10"};
    QTest::newRow("Home, then Left at the left end")
        << QStringList{"Home", "Left"} << QStringList{"-10", "-10"};
}

void ProgramOutputsTest::sliderKeys() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, volts);

    LoopbackPanel loopback;
    QVERIFY2(loopback.ready(), qPrintable(loopback.panel.summary()));
    RunningPanel& panel = loopback.panel;

    // Clicking the handle without moving it gives the focus and one notification at 0 V.
    QVERIFY(ClickAt(loopback.window, loopback.origin + handleAtZero));
    QVERIFY(panel.waitForCalls(QStringLiteral("putDAVolt"), startupOutputWrites + 1));
    QStringList expected{QStringLiteral("putDAVolt 1 0 1")};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QVERIFY(PressKeys(loopback.window, {keys[i]}));
        const int writes = startupOutputWrites + 1 + 2 * int(i + 1);
        QVERIFY2(panel.waitForCalls(QStringLiteral("putDAVolt"), writes),
                 qPrintable(QStringLiteral("no two writes for key %1").arg(keys[i])));
        expected << QStringLiteral("putDAVolt 1 %1 1").arg(volts[i])
                 << QStringLiteral("putDAVolt 1 %1 1").arg(volts[i]);
    }

    QCOMPARE(loopback.nextInput1Reading(), AsFloatReading(volts.last().toDouble()));
    QCOMPARE(CallsFrom(panel.trace(), QStringLiteral("putDAVolt")).mid(startupOutputWrites),
             expected);
}

void ProgramOutputsTest::sliderDrag() {
    LoopbackPanel loopback;
    QVERIFY2(loopback.ready(), qPrintable(loopback.panel.summary()));
    RunningPanel& panel = loopback.panel;
    const QPoint handle = loopback.origin + handleAtZero;
    const QPoint beyondRightEnd(loopback.origin.x() + TrackBar1().right() + 40, handle.y());
    const QPoint beyondLeftEnd(loopback.origin.x() + TrackBar1().left() - 40, handle.y());

    struct Drag {
        QPoint from;
        QPoint to;
        double endVolts;
    };
    // To the right past the end, then from there back to the left past the other end.
    const QPoint rightEndHandle(loopback.origin.x() + TrackBar1().right() - 8, handle.y());
    for (const Drag& drag :
         {Drag{handle, beyondRightEnd, 10.0}, Drag{rightEndHandle, beyondLeftEnd, -10.0}}) {
        const std::size_t from = panel.trace().size();
        QVERIFY(DragFromTo(loopback.window, drag.from, drag.to, 20));
        // The last notification comes with the release, at the end of the track.
        const QString end = QStringLiteral("putDAVolt 1 %1 1").arg(drag.endVolts);
        const auto writes = [&] {
            return CallsFrom(panel.trace(), QStringLiteral("putDAVolt"), from);
        };
        QVERIFY2(WaitFor([&] { return writes().endsWith(end); }), qPrintable(writes().join(u'\n')));

        // Each step of the drag is written as it comes, in the drag's direction, in 0.1 V steps.
        const QStringList written = writes();
        QVERIFY2(written.size() >= 10, qPrintable(written.join(u'\n')));
        int previous = drag.endVolts > 0 ? -100 : 100;
        for (const QString& write : written) {
            const QStringList words = write.split(u' ');
            const int position = qRound(words.value(2).toDouble() * 10);
            QVERIFY2(words.value(1) == QLatin1String("1") && qAbs(position) <= 100 &&
                         words.value(2) == QString::number(position / 10.0),
                     qPrintable(write));
            QVERIFY2(drag.endVolts > 0 ? position >= previous : position <= previous,
                     qPrintable(write));
            previous = position;
        }
        QCOMPARE(loopback.nextInput1Reading(), AsFloatReading(drag.endVolts));
    }
}

void ProgramOutputsTest::digitalOutputLoopback_data() {
    // Items of "Digital-Out P0x" clicked one after the other, all ticked at the start, and
    // the port byte each click writes.
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<QList<int>>("ports");

    QTest::newRow("D7 unticked") << QList<int>{7} << QList<int>{127};
    QTest::newRow("D7 unticked and ticked") << QList<int>{7, 7} << QList<int>{127, 255};
    QTest::newRow("D0 unticked") << QList<int>{0} << QList<int>{254};
    QTest::newRow("all unticked, then D0 ticked")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}
        << QList<int>{254, 252, 248, 240, 224, 192, 128, 0, 1};
}

void ProgramOutputsTest::digitalOutputLoopback() {
    QFETCH(QList<int>, items);
    QFETCH(QList<int>, ports);

    LoopbackPanel loopback;
    QVERIFY2(loopback.ready(), qPrintable(loopback.panel.summary()));
    RunningPanel& panel = loopback.panel;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QVERIFY(ClickAt(loopback.window, loopback.origin + OutputMark(items[i])));
        // The start-up wrote 255; each click writes once more.
        QVERIFY2(panel.waitForCalls(QStringLiteral("SetDigitalPortP0"), int(i) + 2),
                 qPrintable(QStringLiteral("no write for the click on D%1").arg(items[i])));
        const std::vector<TraceLine> trace = panel.trace();
        const std::size_t written = LastLineOf(trace, QStringLiteral("SetDigitalPortP0"));
        QCOMPARE(trace[written].text(), QStringLiteral("SetDigitalPortP0 %1").arg(ports[i]));
        // P1 reads back what P0 was given, from the next tick on. Before a second click on
        // the same item three ticks pass, over 666 ms: within the double-click time the list
        // would take it for a double click, which does not toggle.
        const bool sameItemNext = i + 1 < items.size() && items[i + 1] == items[i];
        QVERIFY(panel.waitForTicks(sameItemNext ? 3 : 1, written + 1));
        QCOMPARE(PollingTicks(panel.trace(), written + 1).front().port, ports[i]);
    }
    QCOMPARE(CountCalls(panel.trace(), QStringLiteral("SetDigitalPortP0")), int(items.size()) + 1);
}

void ProgramOutputsTest::outputsAfterFailedStart() {
    RunningPanel panel;
    QVERIFY(panel.start(QStringLiteral("driver = missing\n")));
    const WindowId box = WaitForWindow(errorTitle);
    QVERIFY2(box != 0, qPrintable(panel.summary()));
    QVERIFY(PressKeys(box, {QStringLiteral("Return")}));
    QVERIFY(WaitForNoWindow(errorTitle));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY(window != 0);
    const QPoint origin = FindCentralOrigin(GrabWindow(window));
    QVERIFY2(origin.x() >= 0, "no gauge frame in the window");

    // The controls still reach the library, although the device was never opened.
    QVERIFY(ClickAt(window, origin + handleAtZero));
    QVERIFY(PressKeys(window, {QStringLiteral("Right")}));
    QVERIFY(panel.waitForCalls(QStringLiteral("putDAVolt"), 3));
    QVERIFY(ClickAt(window, origin + OutputMark(7)));
    QVERIFY(panel.waitForCalls(QStringLiteral("SetDigitalPortP0"), 1));

    QVERIFY(PressKeys(window, {QStringLiteral("alt+F4")}));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    const QStringList expected = {
        QStringLiteral("enableDLLmessages_OstrelInit 0 = 0"), QStringLiteral("putDAVolt 1 0 1"),
        QStringLiteral("putDAVolt 1 0.1 1"), QStringLiteral("putDAVolt 1 0.1 1"),
        QStringLiteral("SetDigitalPortP0 127")};
    QStringList trace;
    for (const TraceLine& line : panel.trace())
        trace << line.text();
    QCOMPARE(trace, expected);
}

QTEST_GUILESS_MAIN(ProgramOutputsTest)
#include "ProgramOutputsTest.moc"
