// One judged line of the self-test: its verdict, the finding in words, and what shows it.
#pragma once

#include "cli/selftest/AnalogOutput.h"
#include "cli/selftest/BoxPin.h"
#include "cli/selftest/LikelyCause.h"

#include <optional>
#include <string>
#include <vector>

struct CheckedLine {
    // "A0", "B3", "A0-B0", "P1 D3", "output 1".
    std::string name;
    // What the wiring says the line does: "output 1", "no output", "P0 D3".
    std::string expected;
    bool passed = false;
    // The finding in words, with the measured values that show it.
    std::string text;
    // For a failure, the likely cause; Kind::None otherwise.
    LikelyCause cause;
    std::vector<double> measured;
    std::vector<double> expectedValues;
    // The pin of a single-pin line, by which the pairs and the causes find it.
    std::optional<BoxPin> pin;
    // A pin on no output that follows one: that output; a pin that does not follow its output
    // at all: true. Together they tell a wire on the wrong pin from a short.
    std::optional<AnalogOutput> followsOutput;
    bool ignoresOutput = false;
    // The output a pin is wired to; none for any other line.
    std::optional<AnalogOutput> wiredToOutput;
};
