// Cost of one polling tick of the shown panel, whole and in its parts, against the recording fake.
#include "RecordingDevice.h"
#include "contract/ZentavoLibrary.h"
#include "controls/Gauge.h"
#include "controls/PaintAndFlushNow.h"
#include "controls/SelfSizingLabel.h"
#include "device/Zentavo.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <xcb/xcb.h>

namespace {

// Analog inputs, each with a value label and two gauges.
constexpr int channels = 12;

// The tick the fake answers for; the benchmarks count it up before each tick.
long long tickNumber = 0;

// Between -8.75 V and 8.75 V, different on every channel. With changing readings the sign flips
// on every tick, so each value label and both gauges of each row get a new picture.
double Reading(int channel, bool changing) {
    const double volts = 0.5 + 0.75 * channel;
    return changing && tickNumber % 2 != 0 ? -volts : volts;
}

// Counts the paint events of every widget, to show that a benchmark paints what it claims.
class PaintCounter : public QObject {
public:
    long long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Lets Qt do what a tick leaves for after the handler: the posted repaints, and whatever a
// zero-timer (an item view's delayed layout) posts in turn.
void PaintPending() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A shown TForm1 at scale 1.0 after its start-up, with its timer stopped: the benchmarks
// deliver the ticks themselves.
class ShownPanel {
public:
    ShownPanel() {
        fake::Reset();
        form.show();
        // FormShow is queued behind the show; on X the window is first mapped and exposed.
        QElapsedTimer waited;
        waited.start();
        while (!(form.windowHandle()->isExposed() && Timer().isActive()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        PaintPending();
        started = Timer().isActive();
        Timer().stop();
        fake::ClearCalls();
    }
    ~ShownPanel() { CloseDevice(); }
    ShownPanel(const ShownPanel&) = delete;
    ShownPanel& operator=(const ShownPanel&) = delete;

    TForm1 form{1.0, nullptr};
    bool started = false;

    QTimer& Timer() { return *form.findChild<QTimer*>(QStringLiteral("Timer1")); }

    // Found by name, as a user's tools find them.
    std::array<SelfSizingLabel*, channels> ValueLabels() const {
        std::array<SelfSizingLabel*, channels> labels{};
        for (int channel = 0; channel < channels; ++channel)
            labels[channel] =
                form.findChild<SelfSizingLabel*>(QStringLiteral("Label%1").arg(7 + 2 * channel));
        return labels;
    }

    std::array<Gauge*, 2 * channels> Gauges() const {
        std::array<Gauge*, 2 * channels> gauges{};
        for (int i = 0; i < 2 * channels; ++i)
            gauges[i] = form.findChild<Gauge*>(QStringLiteral("Gauge%1").arg(i + 1));
        return gauges;
    }
};

void ReportPaints(benchmark::State& state, const PaintCounter& counter) {
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}

// The window's pixels as the platform shows them: from the X server on xcb, from the backing
// store on the offscreen platform.
QImage ShownPixels(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect InWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// Records paint events that widgets other than gauges get while `handlerRunning` holds.
class OtherPaints : public QObject {
public:
    bool handlerRunning = false;
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (handlerRunning && event->type() == QEvent::Paint &&
            qobject_cast<Gauge*>(watched) == nullptr)
            painted << watched->objectName() + QLatin1Char('/') +
                           watched->metaObject()->className();
        return QObject::eventFilter(watched, event);
    }
};

// One tick whose readings all change, checked from the outside: when the handler has read its
// last input, every gauge shows its new bar on the platform and every value label its old
// text, and no widget but the gauges has painted. Returns what is wrong, or nothing.
QString OnlyGaugesPaintDuringTheHandler(ShownPanel& panel) {
    // A tick before, so that the checked one flips the sign of every reading.
    ++tickNumber;
    fake::Settings().reading = [](std::uint8_t code) { return Reading(code & 0x0F, true); };
    panel.form.Timer1Timer();
    PaintPending();
    const QImage before = ShownPixels(panel.form);
    QImage lastReading;
    fake::Settings().onCall = [&](const std::string& call) {
        if (call == "GetDigitalPortP1")
            lastReading = ShownPixels(panel.form);
    };
    OtherPaints others;
    QCoreApplication::instance()->installEventFilter(&others);
    ++tickNumber;
    others.handlerRunning = true;
    panel.form.Timer1Timer();
    others.handlerRunning = false;
    QCoreApplication::instance()->removeEventFilter(&others);
    fake::Settings().onCall = {};
    PaintPending();
    fake::ClearCalls();

    QStringList faults;
    if (!others.painted.isEmpty())
        faults << QStringLiteral("painted during the handler: ") + others.painted.join(u' ');
    for (const Gauge* gauge : panel.Gauges()) {
        const QRect place = InWindow(*gauge);
        if (lastReading.copy(place) == before.copy(place))
            faults << gauge->objectName() + QStringLiteral(" not shown during the handler");
    }
    for (const QLabel* label : panel.ValueLabels()) {
        const QRect place = InWindow(*label);
        if (lastReading.copy(place) != before.copy(place))
            faults << label->objectName() + QStringLiteral(" shown during the handler");
    }
    return faults.join(QStringLiteral("; "));
}

// The X server's CPU time so far in nanoseconds, or -1 off X. On xcb the server draws what
// the program sends it; that work is part of a tick's cost though no process counter of ours
// sees it. The server is the process at the other end of the X connection's local socket.
class XServerClock {
public:
    XServerClock() {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr)
            return;
        m_connection = x11->connection();
        // Other platforms may answer with no connection.
        if (m_connection == nullptr)
            return;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(xcb_get_file_descriptor(m_connection), SOL_SOCKET, SO_PEERCRED, &peer,
                         &length) == 0)
            m_server = peer.pid;
    }

