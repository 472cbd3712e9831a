// The real program on a card that a local zentavo-cli serve holds, through the network card
// library, as on the rack's PC beside a rig: its calls are the server's, its bars show the
// server's card, it keeps going when the server is killed or stalled, and on a read-only server
// its writes change nothing.
#include "DeviceTrace.h"
#include "GaugePicture.h"
#include "LocalServe.h"
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "ServedCalls.h"
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <functional>

using namespace panellayout;

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");

// Input pins a0 to a11, read as channels 1 to 12 in differential mode, and the tenths of a volt
// each row's bars show.
struct Input {
    const char* volts;
    int tenths;
};
const std::array<Input, 12> inputs = {{{"0.5", 5},
                                       {"-1.5", -15},
                                       {"3", 30},
                                       {"-4", -40},
                                       {"12", 120},
                                       {"-6.5", -65},
                                       {"0", 0},
                                       {"7.2", 72},
                                       {"-8", -80},
                                       {"9", 90},
                                       {"2.5", 25},
                                       {"-0.3", -3}}};

std::string InputsConfig() {
    std::string config = "p1 = loopback\n";
    for (std::size_t pin = 0; pin < inputs.size(); ++pin)
        config += "a" + std::to_string(pin) + " = " + inputs[pin].volts + "\n";
    return config;
}

// A timeout short enough that a lost server costs the panel little of a tick.
const std::string shortTimeout = "timeout_ms = 200\n";

void UseNetworkCard(RunningPanel& panel, const std::string& configPath) {
    for (const std::string& variable : NetworkCardEnvironment(configPath)) {
        const auto equals = variable.find('=');
        panel.environment().insert(QString::fromStdString(variable.substr(0, equals)),
                                   QString::fromStdString(variable.substr(equals + 1)));
    }
}

// The program's trace as CliProcess reads the server's: each line without its time.
std::vector<std::string> TraceCalls(const RunningPanel& panel) {
    std::vector<std::string> calls;
    for (const QString& text : TraceTexts(panel.trace()))
        calls.push_back(text.toStdString());
    return calls;
}

std::vector<std::string> CallsSince(const LocalServe& server, std::size_t from) {
    const std::vector<std::string> all = server.calls();
    return {all.begin() + long(std::min(from, all.size())), all.end()};
}

bool AllNan(const PollingTick& tick) {
    return std::all_of(tick.readings.begin(), tick.readings.end(),
                       [](double reading) { return std::isnan(reading); });
}

// Until a complete tick from trace line `from` on is one that `wanted` holds for.
bool WaitForTick(const RunningPanel& panel, std::size_t from,
                 const std::function<bool(const PollingTick&)>& wanted, int timeoutMs = 15000) {
    return WaitFor(
        [&] {
            const auto ticks = PollingTicks(panel.trace(), from);
            return std::any_of(ticks.begin(), ticks.end(), wanted);
        },
        timeoutMs);
}

// The check box of item `item` of the digital-output list.
QPoint OutputMark(int item) {
    return CheckListBox1() + QPoint(11, 1 + item * checkListItemHeight + checkListItemHeight / 2);
}

int CountLines(const QString& text, const QString& part) {
    int count = 0;
    for (const QString& line : text.split(u'\n'))
        count += line.contains(part) ? 1 : 0;
    return count;
}

// Clicks the output item and waits until the program has made the write: it answered.
bool ClickAnswered(const RunningPanel& panel, WindowId window, QPoint origin, int item) {
    const int writes = CountCalls(panel.trace(), QStringLiteral("SetDigitalPortP0"));
    return ClickAt(window, origin + OutputMark(item)) &&
           panel.waitForCalls(QStringLiteral("SetDigitalPortP0"), writes + 1, 5000);
}

} // namespace

class ProgramNetworkCardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheServersCardCallByCall();
    void goesOnThroughAServerKilledAndStalled();
    void watchesAReadOnlyServerWithoutTouching();
};

void ProgramNetworkCardTest::showsTheServersCardCallByCall() {
    LocalServe server(InputsConfig());
    QVERIFY2(server.start(), server.errors().c_str());
    const std::size_t serverStart = server.calls().size();
    RunningPanel panel;
    UseNetworkCard(panel, server.writeClientConfig());
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForTicks(3), qPrintable(panel.summary()));

    const QImage picture = GrabWindow(window);
    const QPoint origin = FindCentralOrigin(picture);
    QVERIFY2(origin.x() >= 0, "no picture of the window with gauge frames");
    QStringList faults;
    for (int row = 1; row <= 12; ++row)
        faults += RowBarFaults(picture, origin, row, inputs.at(std::size_t(row - 1)).tenths);
    if (!faults.isEmpty())
        picture.save(QDir::temp().filePath(QStringLiteral("ProgramNetworkCardTest-bars.png")));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    QCOMPARE(panel.exitCode(), 0);
    const std::vector<std::string> clientCalls = TraceCalls(panel);
    QCOMPARE(QString::fromStdString(clientCalls.back()), QStringLiteral("DeInitZentavo"));
    const std::vector<std::string> serverCalls = CallsSince(server, serverStart);
    const std::string difference = CallByCallDifference(clientCalls, serverCalls);
    QVERIFY2(difference.empty(), difference.c_str());
    // The start's writes and at least three ticks, each of twelve readings and P1.
    QVERIFY(CardCalls(clientCalls).size() >= 5 + 3 * 13);
    // The panel's end closed its link, not the server's card.
    QCOMPARE(std::count(serverCalls.begin(), serverCalls.end(), "DeInitZentavo"), 0);
}

