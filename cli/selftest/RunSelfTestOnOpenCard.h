// The self-test for a program that keeps the card open (serve's *TST?).
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/Wiring.h"

#include <optional>
#include <string>
#include <vector>

struct OpenCardSelfTest {
    // The table report, whole, for a log.
    std::string table;
    // The JSON report, whole, for a test rig.
    std::string json;
    int lines = 0;
    // Each failed line's words, as the table writes them after FAIL.
    std::vector<std::string> failures;
};

// Measures, sets both outputs back to 0 V and P0 to 255, judges; the card stays open. Nothing
// when an ending signal cut it short.
std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options);
