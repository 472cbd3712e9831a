// A program that calls the simulated card's ten functions from eight threads at once, and checks
// that every call reached the trace as one whole line. Run plainly and under helgrind.
#include "contract/ZentavoLibrary.h"
#include "devicelib/trace/TraceLine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int threadCount = 8;
constexpr int roundCount = 25;
// Each round makes every call but the driver's, which opens nothing.
constexpr int callsPerRound = 9;

void CallEverything(int thread) {
    for (int round = 0; round < roundCount; ++round) {
        InitZentavoDevice(0);
        IsZentavoInitialized();
        GetUDC();
        GetADRefVoltage();
        putDAVolt(1 + thread % 2, static_cast<float>(round) / 10.0f, 1);
        getADV(1, static_cast<unsigned char>(0xF0 | (thread + round) % 12));
        SetDigitalPortP0(static_cast<unsigned char>(thread * round));
        GetDigitalPortP1();
        DeInitZentavo();
    }
}

} // namespace

int main() {
    const char* tracePath = std::getenv("ZENTAVO_TRACE");
    if (tracePath == nullptr) {
        std::fprintf(stderr, "ZENTAVO_TRACE must name a new trace file\n");
        return 2;
    }
    std::remove(tracePath);
    enableDLLmessages_OstrelInit(0);

    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back(CallEverything, thread);
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::ifstream trace(tracePath);
    int lines = 0;
    for (std::string text; std::getline(trace, text); ++lines) {
        if (!zentavo::ParseTraceLine(text)) {
            std::fprintf(stderr, "torn trace line: %s\n", text.c_str());
            return 1;
        }
    }
    const int expected = 1 + threadCount * roundCount * callsPerRound;
    if (lines != expected) {
        std::fprintf(stderr, "%d trace lines, expected %d\n", lines, expected);
        return 1;
    }
    return 0;
}