void ProgramNetworkCardTest::goesOnThroughAServerKilledAndStalled() {
    LocalServe server(InputsConfig());
    QVERIFY2(server.start(), server.errors().c_str());
    RunningPanel panel;
    UseNetworkCard(panel, server.writeClientConfig(shortTimeout));
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForTicks(1), qPrintable(panel.summary()));
    const QPoint origin = FindCentralOrigin(GrabWindow(window));
    QVERIFY(origin.x() >= 0);
    const QString lost =
        QStringLiteral("zentavo network card: lost ") + QString::fromStdString(server.address());
    const auto readings = [](const PollingTick& tick) { return !AllNan(tick); };

    server.kill();
    QVERIFY2(WaitForTick(panel, panel.trace().size(), AllNan), qPrintable(panel.summary()));
    // The window answers a click while the server is away, and the ticks go on.
    QVERIFY2(ClickAnswered(panel, window, origin, 7), qPrintable(panel.summary()));
    const std::size_t whileAway = panel.trace().size();
    QVERIFY2(panel.waitForTicks(2, whileAway), qPrintable(panel.summary()));
    QVERIFY(server.start());
    QVERIFY2(WaitForTick(panel, panel.trace().size(), readings), qPrintable(panel.summary()));
    QCOMPARE(CountLines(panel.standardError(), lost), 1);

    // Stalled: connected, nothing answers; each call waits one timeout at most.
    server.stall();
    QVERIFY2(WaitForTick(panel, panel.trace().size(), AllNan), qPrintable(panel.summary()));
    QVERIFY2(ClickAnswered(panel, window, origin, 7), qPrintable(panel.summary()));
    const std::size_t whileStalled = panel.trace().size();
    QVERIFY2(panel.waitForTicks(2, whileStalled), qPrintable(panel.summary()));
    server.resume();
    QVERIFY2(WaitForTick(panel, panel.trace().size(), readings), qPrintable(panel.summary()));

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    QCOMPARE(panel.exitCode(), 0);
    const QString errors = panel.standardError();
    QCOMPARE(CountLines(errors, lost), 2);
    QCOMPARE(CountLines(errors, QStringLiteral("zentavo network card: ") +
                                    QString::fromStdString(server.address()) +
                                    QStringLiteral(" is back")),
             2);
    QCOMPARE(panel.trace().back().call, QStringLiteral("DeInitZentavo"));
}

void ProgramNetworkCardTest::watchesAReadOnlyServerWithoutTouching() {
    // The card as a rig left it: output 1 at 1.5 V (read on A0), P0 at 0x5A (read on P1).
    LocalServe server("a0 = aout1\na1 = aout2\np1 = loopback\n", {"--read-only"});
    QVERIFY(server.runOnCard({"set", "--aout1", "1.5", "--p0", "0x5A"}));
    QVERIFY2(server.start(), server.errors().c_str());
    const std::size_t serverStart = server.calls().size();
    RunningPanel panel;
    UseNetworkCard(panel, server.writeClientConfig());
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForTicks(1), qPrintable(panel.summary()));
    const QPoint origin = FindCentralOrigin(GrabWindow(window));
    QVERIFY(origin.x() >= 0);
    // No error box: the refused start writes did no harm.
    QCOMPARE(WaitForWindow(QStringLiteral("Fehler"), 500), WindowId(0));

    // Single-ended, so that ANIN1 is A0 alone; then output 1 one step up and D0 unticked.
    QVERIFY(ClickAt(window, origin + QPoint(Single().left() + 10, Single().center().y())));
    const int outputWrites = CountCalls(panel.trace(), QStringLiteral("putDAVolt"));
    QVERIFY(ClickAt(window, origin + QPoint(TrackBar1().center().x(), TrackBar1().top() + 16)));
    QVERIFY(PressKeys(window, {QStringLiteral("Right")}));
    QVERIFY2(panel.waitForCalls(QStringLiteral("putDAVolt"), outputWrites + 1),
             qPrintable(panel.summary()));
    QVERIFY(ClickAnswered(panel, window, origin, 0));
    const std::size_t afterWrites = panel.trace().size();
    QVERIFY2(panel.waitForTicks(2, afterWrites), qPrintable(panel.summary()));
    const PollingTick tick = PollingTicks(panel.trace(), afterWrites).back();
    QCOMPARE(tick.channelCodes.value(0), QStringLiteral("0xF0"));
    QCOMPARE(tick.readings.at(0), 1.5);
    QCOMPARE(tick.port, 0x5A);

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    for (const std::string& call : CallsSince(server, serverStart))
        QVERIFY2(!call.starts_with("putDAVolt") && !call.starts_with("SetDigitalPortP0"),
                 call.c_str());
    QVERIFY2(panel.standardError().contains(QStringLiteral("read-only")),
             qPrintable(panel.summary()));
}

QTEST_GUILESS_MAIN(ProgramNetworkCardTest)
#include "ProgramNetworkCardTest.moc"
