// What the self-test read from the card at each step and pattern, kept for judging.
#pragma once

#include "cli/selftest/SelfTestSteps.h"
#include "contract/ChannelPins.h"

#include <array>
#include <cstdint>
#include <vector>

struct StepReadings {
    // Each pin single-ended, and the twelve differential channels A(n-1) - B(n-1).
    std::array<double, zentavo::pinsPerBank> pinA{};
    std::array<double, zentavo::pinsPerBank> pinB{};
    std::array<double, zentavo::pinsPerBank> differential{};
};

struct PortReading {
    std::uint8_t written = 0;
    std::uint8_t read = 0;
};

struct SelfTestMeasurements {
    std::vector<OutputStep> steps;
    // One per step.
    std::vector<StepReadings> readings;
    // Settings the card refused (putDAVolt returned 0).
    std::vector<OutputStep> refusedSteps;
    std::vector<PortReading> ports;
};
