// Cost of the simulated card's calls as a program makes them: a reading, an output write, a tick.
#include "contract/ZentavoLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Pin A0 against B0, as the panel's first differential channel reads it.
void BM_ReadInput(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getADV(1, 0x00));
    }
}
BENCHMARK(BM_ReadInput);

// Every write changes the output, as a slider moving does; the card keeps each one.
void BM_WriteOutput(benchmark::State& state) {
    float volts = 0.0F;
    for (auto _ : state) {
        volts = volts > 9.0F ? -9.0F : volts + 0.1F;
        benchmark::DoNotOptimize(putDAVolt(1, volts, 1));
    }
}
BENCHMARK(BM_WriteOutput);

void BM_WriteP0(benchmark::State& state) {
    unsigned char value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetDigitalPortP0(++value));
    }
}
BENCHMARK(BM_WriteP0);

// The card's share of one polling tick: the twelve differential channels, then P1.
void BM_TickCalls(benchmark::State& state) {
    for (auto _ : state) {
        for (unsigned char pin = 0; pin < 12; ++pin) {
            benchmark::DoNotOptimize(getADV(1, static_cast<unsigned char>(pin << 4 | pin)));
        }
        benchmark::DoNotOptimize(GetDigitalPortP1());
    }
}
BENCHMARK(BM_TickCalls);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A card of the benchmark's own, never the user's, unless one is named.
    std::string folder;
    if (std::getenv("ZENTAVO_SIM_DIR") == nullptr) {
        folder = (std::filesystem::temp_directory_path() / "zentavoBenchXXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            std::perror("SimulatedCardBenchmark: temporary folder");
            return 2;
        }
        setenv("ZENTAVO_SIM_DIR", folder.c_str(), 1);
    }
    if (enableDLLmessages_OstrelInit(0) == 0 || InitZentavoDevice(0) == 0) {
        std::fprintf(stderr, "SimulatedCardBenchmark: the simulated card did not open\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    DeInitZentavo();
    benchmark::Shutdown();
    if (!folder.empty()) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
