// One getADV on a comedi card: one pin, and two pins subtracted. Run by the test VM against
// comedi_test, or on a real card with its configuration in ZENTAVO_COMEDI_CONFIG.
#include "contract/ZentavoLibrary.h"

#include <benchmark/benchmark.h>

namespace {

void OpenCard(benchmark::State& state) {
    if (enableDLLmessages_OstrelInit(0) == 0 || InitZentavoDevice(0) == 0) {
        state.SkipWithError("the comedi card did not open");
    }
}

void BM_GetAdvOnePin(benchmark::State& state) {
    OpenCard(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(getADV(1, 0xF0));
    }
    DeInitZentavo();
}
BENCHMARK(BM_GetAdvOnePin);

void BM_GetAdvTwoPins(benchmark::State& state) {
    OpenCard(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(getADV(1, 0x00));
    }
    DeInitZentavo();
}
BENCHMARK(BM_GetAdvTwoPins);

} // namespace

BENCHMARK_MAIN();
