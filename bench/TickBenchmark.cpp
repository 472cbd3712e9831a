// Cost of one polling tick of the shown panel, whole and in its parts, against the recording fake.
#include "RecordingDevice.h"
#include "controls/Gauge.h"
#include "device/Zentavo.h"
#include "device/ZentavoLibrary.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Analog inputs, each with a value label and two gauges.
constexpr int Channels = 12;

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

// A shown TForm1 at scale 1.0 after its start-up, with its timer stopped: the benchmarks
// deliver the ticks themselves.
class ShownPanel {
public:
    ShownPanel() {
        fake::Reset();
        form.show();
        // FormShow is queued behind the show.
        QCoreApplication::processEvents();
        started = form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive();
        form.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        fake::ClearCalls();
    }
    ~ShownPanel() { CloseDevice(); }
    ShownPanel(const ShownPanel&) = delete;
    ShownPanel& operator=(const ShownPanel&) = delete;

    TForm1 form{1.0, nullptr};
    bool started = false;

    std::array<QLabel*, Channels> ValueLabels() const {
        return {form.findChild<QLabel*>(QStringLiteral("Label7")),
                form.findChild<QLabel*>(QStringLiteral("Label9")),
                form.findChild<QLabel*>(QStringLiteral("Label11")),
                form.findChild<QLabel*>(QStringLiteral("Label13")),
                form.findChild<QLabel*>(QStringLiteral("Label15")),
                form.findChild<QLabel*>(QStringLiteral("Label17")),
                form.findChild<QLabel*>(QStringLiteral("Label19")),
                form.findChild<QLabel*>(QStringLiteral("Label21")),
                form.findChild<QLabel*>(QStringLiteral("Label23")),
                form.findChild<QLabel*>(QStringLiteral("Label25")),
                form.findChild<QLabel*>(QStringLiteral("Label27")),
                form.findChild<QLabel*>(QStringLiteral("Label29"))};
    }

    std::array<Gauge*, 2 * Channels> Gauges() const {
        return {form.findChild<Gauge*>(QStringLiteral("Gauge1")),
                form.findChild<Gauge*>(QStringLiteral("Gauge2")),
                form.findChild<Gauge*>(QStringLiteral("Gauge3")),
                form.findChild<Gauge*>(QStringLiteral("Gauge4")),
                form.findChild<Gauge*>(QStringLiteral("Gauge5")),
                form.findChild<Gauge*>(QStringLiteral("Gauge6")),
                form.findChild<Gauge*>(QStringLiteral("Gauge7")),
                form.findChild<Gauge*>(QStringLiteral("Gauge8")),
                form.findChild<Gauge*>(QStringLiteral("Gauge9")),
                form.findChild<Gauge*>(QStringLiteral("Gauge10")),
                form.findChild<Gauge*>(QStringLiteral("Gauge11")),
                form.findChild<Gauge*>(QStringLiteral("Gauge12")),
                form.findChild<Gauge*>(QStringLiteral("Gauge13")),
                form.findChild<Gauge*>(QStringLiteral("Gauge14")),
                form.findChild<Gauge*>(QStringLiteral("Gauge15")),
                form.findChild<Gauge*>(QStringLiteral("Gauge16")),
                form.findChild<Gauge*>(QStringLiteral("Gauge17")),
                form.findChild<Gauge*>(QStringLiteral("Gauge18")),
                form.findChild<Gauge*>(QStringLiteral("Gauge19")),
                form.findChild<Gauge*>(QStringLiteral("Gauge20")),
                form.findChild<Gauge*>(QStringLiteral("Gauge21")),
                form.findChild<Gauge*>(QStringLiteral("Gauge22")),
                form.findChild<Gauge*>(QStringLiteral("Gauge23")),
                form.findChild<Gauge*>(QStringLiteral("Gauge24"))};
    }
};

// Lets Qt do what a tick leaves for after the handler: the posted repaints, and the item view's
// zero-timer, which posts one more repaint of the list.
void PaintPending() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void ReportPaints(benchmark::State& state, const PaintCounter& counter) {
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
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
    fake::Settings().reading = [changingReadings](std::uint8_t code) {
        // Differential codes carry the channel index in both nibbles.
        return Reading(code & 0x0F, changingReadings);
    };
    // Steady readings change nothing from the second tick on.
    panel.form.Timer1Timer();
    PaintPending();
    fake::ClearCalls();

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
        for (int channel = 0; channel < Channels; ++channel)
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
    std::array<std::array<QString, Channels>, 2> texts;
    for (int channel = 0; channel < Channels; ++channel) {
        texts[0][channel] = FormatFixed(Reading(channel, false), 4, 3) + QStringLiteral(" V");
        texts[1][channel] = FormatFixed(-Reading(channel, false), 4, 3) + QStringLiteral(" V");
    }
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        const auto& tickTexts = texts[tickNumber % 2];
        for (int channel = 0; channel < Channels; ++channel) {
            labels[channel]->setText(tickTexts[channel]);
            labels[channel]->adjustSize();
        }
        if (paint)
            PaintPending();
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
}
BENCHMARK(BM_ValueLabelsTwelve)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every gauge gets a new percentage, so each one paints at once.
void BM_GaugesTwentyFour(benchmark::State& state) {
    ShownPanel panel;
    const auto gauges = panel.Gauges();
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (auto _ : state) {
        ++tickNumber;
        const int tenths = tickNumber % 2 != 0 ? -50 : 50;
        for (Gauge* gauge : gauges)
            gauge->SetValue(tenths);
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    ReportPaints(state, counter);
}
BENCHMARK(BM_GaugesTwentyFour)->Unit(benchmark::kMicrosecond);

// New marks on all eight items of the digital-input list, painted afterwards.
void BM_InputMarksEight(benchmark::State& state) {
    ShownPanel panel;
    QListWidget* list = panel.form.findChild<QListWidget*>(QStringLiteral("CheckListBox2"));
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

// The fake's own share of a tick: twelve readings and P1, each recorded as text.
void BM_FakeDeviceCallsThirteen(benchmark::State& state) {
    fake::Reset();
    fake::Settings().reading = [](std::uint8_t code) { return Reading(code & 0x0F, true); };
    for (auto _ : state) {
        ++tickNumber;
        for (int channel = 0; channel < Channels; ++channel)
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
    // No display needed, and the numbers do not depend on a window system's round trips.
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
