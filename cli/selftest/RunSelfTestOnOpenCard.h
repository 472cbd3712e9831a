// The self-test for a program that keeps the card open (serve's *TST?).
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/Wiring.h"

#include <optional>
#include <string>

struct OpenCardSelfTest {
    // The table report, whole.
    std::string report;
    int failedLines = 0;
};

// Measures, sets both outputs back to 0 V and P0 to 255, judges; the card stays open. Nothing
// when an ending signal cut it short.
std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options);
