// Soak: many polling ticks of the shown panel against the simulated device, watching resident
// memory.
//
//   SoakBenchmark [TICKS]    default 1800 ticks, ten minutes of polling at 333 ms
//
// Ticks follow each other at once, with the platform's painting in between; the input mode
// changes on every tick, so every channel code the panel can ask for is read. Prints the
// resident memory after a warm-up and at the end, and ends with 1 when it grew by 1 % or more.
#include "device/Zentavo.h"
#include "panel/ZentavoMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr long defaultTicks = 1800;
constexpr double growthGoalPercent = 1.0;

// Every input pin of both banks moves, each at its own pace, so every reading keeps changing.
QByteArray FastSignalsConfiguration() {
    QByteArray text = "# written by SoakBenchmark\n";
    for (int pin = 0; pin < 12; ++pin) {
        text += QStringLiteral("a%1 = sine 9 %2\n").arg(pin).arg(1.0 + pin * 0.37).toUtf8();
        text += QStringLiteral("b%1 = ramp -9 9 %2\n").arg(pin).arg(0.5 + pin * 0.21).toUtf8();
    }
    text += "p1 = loopback\n";
    return text;
}

// Resident memory of this process in kB, 0 when /proc can't tell.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Cycles through both input modes and the four box types, one step per tick.
void ChangeInputMode(TForm1& form, long tick) {
    const std::array<QRadioButton*, 4> boxTypes = {
        form.findChild<QRadioButton*>(QStringLiteral("SelectBoxTypItem0")),
        form.findChild<QRadioButton*>(QStringLiteral("SelectBoxTypItem1")),
        form.findChild<QRadioButton*>(QStringLiteral("SelectBoxTypItem2")),
        form.findChild<QRadioButton*>(QStringLiteral("SelectBoxTypItem3"))};
    form.findChild<QCheckBox*>(QStringLiteral("Single"))->setChecked(tick % 2 != 0);
    boxTypes[static_cast<std::size_t>(tick / 2 % 4)]->setChecked(true);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const long ticks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : defaultTicks;
    if (ticks < 10) {
        std::fprintf(stderr, "usage: SoakBenchmark [TICKS]   (TICKS at least 10)\n");
        return 2;
    }

    // The simulated device reads its configuration at its first call, which is still to come.
    QTemporaryFile configuration;
    if (!configuration.open() || configuration.write(FastSignalsConfiguration()) < 0 ||
        !configuration.flush()) {
        std::fprintf(stderr, "SoakBenchmark: can't write the device configuration\n");
        return 2;
    }
    qputenv("ZENTAVO_SIM_CONFIG", configuration.fileName().toLocal8Bit());
    // A simulated card of its own, never the user's.
    QTemporaryDir card;
    qputenv("ZENTAVO_SIM_DIR", card.path().toLocal8Bit());

    TForm1 form(1.0, nullptr);
    form.show();
    // FormShow is queued behind the show.
    QCoreApplication::processEvents();
    if (!form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive()) {
        std::fprintf(stderr, "SoakBenchmark: the panel did not start on the simulated device\n");
        CloseDevice();
        return 2;
    }
    // The loop below delivers the ticks.
    form.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();

    // Caches of fonts, glyphs and pictures fill during the first ticks; growth counts after.
    const long warmUpTicks = std::max(10L, ticks / 10);
    long baseline = 0;
    long peak = 0;
    for (long tick = 0; tick < ticks; ++tick) {
        ChangeInputMode(form, tick);
        form.Timer1Timer();
        QCoreApplication::processEvents();
        if (tick + 1 == warmUpTicks)
            baseline = ResidentKilobytes();
        if (tick + 1 >= warmUpTicks)
            peak = std::max(peak, ResidentKilobytes());
    }
    const long final = ResidentKilobytes();
    CloseDevice();

    if (baseline == 0) {
        std::fprintf(stderr, "SoakBenchmark: /proc/self/status shows no VmRSS\n");
        return 2;
    }
    const double growth = 100.0 * static_cast<double>(final - baseline) / baseline;
    std::printf("ticks:                  %ld, the first %ld as warm-up\n", ticks, warmUpTicks);
    std::printf("resident after warm-up: %ld kB\n", baseline);
    std::printf("resident at the end:    %ld kB (peak %ld kB)\n", final, peak);
    std::printf("growth:                 %.2f %% (goal < %.0f %%: %s)\n", growth, growthGoalPercent,
                growth < growthGoalPercent ? "met" : "missed");
    return growth < growthGoalPercent ? 0 : 1;
}
