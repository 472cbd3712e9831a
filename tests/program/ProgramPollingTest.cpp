// The real program polling the simulated device: the bars it paints for known inputs, the
// marks of port P1, bars shown during a tick and labels after it, and the channel codes each
// input mode asks for.
#include "DeviceTrace.h"
#include "GaugePicture.h"
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "XDisplay.h"

#include <QDir>
#include <QTest>

#include <algorithm>

using namespace panellayout;

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");

struct Input {
    const char* volts;
    // The reading in tenths, rounded by hand: half to even, and from the exact double.
    int tenths;
};

// Inputs a0 to a11, read as channels 1 to 12 in differential mode (bank B stays at 0 V).
const std::array<Input, 12> inputs = {{
    {"0.25", 2},   // 2.5 goes to the even 2
    {"-0.25", -2}, //
    {"12", 120},   // beyond full scale: clamped by the gauges
    {"-12", -120}, //
    {"5", 50},     //
    {"-5", -50},   //
    {"0", 0},      //
    {"9.95", 99},  // the double nearest 9.95 lies below it: 99.4999...
    {"1", 10},     //
    {"-1", -10},   //
    {"0.75", 8},   // 7.5 goes to the even 8
    {"0.45", 5},   // the double nearest 0.45 lies above it: 4.5000...01
}};
constexpr int portP1 = 5;

QString InputsConfig() {
    QString config = QStringLiteral("p1 = %1\n").arg(portP1);
    for (std::size_t pin = 0; pin < inputs.size(); ++pin)
        config += QStringLiteral("a%1 = %2\n").arg(pin).arg(QLatin1String(inputs[pin].volts));
    return config;
}

// Pixels of the check mark's ink in item `item` of a check list's indicator column.
int MarkInk(const QImage& image, QPoint list, int item) {
    const QRect indicator(list + QPoint(2, 1 + item * checkListItemHeight),
                          QSize(18, checkListItemHeight));
    int ink = 0;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    }
    return ink;
}

const QStringList differentialCodes = {
    QStringLiteral("0x00"), QStringLiteral("0x11"), QStringLiteral("0x22"), QStringLiteral("0x33"),
    QStringLiteral("0x44"), QStringLiteral("0x55"), QStringLiteral("0x66"), QStringLiteral("0x77"),
    QStringLiteral("0x88"), QStringLiteral("0x99"), QStringLiteral("0xAA"), QStringLiteral("0xBB"),
};
const QStringList sequentialCodes = {
    QStringLiteral("0xF0"), QStringLiteral("0xF1"), QStringLiteral("0xF2"), QStringLiteral("0xF3"),
    QStringLiteral("0xF4"), QStringLiteral("0xF5"), QStringLiteral("0xF6"), QStringLiteral("0xF7"),
    QStringLiteral("0xF8"), QStringLiteral("0xF9"), QStringLiteral("0xFA"), QStringLiteral("0xFB"),
};
const QStringList interleavedCodes = {
    QStringLiteral("0xF0"), QStringLiteral("0x0F"), QStringLiteral("0xF1"), QStringLiteral("0x1F"),
    QStringLiteral("0xF2"), QStringLiteral("0x2F"), QStringLiteral("0xF3"), QStringLiteral("0x3F"),
    QStringLiteral("0xF4"), QStringLiteral("0x4F"), QStringLiteral("0xF5"), QStringLiteral("0x5F"),
};

// The window of a program with the known inputs, once its bars are up, and where its central
// widget starts in that picture. The inputs are constant, so every tick paints the same.
struct InputsPicture {
    QImage picture;
    QPoint origin;
};

InputsPicture TakeInputsPicture() {
    RunningPanel panel;
    if (!panel.start(InputsConfig()))
        return {};
    const WindowId window = WaitForWindow(mainTitle);
    if (window == 0 || !panel.waitForTicks(2))
        return {};
    const QImage picture = GrabWindow(window);
    return {picture, picture.isNull() ? QPoint(-1, -1) : FindCentralOrigin(picture)};
}