    bool Available() const { return m_server > 0; }

    long long Nanoseconds() const {
        if (!Available())
            return -1;
        // Everything sent so far is drawn once a round trip returns.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        std::ifstream schedstat("/proc/" + std::to_string(m_server) + "/schedstat");
        long long onCpu = -1;
        schedstat >> onCpu;
        return schedstat ? onCpu : -1;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    pid_t m_server = 0;
};

void ReportXServer(benchmark::State& state, const XServerClock& clock, long long before) {
    const long long after = clock.Nanoseconds();
    if (before < 0 || after < 0)
        return;
    state.counters["Xserver_us"] = benchmark::Counter(static_cast<double>(after - before) / 1000.0,
                                                      benchmark::Counter::kAvgIterations);
}

// One whole Timer1Timer, followed by the painting that the platform does once the handler has
// returned. Painting can't be left out: each gauge's immediate repaint also paints whatever
// else the tick has marked for painting until then. Readings that change give every value
// label and gauge a new picture on every tick; a changing P1 does the same to the eight marks.
void BM_Tick(benchmark::State& state) {
    const bool changingReadings = state.range(0) != 0;
    const bool changingPort = state.range(1) != 0;
    ShownPanel panel;
    if (!panel.started) {
        state.SkipWithError("the panel did not start on the fake device");
        return;
    }
    const QString faults = OnlyGaugesPaintDuringTheHandler(panel);
    if (!faults.isEmpty()) {
        state.SkipWithError(qPrintable(faults));
        return;
    }
    fake::Settings().reading = [changingReadings](std::uint8_t code) {
        // Differential codes carry the channel index in both nibbles.
        return Reading(code & 0x0F, changingReadings);
    };
    // Steady readings change nothing from the second tick on.
    panel.form.Timer1Timer();
    PaintPending();
    fake::ClearCalls();

    const XServerClock xServer;
    const long long xServerBefore = xServer.Nanoseconds();
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        fake::Settings().portP1 = changingPort && tickNumber % 2 != 0 ? 0xAA : 0x55;
        panel.form.Timer1Timer();
        PaintPending();
        // The fake keeps every call; without this the recording would grow without end.
        fake::ClearCalls();
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
    ReportXServer(state, xServer, xServerBefore);
}
BENCHMARK(BM_Tick)
    ->ArgNames({"readings", "p1"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_FormatFixedTwelve(benchmark::State& state) {
    for (auto _ : state) {
        ++tickNumber;
        for (int channel = 0; channel < channels; ++channel)
            benchmark::DoNotOptimize(FormatFixed(Reading(channel, true), 4, 3));
    }
}
BENCHMARK(BM_FormatFixedTwelve)->Unit(benchmark::kMicrosecond);

// New texts on the twelve value labels, which size themselves to their text as the tick
// does; with paint, also their painting and that of whatever lies beneath them.
void BM_ValueLabelsTwelve(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    ShownPanel panel;
    const auto labels = panel.ValueLabels();
    std::array<std::array<QString, channels>, 2> texts;
    for (int channel = 0; channel < channels; ++channel) {
        texts[0][channel] = FormatFixed(Reading(channel, false), 4, 3) + QStringLiteral(" V");
        texts[1][channel] = FormatFixed(-Reading(channel, false), 4, 3) + QStringLiteral(" V");
    }
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        const auto& tickTexts = texts[tickNumber % 2];
        for (int channel = 0; channel < channels; ++channel)
            labels[channel]->SetTextAndAdjustSize(tickTexts[channel]);
        if (paint)
            PaintPending();
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
}
BENCHMARK(BM_ValueLabelsTwelve)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every gauge gets a new percentage, so each one paints at once; as in the tick, a row's two
// gauges reach the screen together.
void BM_GaugesTwentyFour(benchmark::State& state) {
    ShownPanel panel;
    const auto gauges = panel.Gauges();
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        const int tenths = tickNumber % 2 != 0 ? -50 : 50;
        for (std::size_t row = 0; row < gauges.size() / 2; ++row) {
            const FlushesTogether rowBars;
            gauges[2 * row]->SetValue(tenths);
            gauges[2 * row + 1]->SetValue(tenths);
        }
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
}
BENCHMARK(BM_GaugesTwentyFour)->Unit(benchmark::kMicrosecond);

// New marks on all eight items of the digital-input list, painted afterwards.
void BM_InputMarksEight(benchmark::State& state) {
    ShownPanel panel;
    auto* const list = panel.form.findChild<QListWidget*>(QStringLiteral("CheckListBox2"));
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        const unsigned port = tickNumber % 2 != 0 ? 0xAA : 0x55;
        for (int i = 0; i < 8; ++i)
            list->item(i)->setCheckState((port >> i) & 1u ? Qt::Checked : Qt::Unchecked);
        PaintPending();
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
}
BENCHMARK(BM_InputMarksEight)->Unit(benchmark::kMicrosecond);

// The per-row work of a changing tick (a new value label text, two gauges with a new
// percentage) over `rows` rows of a plain window, followed by Qt's painting: its cost must grow
// with the number of rows, not with its square.
void BM_ChangingRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr int rowsPerColumn = 24;
    constexpr int columnWidth = 420;
    constexpr int rowHeight = 30;
    QWidget window;
    window.resize(columnWidth * ((rows + rowsPerColumn - 1) / rowsPerColumn),
                  rowsPerColumn * rowHeight);
    struct Row {
        SelfSizingLabel* value;
        Gauge* negative;
        Gauge* positive;
    };
    std::vector<Row> inputRows;
    for (int row = 0; row < rows; ++row) {
        const QPoint origin(row / rowsPerColumn * columnWidth, row % rowsPerColumn * rowHeight);
        Row input{new SelfSizingLabel(&window), new Gauge(&window), new Gauge(&window)};
        input.negative->setGeometry(QRect(origin + QPoint(69, 0), QSize(139, 21)));
        input.negative->SetRange(-100, 0);
        input.positive->setGeometry(QRect(origin + QPoint(207, 0), QSize(139, 21)));
        input.positive->SetRange(0, 100);
        input.value->move(origin + QPoint(351, 3));
        input.value->SetTextAndAdjustSize(QStringLiteral("0 V"));
        inputRows.push_back(input);
    }
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.windowHandle()->isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    PaintPending();
    std::array<QString, 2> texts = {QStringLiteral("1.250 V"), QStringLiteral("-1.250 V")};
    for (auto _ : state) {
        ++tickNumber;
        const int sign = tickNumber % 2 != 0 ? -1 : 1;
        for (const Row& row : inputRows) {
            row.value->SetTextAndAdjustSize(texts[tickNumber % 2]);
            row.negative->SetValue(sign * 50);
            row.positive->SetValue(sign * 50);
        }
        PaintPending();
    }
    state.SetComplexityN(rows);
}
BENCHMARK(BM_ChangingRows)
    ->ArgName("rows")
    ->Arg(12)
    ->Arg(48)
    ->Arg(192)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// The fake's own share of a tick: twelve readings and P1, each recorded as text.
void BM_FakeDeviceCallsThirteen(benchmark::State& state) {
    fake::Reset();
    fake::Settings().reading = [](std::uint8_t code) { return Reading(code & 0x0F, true); };
    for (auto _ : state) {
        ++tickNumber;
        for (int channel = 0; channel < channels; ++channel)
            benchmark::DoNotOptimize(getADV(1, static_cast<unsigned char>(0x11 * channel)));
        benchmark::DoNotOptimize(GetDigitalPortP1());
        fake::ClearCalls();
    }
}
BENCHMARK(BM_FakeDeviceCallsThirteen)->Unit(benchmark::kMicrosecond);

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen platform says so whenever a new window's size limits are set; nothing to act on.
void DropSizeHintNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
    // Offscreen unless another platform is asked for (QT_QPA_PLATFORM, or -platform xcb): no
    // display needed, and the numbers do not depend on a window system's round trips.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(DropSizeHintNotice);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
