// How long one polling tick holds the shown panel's window on a real card library: whichever
// libZentavo.so.1 the loader finds (LD_LIBRARY_PATH), the simulated card or the network card.
//
// TickBenchmark times the panel's own work against a fake that answers at once; here the card's
// calls count too, and over a network link they are most of a tick: wall-clock time, since a
// tick that waits for replies uses no CPU while it holds the window.
#include "device/Zentavo.h"
#include "panel/ZentavoMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Ticks before the measured ones: the network card learns in them which reads a tick makes.
constexpr int warmUpTicks = 5;

// What Qt does once a tick's handler has returned: the posted repaints, and whatever a
// zero-timer posts in turn. Until then the window answers nothing.
void PaintPending() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void Tick(TForm1& form) {
    form.Timer1Timer();
    PaintPending();
}

void BM_CardTick(benchmark::State& state) {
    TForm1 form{1.0, nullptr};
    form.show();
    auto& timer = *form.findChild<QTimer*>(QStringLiteral("Timer1"));
    // FormShow is queued behind the show and opens the card, over the network a few round trips.
    QElapsedTimer waited;
    waited.start();
    while (!(form.windowHandle()->isExposed() && timer.isActive()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!timer.isActive()) {
        state.SkipWithError("the panel did not start on the card");
        CloseDevice();
        return;
    }
    // The benchmark delivers the ticks itself.
    timer.stop();
    PaintPending();
    for (int tick = 0; tick < warmUpTicks; ++tick)
        Tick(form);

    // Each tick's own time too: on a machine others share, a process that waits for another's
    // reply now and then waits for a CPU as well, and those few ticks move the mean more than
    // the typical tick.
    std::vector<double> tickMs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Tick(form);
        tickMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    CloseDevice();
    std::sort(tickMs.begin(), tickMs.end());
    if (!tickMs.empty()) {
        state.counters["median_ms"] = tickMs[tickMs.size() / 2];
        state.counters["p90_ms"] = tickMs[tickMs.size() * 9 / 10];
    }
}
BENCHMARK(BM_CardTick)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    // Offscreen unless another platform is asked for: the figure is the card's and the panel's,
    // not a window system's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