// A click on a check box or radio button lands on its indicator.
QPoint Indicator(QRect button) {
    return QPoint(button.left() + 10, button.center().y());
}

} // namespace

class ProgramPollingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsShowTheReadings();
    void barsDuringTheTickLabelsAfter();
    void inputMarksShowP1();
    void channelCodesFollowTheMode_data();
    void channelCodesFollowTheMode();
};

void ProgramPollingTest::barsShowTheReadings() {
    const auto [picture, origin] = TakeInputsPicture();
    QVERIFY2(origin.x() >= 0, "no picture of the window with gauge frames");
    // The central widget spans the window; only the menu bar is above it.
    QCOMPARE(origin.x(), 0);

    QStringList faults;
    for (int row = 1; row <= 12; ++row)
        faults += RowBarFaults(picture, origin, row, inputs.at(std::size_t(row - 1)).tenths);
    if (!faults.isEmpty())
        picture.save(QDir::temp().filePath(QStringLiteral("ProgramPollingTest-bars.png")));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void ProgramPollingTest::barsDuringTheTickLabelsAfter() {
    // Each reading takes 300 ms, so the first tick lasts about four seconds. The program is
    // stopped in its middle while the window is looked at: however slow the look on a busy
    // machine, the tick can't end during it. The value labels still show the design's "0 V" then.
    RunningPanel panel;
    QVERIFY(panel.start(InputsConfig() + QStringLiteral("latency_us = 300000\n")));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    // The window is mapped before it is first painted; under a sanitizer, or on a busy machine,
    // that can take a while.
    QImage before;
    QPoint origin(-1, -1);
    WaitFor([&] {
        before = GrabWindow(window);
        origin = before.isNull() ? QPoint(-1, -1) : FindCentralOrigin(before);
        return origin.x() >= 0;
    });
    QVERIFY2(origin.x() >= 0, "no picture of the window with gauge frames");
    // The labels change only after the tick's last call.
    QVERIFY2(CountCalls(panel.trace(), QStringLiteral("GetDigitalPortP1")) == 0,
             "the first tick ended before the first look");
    QVERIFY(panel.waitForCalls(QStringLiteral("getADV"), 4));
    QVERIFY(panel.pause());
    const std::vector<TraceLine> atTheLook = panel.trace();
    QVERIFY2(CountCalls(atTheLook, QStringLiteral("getADV")) < 12 &&
                 CountCalls(atTheLook, QStringLiteral("GetDigitalPortP1")) == 0,
             "the tick ended before the look");
    const QImage during = GrabWindow(window);
    QVERIFY(panel.resume());
    QVERIFY(panel.waitForCalls(QStringLiteral("GetDigitalPortP1"), 1));

    // A label's place, wide enough for its longest text here.
    const auto valueLabel = [&](int row) {
        const QRect design = Control(QStringLiteral("Label%1").arg(5 + 2 * row));
        return QRect(origin + design.topLeft(), QSize(70, design.height()));
    };
    // The labels are painted once the tick has given the event loop back.
    QImage after;
    WaitFor([&] {
        after = GrabWindow(window);
        for (int row = 1; row <= 12; ++row) {
            if (after.copy(valueLabel(row)) == before.copy(valueLabel(row)))
                return false;
        }
        return true;
    });
    QStringList faults;
    for (int row = 1; row <= 3; ++row)
        faults += RowBarFaults(during, origin, row, inputs.at(std::size_t(row - 1)).tenths);
    for (int row = 1; row <= 12; ++row) {
        if (during.copy(valueLabel(row)) != before.copy(valueLabel(row)))
            faults << QStringLiteral("row %1's value label changed during the tick").arg(row);
        if (after.copy(valueLabel(row)) == before.copy(valueLabel(row)))
            faults << QStringLiteral("row %1's value label did not change after it").arg(row);
    }
    if (!faults.isEmpty()) {
        during.save(QDir::temp().filePath(QStringLiteral("ProgramPollingTest-during.png")));
        after.save(QDir::temp().filePath(QStringLiteral("ProgramPollingTest-after.png")));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void ProgramPollingTest::inputMarksShowP1() {
    const auto [picture, origin] = TakeInputsPicture();
    QVERIFY2(origin.x() >= 0, "no picture of the window with gauge frames");
    for (int line = 0; line < 8; ++line) {
        const int ink = MarkInk(picture, origin + CheckListBox2(), line);
        if ((portP1 >> line) & 1)
            QVERIFY2(ink > 5, qPrintable(QStringLiteral("D%1 has no mark").arg(line)));
        else
            QVERIFY2(ink == 0, qPrintable(QStringLiteral("D%1 is marked").arg(line)));
    }
}

void ProgramPollingTest::channelCodesFollowTheMode_data() {
    // Each click, and the codes of every tick after it once the click has been handled.
    QTest::addColumn<QList<QRect>>("clicks");
    QTest::addColumn<QList<QStringList>>("codes");

    QTest::newRow("Single-ended ticked")
        << QList<QRect>{Single()} << QList<QStringList>{sequentialCodes};
    QTest::newRow("Single-ended, then None")
        << QList<QRect>{Single(), BoxTypItem(1)}
        << QList<QStringList>{sequentialCodes, interleavedCodes};
    QTest::newRow("None, then Single-ended")
        << QList<QRect>{BoxTypItem(1), Single()}
        << QList<QStringList>{differentialCodes, interleavedCodes};
    QTest::newRow("Single-ended, SMB-Box, BNC-Box")
        << QList<QRect>{Single(), BoxTypItem(3), BoxTypItem(0)}
        << QList<QStringList>{sequentialCodes, interleavedCodes, sequentialCodes};
    QTest::newRow("Single-ended ticked and unticked")
        << QList<QRect>{Single(), Single()}
        << QList<QStringList>{sequentialCodes, differentialCodes};
}

void ProgramPollingTest::channelCodesFollowTheMode() {
    QFETCH(QList<QRect>, clicks);
    QFETCH(QList<QStringList>, codes);

    RunningPanel modes;
    QVERIFY(modes.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(modes.summary()));
    QVERIFY(modes.waitForTicks(1));
    const QPoint central = FindCentralOrigin(GrabWindow(window));
    QVERIFY2(central.x() >= 0, "no gauge frame in the window");
    QCOMPARE(PollingTicks(modes.trace()).front().channelCodes, differentialCodes);

    QStringList before = differentialCodes;
    for (qsizetype step = 0; step < clicks.size(); ++step) {
        const QStringList& after = codes.at(step);
        const std::size_t clickedAt = modes.trace().size();
        QVERIFY(ClickAt(window, central + Indicator(clicks.at(step))));
        const auto ticksWithNewCodes = [&] {
            const auto ticks = PollingTicks(modes.trace(), clickedAt);
            return std::count_if(ticks.begin(), ticks.end(), [&](const PollingTick& tick) {
                return tick.channelCodes == after;
            });
        };
        QVERIFY2(WaitFor([&] { return ticksWithNewCodes() >= 2; }),
                 qPrintable(
                     QStringLiteral("step %1: no ticks with %2").arg(step).arg(after.join(u' '))));
        // Each tick has one mode throughout: after the click, ticks have the old codes until
        // the first with the new ones, and every tick from then on has the new ones. (A click
        // is handled between two ticks here; a mode changed during a tick is tested against
        // the recording device.)
        bool switched = false;
        for (const PollingTick& tick : PollingTicks(modes.trace(), clickedAt)) {
            switched = switched || tick.channelCodes == after;
            QCOMPARE(tick.channelCodes, switched ? after : before);
        }
        before = after;
    }
}

QTEST_GUILESS_MAIN(ProgramPollingTest)
#include "ProgramPollingTest.moc"
